#pragma once

#include <string>

#include "PluginCore/PluginCore.h"

namespace FB {

// One embedded element's plug-in: owns the plug-in core the factory makes
// for its MIME type. Main thread only.
class BrowserPlugin {
 public:
  // Throws what the factory throws; a factory that makes no core is an
  // error too, so every BrowserPlugin has one.
  explicit BrowserPlugin(const std::string& mimetype);
  BrowserPlugin(const BrowserPlugin&) = delete;
  BrowserPlugin& operator=(const BrowserPlugin&) = delete;
  virtual ~BrowserPlugin();

  virtual void shutdown() = 0;
  // Keeps the module's file path and hands it to the core.
  virtual void setFSPath(const std::string& path);

  const PluginCorePtr& pluginMain() const { return pluginMain_; }

  // The module's file path, the same for every instance; written on the
  // main thread only.
  static std::string fileSystemPath;

 protected:
  PluginCorePtr pluginMain_;
};

}  // namespace FB
