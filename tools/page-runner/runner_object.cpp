/*
 * Implements the runner slots a page calls. log writes straight to stdout, and done only re-emits
 * the page's value as doneRequested for whoever is connected to it. The two queries wrap
 * resident_kib and loaded_module_counts for script.
 */
#include "runner_object.h"

#include <cstdio>
#include <vector>

#include "loaded_modules.h"
#include "resident_memory.h"

namespace sirko_page {

void RunnerObject::log(const QString& text) {
  const QByteArray line = text.toUtf8();
  std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void RunnerObject::done(const QVariant& code) { emit doneRequested(code); }

// Converted to double so that script gets a plain number; -1 still means /proc could not be read.
double RunnerObject::residentKiB() const { return static_cast<double>(resident_kib()); }

QVariantMap RunnerObject::moduleCounts() const {
  const std::vector<LoadedModule> modules = loaded_module_counts();
  // Only the first module in the list is reported; an empty map means the list was empty.
  if (modules.empty()) return {};
  const FB::Npapi::ModuleCounts& c = modules.front().counts;
  return {{QStringLiteral("file"), QString::fromStdString(modules.front().file)},
          {QStringLiteral("scriptableObjects"), c.scriptable_objects},
          {QStringLiteral("browserObjects"), c.browser_objects},
          {QStringLiteral("pageObjects"), c.page_objects},
          {QStringLiteral("hosts"), c.hosts},
          {QStringLiteral("pluginCores"), c.plugin_cores},
          {QStringLiteral("modules"), c.modules}};
}

}  // namespace sirko_page
