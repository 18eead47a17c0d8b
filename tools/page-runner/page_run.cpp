#include "page_run.h"

#include "runner_object.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QWebFrame>
#include <QWebSettings>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

namespace sirko_page {

namespace {

// Everything the runner says goes through here, one line at a time, so that
// it stays in order with the plug-in's own output.
void say(const QString& text) {
  const QByteArray line = text.toUtf8();
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", line.constData());
  std::fflush(stderr);
}

// "file.html:12", or "(no location)": the engine runs a script made only
// of calls with literal arguments, such as `console.log("x");` alone, on a
// fast path that records no place.
QString location(const QString& source_id, int line) {
  if (source_id.isEmpty() && line <= 0) return QStringLiteral("(no location)");
  const QUrl url(source_id);
  const QString source =
      url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : source_id;
  return source + QLatin1Char(':') + QString::number(line);
}

const char* level_name(QWebPage::MessageLevel level) {
  switch (level) {
    case QWebPage::WarningMessageLevel: return "warning: ";
    case QWebPage::ErrorMessageLevel: return "error: ";
    case QWebPage::DebugMessageLevel: return "debug: ";
    case QWebPage::InfoMessageLevel: return "info: ";
    case QWebPage::LogMessageLevel: break;
  }
  return "";
}

}  // namespace

bool RunnerPage::shouldInterruptJavaScript() {
  say(QStringLiteral("sirko-page: a script ran too long and was stopped"));
  return true;
}

void RunnerPage::javaScriptAlert(QWebFrame*, const QString& message) {
  say(QStringLiteral("alert: ") + message);
}

bool RunnerPage::javaScriptConfirm(QWebFrame*, const QString& message) {
  say(QStringLiteral("confirm (answered no): ") + message);
  return false;
}

bool RunnerPage::javaScriptPrompt(QWebFrame*, const QString& message, const QString&, QString*) {
  say(QStringLiteral("prompt (cancelled): ") + message);
  return false;
}

void RunnerPage::javaScriptConsoleMessage(const QString&, int, const QString&) {}

PageRun::PageRun(RunOptions options)
    : options_(std::move(options)), page_(new RunnerPage), runner_(new RunnerObject(this)) {
  QWebSettings* settings = page_->settings();
  // Off by default in this engine; the point of the runner is the plug-in.
  settings->setAttribute(QWebSettings::PluginsEnabled, true);
  settings->setAttribute(QWebSettings::JavascriptEnabled, true);
  page_->setViewportSize(QSize(800, 600));

  connect(page_->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this,
          &PageRun::onWindowObjectCleared);
  connect(page_.get(), &QWebPage::loadFinished, this, &PageRun::onLoadFinished);
  connect(page_.get(), &QWebPage::consoleMessageReceived, this, &PageRun::onConsoleMessage);
  connect(runner_, &RunnerObject::doneRequested, this, &PageRun::onDone);

  deadline_.setSingleShot(true);
  connect(&deadline_, &QTimer::timeout, this, &PageRun::onTimeout);
}

PageRun::~PageRun() = default;

RunOutcome PageRun::run() {
  using std::chrono::duration_cast;
  const auto limit = std::chrono::duration<double>(options_.timeout_seconds);
  // The event loop ends a run at its time limit; the watchdog only when
  // the loop itself is stuck, a little later.
  watchdog_.arm(Watchdog::Clock::now() + duration_cast<Watchdog::Clock::duration>(limit) +
                    std::chrono::seconds(2),
                "time limit of " + QString::number(options_.timeout_seconds).toStdString() +
                    " s passed while the page was not answering (a script or plug-in call "
                    "that does not return); no teardown");
  deadline_.start(static_cast<int>(options_.timeout_seconds * 1000));
  page_->mainFrame()->load(options_.page);
  if (!outcome_) loop_.exec();
  deadline_.stop();
  watchdog_.arm(Watchdog::Clock::now() + std::chrono::seconds(10),
                "the page was not torn down within 10 s (a plug-in that does not let go); " +
                    outcome_->reason.toStdString());

  if (!options_.screenshot.isEmpty()) saveScreenshot();

  // Plug-in instances end only with the page itself; the engine leaves
  // some of that work to deferred deletions, so flush those too.
  page_.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return *outcome_;
}

void PageRun::finish(int status, const QString& reason) {
  if (outcome_) return;
  outcome_ = RunOutcome{status, reason};
  loop_.quit();
}

void PageRun::onWindowObjectCleared() {
  page_->mainFrame()->addToJavaScriptWindowObject(QStringLiteral("runner"), runner_);
}

void PageRun::onLoadFinished(bool ok) {
  if (!ok) finish(1, QStringLiteral("the page did not load: ") + options_.page.toString());
}

void PageRun::onConsoleMessage(QWebPage::MessageSource source, QWebPage::MessageLevel level,
                               const QString& message, int line, const QString& source_id) {
  const QString where = location(source_id, line);
  say(where + QStringLiteral(": ") + QString::fromUtf8(level_name(level)) + message);
  // The engine reports an exception nothing caught (and a script that does
  // not parse) as an error from the script engine itself; console.error
  // comes from the console and does not end the run.
  if (source == QWebPage::JSMessageSource && level == QWebPage::ErrorMessageLevel)
    finish(1, QStringLiteral("uncaught script error at ") + where + QStringLiteral(": ") + message);
}

void PageRun::onDone(const QVariant& code) {
  // Only a whole number from 0 to 255 is an exit status as it stands; the
  // system would cut anything else to one (256 would read as success).
  const bool is_number = code.userType() == QMetaType::Double || code.userType() == QMetaType::Int;
  const double value = code.toDouble();
  if (is_number && value >= 0 && value <= 255 && value == static_cast<int>(value)) {
    const int status = static_cast<int>(value);
    finish(status, QStringLiteral("the page called runner.done(") + QString::number(status) +
                       QLatin1Char(')'));
    return;
  }
  const QString shown = code.userType() == QMetaType::QString
                            ? QLatin1Char('"') + code.toString() + QLatin1Char('"')
                            : code.isValid() ? code.toString() : QStringLiteral("no value");
  finish(1, QStringLiteral("the page called runner.done with ") + shown +
                QStringLiteral(", not an exit status from 0 to 255"));
}

void PageRun::onTimeout() {
  finish(1, QStringLiteral("time limit of ") + QString::number(options_.timeout_seconds) +
                QStringLiteral(" s reached before the page called runner.done"));
}

void PageRun::saveScreenshot() {
  QImage image(page_->viewportSize(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  page_->mainFrame()->render(&painter);
  painter.end();
  if (!image.save(options_.screenshot, "PNG")) {
    say(QStringLiteral("sirko-page: cannot write the screenshot ") + options_.screenshot);
    if (outcome_->status == 0)
      outcome_ = RunOutcome{1, QStringLiteral("the screenshot could not be written")};
  }
}

}  // namespace sirko_page
