#include "runner_object.h"

#include <cstdio>

namespace sirko_page {

void RunnerObject::log(const QString& text) {
  const QByteArray line = text.toUtf8();
  std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void RunnerObject::done(const QVariant& code) { emit doneRequested(code); }

}  // namespace sirko_page
