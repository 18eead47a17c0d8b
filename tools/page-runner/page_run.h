// One page run: load the page with plug-ins enabled, wait until the page
// calls runner.done, a script error escapes, the load fails or time runs
// out, then delete the page so that every plug-in instance on it is
// destroyed before the outcome is reported.
#pragma once

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebPage>

#include "watchdog.h"

#include <memory>
#include <optional>

namespace sirko_page {

class RunnerObject;

struct RunOptions {
  QUrl page;
  double timeout_seconds = 30;
  QString screenshot;  // PNG path; empty for none
};

struct RunOutcome {
  int status = 1;
  QString reason;  // what ended the run, for the closing line
};

// A page for a run nobody watches: dialogs answer at once instead of
// waiting for a click, and a script that runs too long is stopped.
class RunnerPage : public QWebPage {
  Q_OBJECT

 public:
  using QWebPage::QWebPage;

 public slots:
  // Looked up by name by the engine, hence a slot, not an override.
  bool shouldInterruptJavaScript();

 protected:
  void javaScriptAlert(QWebFrame* frame, const QString& message) override;
  bool javaScriptConfirm(QWebFrame* frame, const QString& message) override;
  bool javaScriptPrompt(QWebFrame* frame, const QString& message, const QString& default_value,
                        QString* result) override;
  // Console messages arrive through consoleMessageReceived, which also says
  // their level and source; this one stays silent.
  void javaScriptConsoleMessage(const QString& message, int line, const QString& source_id) override;
};

class PageRun : public QObject {
  Q_OBJECT

 public:
  explicit PageRun(RunOptions options);
  ~PageRun() override;

  // Runs the page to its outcome and tears it down. Call once, with a
  // QApplication in place.
  RunOutcome run();

 private slots:
  void onWindowObjectCleared();
  void onLoadFinished(bool ok);
  void onConsoleMessage(QWebPage::MessageSource source, QWebPage::MessageLevel level,
                        const QString& message, int line, const QString& source_id);
  void onDone(const QVariant& code);
  void onTimeout();

 private:
  void finish(int status, const QString& reason);
  void saveScreenshot();

  RunOptions options_;
  std::unique_ptr<RunnerPage> page_;
  RunnerObject* runner_;  // child of this object
  QTimer deadline_;
  QEventLoop loop_;
  std::optional<RunOutcome> outcome_;  // the first thing that ended the run
  Watchdog watchdog_;
};

}  // namespace sirko_page
