#pragma once

#include <string>

#include "NpapiCore/NpapiPlugin.h"

namespace FB::Npapi {

// The instance object on X11 hosts. The plug-in draws nothing: it asks to
// be windowless, takes any window it is given and handles no event.
class NpapiPluginX11 : public NpapiPlugin {
 public:
  NpapiPluginX11(const NpapiBrowserHostPtr& host, const std::string& mimetype);
  ~NpapiPluginX11() override;

  void init(NPMIMEType pluginType, int16_t argc, char* argn[], char* argv[]) override;
  NPError SetWindow(NPWindow* window) override;
  int16_t HandleEvent(void* event) override;

  // The module's file, found once per process; empty when the loader
  // cannot tell.
  static const std::string& modulePath();
};

// What the factory makes for every instance on this platform.
NpapiPluginPtr createNpapiPlugin(const NpapiBrowserHostPtr& host, const std::string& mimetype);

}  // namespace FB::Npapi
