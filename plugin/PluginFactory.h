#pragma once

#include <string>

#include "PluginCore/FactoryBase.h"
#include "PluginCore/plugin_metadata.h"

// The module's only factory: it makes a sirko_audio per embedded element and
// starts and ends the audio library once per process.
class PluginFactory : public FB::FactoryBase {
 public:
  ~PluginFactory() override;
  // The MIME type does not matter: there is one kind of plug-in.
  FB::PluginCorePtr createPlugin(const std::string& mimetype) override;
  void globalPluginInitialize() override;
  void globalPluginDeinitialize() override;
};

// The process's factory, made on the first call (safe against concurrent
// first calls) and kept until the process exits.
FB::FactoryBasePtr getFactoryInstance();

// The start-up hook of the module's entry points; nothing to do.
void initPluginModule();

namespace FB {

// Fills the MIME type to description table once. Main thread only: the
// table is filled without a lock.
void initPluginMetadata();
bool pluginGuiEnabled();

}  // namespace FB
