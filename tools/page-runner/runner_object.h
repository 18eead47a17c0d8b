// The `runner` object a page sees: how a page tells the runner what it found
// and when it is done.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace sirko_page {

class RunnerObject : public QObject {
  Q_OBJECT

 public:
  explicit RunnerObject(QObject* parent = nullptr) : QObject(parent) {}

 public slots:
  // One line on standard output, flushed at once so that it interleaves
  // in order with whatever a plug-in writes.
  void log(const QString& text);
  // Ends the run with `code` as the exit status (the first call wins). The
  // value comes as the page gave it, so that a code that is no exit status
  // is refused rather than cut to one.
  void done(const QVariant& code);
  // This process's resident memory in KiB, for pages that watch it grow.
  double residentKiB() const;
  // What the first loaded plug-in module that answers says it holds
  // (loaded_modules.h): "file", "scriptableObjects", "browserObjects",
  // "pageObjects", "hosts", "pluginCores", "modules"; empty when none does.
  QVariantMap moduleCounts() const;

 signals:
  void doneRequested(const QVariant& code);
};

}  // namespace sirko_page
