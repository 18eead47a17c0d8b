/*
 * Builds the Mac instance. Construction records the platform and the path of the loaded module.
 * init then reads page parameters, negotiates the drawing and event models with the browser
 * through the host, and asks the factory for adapters that fit the agreed models. SetWindow only
 * clears state on a null window, and HandleEvent reports every event as not handled.
 */
#include "PluginAuto/Mac/NpapiPluginMac.h"

#include <dlfcn.h>

#include <cstdint>
#include <map>
#include <optional>

#include "ScriptingCore/logging.h"

namespace FB::Npapi {

namespace {

// This is compared with the "drawingmodel" parameter, so a page must name the model exactly this
// way.
const char kCoreGraphics[] = "NPDrawingModelCoreGraphics";

void moduleAnchor() {}

// dladdr on a function defined in this module gives the path of the binary that holds it. The
// result is worked out once, and it is empty if the lookup fails.
const std::string& pluginPath() {
  static const std::string path = []() -> std::string {
    Dl_info info;
    if (dladdr(reinterpret_cast<const void*>(&moduleAnchor), &info) != 0 && info.dli_fname)
      return info.dli_fname;
    return std::string();
  }();
  return path;
}

}  // namespace

NpapiPluginMac::NpapiPluginMac(const NpapiBrowserHostPtr& host, const std::string& mimetype)
    : NpapiPlugin(host, mimetype) {
  PluginCore::setPlatform("Mac", "NPAPI");
  setFSPath(pluginPath());
}

NpapiPluginMac::~NpapiPluginMac() = default;

bool NpapiPluginMac::browserSupports(NPNVariable variable) {
  NPBool supported = 0;
  // The call must succeed and the answer must be true; a failed query counts as unsupported.
  return m_npHost->GetValue(variable, &supported) == NPERR_NO_ERROR && supported;
}

int NpapiPluginMac::negotiateDrawingModel(const std::string& requested) {
  if (requested != kCoreGraphics) return -1;
  if (!browserSupports(NPNVsupportsCoreGraphicsBool)) return -1;
  // NPAPI takes the model number packed into the pointer value, not a pointer to it.
  void* const model = reinterpret_cast<void*>(static_cast<intptr_t>(NPDrawingModelCoreGraphics));
  if (m_npHost->SetValue(NPPVpluginDrawingModel, model) != NPERR_NO_ERROR) return -1;
  return NPDrawingModelCoreGraphics;
}

int NpapiPluginMac::negotiateEventModel(int drawing_model) {
  // A drawing model of -1 fails this test, so a refused drawing model also leaves the event model
  // at -1.
  if (drawing_model != NPDrawingModelCoreGraphics && drawing_model != NPDrawingModelCoreAnimation &&
      drawing_model != NPDrawingModelInvalidatingCoreAnimation)
    return -1;
  if (!browserSupports(NPNVsupportsCocoaBool)) return -1;
  void* const model = reinterpret_cast<void*>(static_cast<intptr_t>(NPEventModelCocoa));
  if (m_npHost->SetValue(NPPVpluginEventModel, model) != NPERR_NO_ERROR) return -1;
  return NPEventModelCocoa;
}

void NpapiPluginMac::init(NPMIMEType pluginType, int16_t argc, char* argn[], char* argv[]) {
  NpapiPlugin::init(pluginType, argc, argn, argv);
  const std::optional<std::string> requested = pluginMain_->getParam("drawingmodel");
  // With no parameter given, Core Graphics is requested.
  m_drawingModel = negotiateDrawingModel(requested ? *requested : kCoreGraphics);
  m_eventModel = negotiateEventModel(m_drawingModel);

  const FactoryBasePtr factory = getFactoryInstance();
  if (factory) {
    // A null factory or a null adapter leaves the member empty.
    if (m_eventModel == NPEventModelCocoa) m_eventHandler = factory->createPluginEventMacCocoa();
    if (m_drawingModel == NPDrawingModelCoreGraphics) m_window = factory->createPluginWindowMacCG();
  }
  const std::optional<std::string> show = pluginMain_->getParam("showdrawingmodel");
  // Any value except "0" turns the flag on, and an absent parameter leaves it off.
  m_showDrawingModel = show && *show != "0";
}

// No window adapter is built on this platform: any window is taken as it
// comes, a null one clears the core's.
NPError NpapiPluginMac::SetWindow(NPWindow* window) {
  // A non-null window is accepted and otherwise ignored.
  if (!window) {
    pluginMain_->ClearWindow();
    m_window.reset();
  }
  return NPERR_NO_ERROR;
}

int16_t NpapiPluginMac::HandleEvent(void* /*event*/) { return 0; }

NPError NpapiPluginMac::GetValue(NPPVariable variable, void* value) {
  if (variable == NPPVpluginCoreAnimationLayer) {
    FBLOG_INFO("PluginCore", "GetValue(NPPVpluginCoreAnimationLayer)");
    // Only a window adapter could make the layer.
    return NPERR_GENERIC_ERROR;
  }
  return NpapiPlugin::GetValue(variable, value);
}

// Every browser value is ignored, and each call reports success.
NPError NpapiPluginMac::SetValue(NPNVariable /*variable*/, void* /*value*/) {
  return NPERR_NO_ERROR;
}

NpapiPluginPtr createNpapiPluginMac(const NpapiBrowserHostPtr& host, const std::string& mimetype) {
  return std::make_shared<NpapiPluginMac>(host, mimetype);
}

}  // namespace FB::Npapi
