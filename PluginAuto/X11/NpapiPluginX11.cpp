#include "PluginAuto/X11/NpapiPluginX11.h"

#include <dlfcn.h>

#include "PluginAuto/X11/np_x11main.h"

namespace FB::Npapi {

const std::string& NpapiPluginX11::modulePath() {
  static const std::string pluginPath = []() -> std::string {
    Dl_info info;
    if (dladdr(reinterpret_cast<const void*>(&NP_Initialize), &info) != 0 && info.dli_fname)
      return info.dli_fname;
    return std::string();
  }();
  return pluginPath;
}

NpapiPluginX11::NpapiPluginX11(const NpapiBrowserHostPtr& host, const std::string& mimetype)
    : NpapiPlugin(host, mimetype) {
  PluginCore::setPlatform("X11", "NPAPI");
  setFSPath(modulePath());
}

NpapiPluginX11::~NpapiPluginX11() = default;

void NpapiPluginX11::init(NPMIMEType pluginType, int16_t argc, char* argn[], char* argv[]) {
  // Asked before the core is ready, so the browser never makes a window
  // for us; a browser that refuses still shows nothing of ours.
  m_npHost->SetValue(NPPVpluginWindowBool, nullptr);
  NpapiPlugin::init(pluginType, argc, argn, argv);
}

NPError NpapiPluginX11::SetWindow(NPWindow* /*window*/) { return NPERR_NO_ERROR; }

int16_t NpapiPluginX11::HandleEvent(void* /*event*/) { return 0; }

NpapiPluginPtr createNpapiPlugin(const NpapiBrowserHostPtr& host, const std::string& mimetype) {
  return std::make_shared<NpapiPluginX11>(host, mimetype);
}

}  // namespace FB::Npapi
