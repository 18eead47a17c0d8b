// sirko-page [--plugins DIR] [--timeout S] [--screenshot FILE.png] [--module-counts] PAGE
//
// Loads PAGE in a real browser engine with plug-ins enabled and gives it a
// `runner` object: runner.log(text) prints a line on standard output,
// runner.done(code) ends the run with that exit status; runner.residentKiB()
// and runner.moduleCounts() tell a page that soaks a plug-in what the
// process holds. Console messages go to standard error with their line
// numbers. An uncaught script error, a page that does not load or the time
// limit end the run with status 1. Command-line mistakes end it with status
// 2 before any page is opened.
#include "loaded_modules.h"
#include "page_run.h"
#include "resident_memory.h"

#include <CLI/CLI.hpp>
#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <string>

namespace {

constexpr int usage_status = 2;

// A path to an existing file, or a URL with a scheme; nothing else.
bool page_url(const std::string& page, QUrl* url) {
  const QString text = QString::fromLocal8Bit(page.c_str());
  const QFileInfo file(text);
  if (file.isFile()) {
    *url = QUrl::fromLocalFile(file.absoluteFilePath());
    return true;
  }
  const QUrl parsed(text, QUrl::StrictMode);
  if (parsed.isValid() && parsed.scheme().size() > 1) {
    *url = parsed;
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Loads a page in a browser engine with plug-ins enabled; the page ends the run "
               "with runner.done(code)."};
  app.name("sirko-page");
  std::string plugins;
  double timeout = 30;
  std::string screenshot;
  std::string page;
  bool module_counts = false;
  app.add_option("--plugins", plugins, "Folder the browser searches for plug-ins")
      ->check(CLI::ExistingDirectory);
  app.add_option("--timeout", timeout, "Seconds the page has to call runner.done (default 30)")
      ->check(CLI::Range(0.001, 86400.0));
  app.add_option("--screenshot", screenshot, "PNG file of the page as it was when the run ended");
  app.add_flag("--module-counts", module_counts,
               "Once the page is gone, print what each loaded plug-in module still holds, and "
               "the resident memory");
  app.add_option("PAGE", page, "HTML file or URL")->required();
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    app.exit(error);
    return usage_status;
  }

  sirko_page::RunOptions options;
  options.timeout_seconds = timeout;
  options.screenshot = QString::fromLocal8Bit(screenshot.c_str());
  if (!page_url(page, &options.page)) {
    std::fprintf(stderr, "sirko-page: %s: no such file, and not a URL\n", page.c_str());
    return usage_status;
  }
  if (!plugins.empty()) {
    // The engine scans its plug-in folders from these variables, once, when
    // the first page asks; they are this process's own, set before any page
    // exists. The other variable would add folders we were not given.
    qputenv("QTWEBKIT_PLUGIN_PATH", QDir(QString::fromLocal8Bit(plugins.c_str()))
                                        .absolutePath()
                                        .toLocal8Bit());
    qunsetenv("MOZ_PLUGIN_PATH");
  }

  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("sirko-page"));
  sirko_page::RunOutcome outcome;
  {
    sirko_page::PageRun run(options);
    outcome = run.run();
  }
  std::fflush(stdout);
  if (module_counts) {
    for (const sirko_page::LoadedModule& module : sirko_page::loaded_module_counts())
      std::fprintf(stderr, "sirko-page: after the page, %s\n", sirko_page::describe(module).c_str());
    std::fprintf(stderr, "sirko-page: resident memory %ld KiB\n", sirko_page::resident_kib());
  }
  std::fprintf(stderr, "sirko-page: %s; exit status %d\n", outcome.reason.toUtf8().constData(),
               outcome.status);
  return outcome.status;
}
