#pragma once

#include <string>

#include "NpapiCore/NpapiPlugin.h"
#include "PluginCore/FactoryBase.h"

namespace FB::Npapi {

// The instance object on Mac hosts. Every instance negotiates its models
// with the browser: Core Graphics drawing (the only one offered) and, with
// it, the Cocoa event model; a model the browser refuses stays -1. The
// window and event adapters come from the factory for the agreed models;
// a factory without them (this platform's) leaves the instance without,
// and it then takes any window and handles no event.
class NpapiPluginMac : public NpapiPlugin {
 public:
  NpapiPluginMac(const NpapiBrowserHostPtr& host, const std::string& mimetype);
  ~NpapiPluginMac() override;

  void init(NPMIMEType pluginType, int16_t argc, char* argn[], char* argv[]) override;
  NPError SetWindow(NPWindow* window) override;
  int16_t HandleEvent(void* event) override;
  NPError GetValue(NPPVariable variable, void* value) override;
  NPError SetValue(NPNVariable variable, void* value) override;

  int drawingModel() const { return m_drawingModel; }
  int eventModel() const { return m_eventModel; }
  bool showsDrawingModel() const { return m_showDrawingModel; }

 private:
  // The drawing model agreed for the requested one (by name), or -1.
  int negotiateDrawingModel(const std::string& requested);
  int negotiateEventModel(int drawing_model);
  bool browserSupports(NPNVariable variable);

  int m_eventModel = -1;
  int m_drawingModel = -1;
  bool m_showDrawingModel = false;
  PluginWindowMacPtr m_window;
  PluginEventMacPtr m_eventHandler;
};

NpapiPluginPtr createNpapiPluginMac(const NpapiBrowserHostPtr& host, const std::string& mimetype);

}  // namespace FB::Npapi
