/*
 * Holds the C entry points a browser calls. The module calls are routed through the entry*
 * functions, which find the module by the caller's return address. NPP_New builds a host and a
 * factory-made plug-in and stores both in an NpapiPDataHolder in the instance's pdata. The holder
 * registers the instance's context with OneShotManager while it lives. Every other NPP_* handler
 * looks the plug-in up through pdata and forwards to it. guarded turns any exception into a
 * failure code, and NPP_Destroy clears pdata, shuts the host and then the plug-in down, and
 * deletes the holder.
 */
#include "NpapiCore/NpapiPluginEntry.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <sstream>

#include "NpapiCore/ModuleCounts.h"
#include "NpapiCore/NpapiPluginModule.h"
#include "NpapiCore/OneShotManager.h"
#include "ScriptingCore/logging.h"

namespace FB::Npapi {

namespace {

std::string pointerText(const void* p) {
  std::ostringstream out;
  out << p;
  return out.str();
}

// Runs a handler's body; nothing it throws reaches the browser.
template <typename Result, typename Body>
Result guarded(Result failed, Body&& body) noexcept {
  try {
    // The function is noexcept, so whatever the body throws is caught here and becomes `failed`;
    // for example, a throwing WriteReady yields 0.
    return body();
  } catch (...) {
    return failed;
  }
}

NpapiPDataHolder* holderOf(NPP npp) {
  // Null for a null instance or an empty pdata; otherwise pdata is taken to be the holder set by
  // NPP_New.
  return validInstance(npp) ? static_cast<NpapiPDataHolder*>(npp->pdata) : nullptr;
}

}  // namespace

NpapiPDataHolder::NpapiPDataHolder(NpapiBrowserHostPtr host, NpapiPluginPtr plugin)
    : host_(std::move(host)), plugin_(std::move(plugin)) {
  // Paired with npp_unregister in the destructor, using the host's context ID, which is the NPP.
  OneShotManager::getInstance().npp_register(host_->getContextID());
}

NpapiPDataHolder::~NpapiPDataHolder() {
  OneShotManager::getInstance().npp_unregister(host_->getContextID());
}

bool validInstance(NPP npp) { return npp != nullptr && npp->pdata != nullptr; }

NpapiPluginPtr getPlugin(NPP npp) {
  NpapiPDataHolder* const holder = holderOf(npp);
  return holder ? holder->getPlugin() : nullptr;
}

NpapiBrowserHostPtr createBrowserHost(NpapiPluginModule* module, NPP npp) {
  // Without a module or an instance there is no host; an exception while building one also gives
  // null.
  if (!module || !npp) return nullptr;
  try {
    auto host = std::make_shared<NpapiBrowserHost>(module, npp);
    host->setBrowserFuncs(&module->getNetscapeFuncs());
    return host;
  } catch (...) {
    return nullptr;
  }
}

NPError NPP_New(NPMIMEType pluginType, NPP instance, uint16_t /*mode*/, int16_t argc, char* argn[],
                char* argv[], NPSavedData* /*saved*/) {
  // Taken here, outside the lambda: inside it, the return address would lead back into guarded
  // rather than to the browser code that picks the module.
  const void* const caller = __builtin_return_address(0);
  return guarded<NPError>(NPERR_GENERIC_ERROR, [&]() -> NPError {
    FBLOG_INFO("NPAPI", "NPP_New: " + pointerText(instance));
    if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
    try {
      NpapiPluginModule* const module =
          NpapiPluginModule::FindModule(NpapiPluginModule::moduleKey(caller));
      // Without a host nothing of the instance can work; nothing is kept.
      NpapiBrowserHostPtr host = createBrowserHost(module, instance);
      if (!host) return NPERR_GENERIC_ERROR;
      const std::string mimetype = pluginType ? pluginType : "";
      const FactoryBasePtr factory = getFactoryInstance();
      NpapiPluginPtr plugin = factory ? factory->createNpapiPlugin(host, mimetype) : nullptr;
      if (!plugin) {
        // The host is shut down and dropped, and pdata is left untouched, so no later handler
        // finds a half-made instance.
        host->shutdown();
        return NPERR_OUT_OF_MEMORY_ERROR;
      }
      // From here on, getPlugin finds the plug-in, and NPP_Destroy owns and deletes this holder.
      instance->pdata = new NpapiPDataHolder(host, plugin);
      plugin->init(pluginType, argc, argn, argv);
      return NPERR_NO_ERROR;
    } catch (const PluginCreateError& e) {
      std::printf("%s\n", e.what());
      return NPERR_INCOMPATIBLE_VERSION_ERROR;
    } catch (const std::bad_alloc& e) {
      std::printf("%s\n", e.what());
      return NPERR_OUT_OF_MEMORY_ERROR;
    } catch (const std::exception& e) {
      std::printf("%s\n", e.what());
      return NPERR_GENERIC_ERROR;
    }
  });
}

NPError NPP_Destroy(NPP instance, NPSavedData** /*save*/) {
  return guarded<NPError>(NPERR_GENERIC_ERROR, [&]() -> NPError {
    FBLOG_INFO("NPAPI", "NPP_Destroy: " + pointerText(instance));
    if (!validInstance(instance)) return NPERR_INVALID_INSTANCE_ERROR;
    // The holder is deleted when this scope ends, even if a later step throws.
    std::unique_ptr<NpapiPDataHolder> holder(static_cast<NpapiPDataHolder*>(instance->pdata));
    // The instance ends even when a shutdown step fails.
    instance->pdata = nullptr;
    // Taken before the holder is reset, so the check below can tell whether something besides the
    // holder still owns the host.
    const NpapiBrowserHostWeakPtr weak_host = holder->getHost();
    try {
      // The host goes first, then the plug-in, each in its own try so that one failing does not
      // skip the other.
      holder->getHost()->shutdown();
    } catch (...) {
    }
    try {
      if (holder->getPlugin()) holder->getPlugin()->shutdown();
    } catch (...) {
    }
    holder.reset();
    if (!weak_host.expired()) {
      FBLOG_WARN("NPAPI", "The browser host outlived its instance");
    }
    return NPERR_NO_ERROR;
  });
}

NPError NPP_SetWindow(NPP instance, NPWindow* window) {
  return guarded<NPError>(NPERR_GENERIC_ERROR, [&]() -> NPError {
    if (!validInstance(instance)) return NPERR_INVALID_INSTANCE_ERROR;
    const NpapiPluginPtr plugin = getPlugin(instance);
    if (!plugin) return NPERR_NO_ERROR;
    // The window is forwarded only when the GUI is enabled; otherwise the call succeeds and does
    // nothing.
    if (pluginGuiEnabled()) return plugin->SetWindow(window);
    return NPERR_NO_ERROR;
  });
}

NPError NPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable,
                      uint16_t* stype) {
  return guarded<NPError>(NPERR_GENERIC_ERROR, [&]() -> NPError {
    if (!validInstance(instance)) return NPERR_INVALID_INSTANCE_ERROR;
    const NpapiPluginPtr plugin = getPlugin(instance);
    if (!plugin) return NPERR_GENERIC_ERROR;
    return plugin->NewStream(type, stream, seekable, stype);
  });
}

NPError NPP_DestroyStream(NPP instance, NPStream* stream, NPReason reason) {
  return guarded<NPError>(NPERR_GENERIC_ERROR, [&]() -> NPError {
    if (!validInstance(instance)) return NPERR_INVALID_INSTANCE_ERROR;
    const NpapiPluginPtr plugin = getPlugin(instance);
    if (!plugin) return NPERR_GENERIC_ERROR;
    return plugin->DestroyStream(stream, reason);
  });
}

// Without an instance to take them, the bytes are refused: 0, not a
// negative count the browser would take as an error of ours to report.
int32_t NPP_WriteReady(NPP instance, NPStream* stream) {
  return guarded<int32_t>(0, [&]() -> int32_t {
    const NpapiPluginPtr plugin = getPlugin(instance);
    return plugin ? plugin->WriteReady(stream) : 0;
  });
}

int32_t NPP_Write(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer) {
  // Without a plug-in, 0 bytes are taken, as in NPP_WriteReady.
  return guarded<int32_t>(0, [&]() -> int32_t {
    const NpapiPluginPtr plugin = getPlugin(instance);
    return plugin ? plugin->Write(stream, offset, len, buffer) : 0;
  });
}

void NPP_StreamAsFile(NPP instance, NPStream* stream, const char* fname) {
  // The handler returns nothing, so the int result only fits guarded and is thrown away.
  guarded<int>(0, [&]() -> int {
    if (const NpapiPluginPtr plugin = getPlugin(instance)) plugin->StreamAsFile(stream, fname);
    return 0;
  });
}

void NPP_Print(NPP instance, NPPrint* platformPrint) {
  guarded<int>(0, [&]() -> int {
    if (const NpapiPluginPtr plugin = getPlugin(instance)) plugin->Print(platformPrint);
    return 0;
  });
}

int16_t NPP_HandleEvent(NPP instance, void* event) {
  return guarded<int16_t>(0, [&]() -> int16_t {
    const NpapiPluginPtr plugin = getPlugin(instance);
    return plugin ? plugin->HandleEvent(event) : 0;
  });
}

void NPP_URLNotify(NPP instance, const char* url, NPReason reason, void* notifyData) {
  guarded<int>(0, [&]() -> int {
    if (const NpapiPluginPtr plugin = getPlugin(instance))
      plugin->URLNotify(url, reason, notifyData);
    return 0;
  });
}

NPError NPP_GetValue(NPP instance, NPPVariable variable, void* value) {
  return guarded<NPError>(NPERR_GENERIC_ERROR, [&]() -> NPError {
    // Without an instance, the module-level answers from entryGetValue apply.
    if (!validInstance(instance)) return entryGetValue(variable, value);
    const NpapiPluginPtr plugin = getPlugin(instance);
    // A valid pdata with no plug-in reports success without writing to value.
    if (!plugin) return NPERR_NO_ERROR;
    return plugin->GetValue(variable, value);
  });
}

NPError NPP_SetValue(NPP instance, NPNVariable variable, void* value) {
  return guarded<NPError>(NPERR_GENERIC_ERROR, [&]() -> NPError {
    if (!validInstance(instance)) return NPERR_INVALID_INSTANCE_ERROR;
    const NpapiPluginPtr plugin = getPlugin(instance);
    if (!plugin) return NPERR_GENERIC_ERROR;
    return plugin->SetValue(variable, value);
  });
}

NPError getPluginFuncs(NPPluginFuncs* pFuncs) {
  if (!pFuncs) return NPERR_INVALID_FUNCTABLE_ERROR;
  NPPluginFuncs handlers;
  // Every handler slot not set below stays zero.
  std::memset(&handlers, 0, sizeof handlers);
  handlers.newp = &NPP_New;
  handlers.destroy = &NPP_Destroy;
  handlers.setwindow = &NPP_SetWindow;
  handlers.newstream = &NPP_NewStream;
  handlers.destroystream = &NPP_DestroyStream;
  handlers.asfile = &NPP_StreamAsFile;
  handlers.writeready = &NPP_WriteReady;
  handlers.write = &NPP_Write;
  handlers.print = &NPP_Print;
  handlers.event = &NPP_HandleEvent;
  handlers.urlnotify = &NPP_URLNotify;
  handlers.getvalue = &NPP_GetValue;
  handlers.setvalue = &NPP_SetValue;
  storePluginFuncs(pFuncs, handlers);
  return NPERR_NO_ERROR;
}

namespace {

// The one MIME type this module serves.
const char kModuleMimeType[] = "application/x-sirko_audio";

// Asked with the module's MIME type: the empty one has no description, and
// the browser would list the plug-in as "Unknown Description".
std::string factoryText(bool name) {
  try {
    const FactoryBasePtr factory = getFactoryInstance();
    if (!factory) return std::string();
    return name ? factory->getPluginName(kModuleMimeType)
                : factory->getPluginDescription(kModuleMimeType);
  } catch (...) {
    return std::string();
  }
}

}  // namespace

const char* staticPluginName() {
  // Computed once, on the first call; the static string keeps the pointer valid for callers, and a
  // factory failure leaves it empty.
  static const std::string pluginName = factoryText(true);
  return pluginName.c_str();
}

const char* staticPluginDescription() {
  static const std::string pluginDesc = factoryText(false);
  return pluginDesc.c_str();
}

const char* mimeDescription() {
  // The text is the type, an empty extension list and the description, for example
  // "type::description"; an empty description leaves it ending in "::".
  static const std::string text = std::string(kModuleMimeType) + "::" + staticPluginDescription();
  return text.c_str();
}

NPError entryGetValue(NPPVariable variable, void* value) {
  if (!value) return NPERR_INVALID_PARAM;
  // Checked before the switch because this variable is compared as an int, not as a case of
  // NPPVariable. The caller must set size to sizeof(ModuleCounts), so a caller built with a
  // different layout gets INVALID_PARAM and nothing is written.
  if (static_cast<int>(variable) == kModuleCountsVariable) {
    auto* counts = static_cast<ModuleCounts*>(value);
    if (counts->size != sizeof(ModuleCounts)) return NPERR_INVALID_PARAM;
    *counts = currentModuleCounts();
    return NPERR_NO_ERROR;
  }
  switch (variable) {
    case NPPVpluginNameString:
      *static_cast<const char**>(value) = staticPluginName();
      return NPERR_NO_ERROR;
    case NPPVpluginDescriptionString:
      *static_cast<const char**>(value) = staticPluginDescription();
      return NPERR_NO_ERROR;
    default:
      return NPERR_GENERIC_ERROR;
  }
}

NPError entryGetEntryPoints(const void* caller, NPPluginFuncs* pFuncs) {
  return guarded<NPError>(NPERR_GENERIC_ERROR, [&]() -> NPError {
    FBLOG_INFO("NPAPI", "NP_GetEntryPoints");
    if (!pFuncs) return NPERR_INVALID_FUNCTABLE_ERROR;
    // The module is initialised before the lookup; if no module answers to the caller's key,
    // loading fails and no handlers are handed out.
    initPluginModule();
    if (!NpapiPluginModule::GetModule(NpapiPluginModule::moduleKey(caller)))
      return NPERR_MODULE_LOAD_FAILED_ERROR;
    return getPluginFuncs(pFuncs);
  });
}

NPError entryInitialize(const void* caller, NPNetscapeFuncs* browser) {
  return guarded<NPError>(NPERR_GENERIC_ERROR, [&]() -> NPError {
    if (!browser) return NPERR_INVALID_FUNCTABLE_ERROR;
    // A browser of a newer major version has a table we cannot read.
    if ((browser->version >> 8) > NP_VERSION_MAJOR) return NPERR_INCOMPATIBLE_VERSION_ERROR;
    initPluginModule();
    NpapiPluginModule* const module = NpapiPluginModule::GetModule(NpapiPluginModule::moduleKey(caller));
    if (!module) return NPERR_MODULE_LOAD_FAILED_ERROR;
    // The module keeps the browser's table; createBrowserHost later gives each new host the
    // module's table.
    module->setNetscapeFuncs(browser);
    FBLOG_INFO("NPAPI", "Initialization done");
    return NPERR_NO_ERROR;
  });
}

NPError entryShutdown(const void* caller) {
  return guarded<NPError>(NPERR_GENERIC_ERROR, [&]() -> NPError {
    FBLOG_INFO("NPAPI", "NP_Shutdown");
    // The module is released by the caller's key, and success is reported whatever the module
    // held.
    NpapiPluginModule::ReleaseModule(NpapiPluginModule::moduleKey(caller));
    return NPERR_NO_ERROR;
  });
}

}  // namespace FB::Npapi
