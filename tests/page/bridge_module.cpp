// A plug-in module for the page tests built on the scripting bridge: the
// browser host with its conversions, our scriptable objects' page faces and
// our handles on the page's objects, driven by the browser engine. The
// entry points are the least a browser needs; they are not the plug-in's.
//
// The page sees one object per instance (a registry object) with
//   echo(v)               v, through both conversions
//   big(), unsigned()     a long long beyond int32, an unsigned int
//   list(), map()         a list and a map of values
//   bare()                a new object with no members of its own
//   self()                this object as a value (the page's element is
//                         the browser's object, not ours)
//   sameObject(a, b)      whether a and b are one browser object
//   handedBack(o)         o is this object: "direct <count>" when it is
//                         called without the browser
//   readLater(o, name)    a worker reads o[name]; "onread" brings the value
//   fireLater(v)          a worker fires "onping" with v; the listeners can
//                         ask probe().firingReturned() whether that call
//                         returns without waiting for them
//   addInterface(o)       o receives events as o.onping(...)
//   fail(text)            raises a script error with text
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "NpapiCore/NPJavascriptObject.h"
#include "NpapiCore/NPObjectAPI.h"
#include "NpapiCore/NpapiBrowserHost.h"
#include "NpapiCore/NpapiPluginModule.h"
#include "NpapiCore/OneShotManager.h"
#include "tests/page/module_stubs.h"
#include "PluginCore/FactoryBase.h"
#include "ScriptingCore/JSAPIAuto.h"
#include "ScriptingCore/script_error.h"

#define EXPORTED extern "C" __attribute__((visibility("default")))

namespace {

using FB::JSAPIPtr;
using FB::JSObjectPtr;
using FB::variant;
using FB::VariantList;
using FB::VariantMap;
using FB::Npapi::NpapiBrowserHost;
using FB::Npapi::NpapiPluginModule;

constexpr char mime_description[] = "application/x-sirko-page-bridge::Sirko bridge test module";
constexpr char plugin_name[] = "Sirko bridge test module";
constexpr char plugin_description[] = "Scriptable objects through the NPAPI bridge";

class NoPluginFactory : public FB::FactoryBase {
 public:
  FB::PluginCorePtr createPlugin(const std::string&) override { return nullptr; }
};

class BareApi : public FB::JSAPIAuto {
 public:
  BareApi() {
    for (const char* name : {"toString", "getAttribute", "setAttribute"}) unregisterMethod(name);
    for (const char* name : {"value", "valid"}) unregisterProperty(name);
    allow_dynamic_attributes_ = false;
  }
};

// Tells a listener whether the firing call it was fired by returns without
// waiting for it. A firing that delivered in place would still be waiting
// for the listener, and the answer would be false. An object of its own:
// a member call holds its object's lock, which the firing also takes.
class Probe : public FB::JSAPIAuto {
 public:
  explicit Probe(std::shared_ptr<std::atomic<bool>> returned) : returned_(std::move(returned)) {
    registerMethod("firingReturned", [this](const VariantList&) {
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (!returned_->load() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return variant(returned_->load());
    });
  }

 private:
  const std::shared_ptr<std::atomic<bool>> returned_;
};

class BridgeApi : public FB::JSAPIAuto {
 public:
  BridgeApi() {
    registerMethod("echo", [](const VariantList& a) { return a.empty() ? variant() : a[0]; });
    registerMethod("big", [](const VariantList&) { return variant(1099511627776LL); });
    registerMethod("unsigned", [](const VariantList&) { return variant(4000000000u); });
    registerMethod("list", [](const VariantList&) {
      return variant(VariantList{variant(1), variant("two"), variant(VariantList{variant(3.5)})});
    });
    registerMethod("map", [](const VariantList&) {
      return variant(VariantMap{{"a", variant(1)}, {"b", variant("x")}});
    });
    registerMethod("bare", [](const VariantList&) { return variant(JSAPIPtr(std::make_shared<BareApi>())); });
    registerMethod("count", [this](const VariantList&) { return variant(++count_); });
    registerMethod("self", [this](const VariantList&) { return variant(shared_from_this()); });
    registerMethod("sameObject", [](const VariantList& a) {
      const auto first = std::dynamic_pointer_cast<FB::Npapi::NPObjectAPI>(
          a.at(0).convert_cast<JSObjectPtr>());
      const auto second = std::dynamic_pointer_cast<FB::Npapi::NPObjectAPI>(
          a.at(1).convert_cast<JSObjectPtr>());
      return variant(first && second && first->getNPObject() == second->getNPObject());
    });
    registerMethod("handedBack", [this](const VariantList& a) {
      const auto handle = std::dynamic_pointer_cast<FB::Npapi::NPObjectAPI>(
          a.at(0).convert_cast<JSObjectPtr>());
      if (!handle || handle->getJSAPI() != shared_from_this()) return variant("not ours");
      return variant("direct " + handle->Invoke("count", VariantList{}).convert_cast<std::string>());
    });
    registerMethod("readLater", [this](const VariantList& a) {
      const JSObjectPtr object = a.at(0).convert_cast<JSObjectPtr>();
      const std::string name = a.at(1).convert_cast<std::string>();
      const auto self = std::static_pointer_cast<BridgeApi>(shared_from_this());
      std::thread([self, object, name] {
        try {
          const bool off_main = !object->getHost()->isMainThread();
          const variant value = object->GetProperty(name);
          self->FireEvent("onread", VariantList{value, variant(off_main)});
        } catch (const std::exception&) {
        }
      }).detach();
      return variant();
    });
    registerMethod("fireLater", [this](const VariantList& a) {
      const variant value = a.empty() ? variant() : a[0];
      const auto self = std::static_pointer_cast<BridgeApi>(shared_from_this());
      *returned_ = false;
      std::thread([self, value, returned = returned_] {
        self->FireEvent("onping", VariantList{value});
        *returned = true;
      }).detach();
      return variant();
    });
    registerMethod("probe", [this](const VariantList&) {
      return variant(JSAPIPtr(std::make_shared<Probe>(returned_)));
    });
    registerMethod("addInterface", [this](const VariantList& a) {
      registerEventInterface(a.at(0).convert_cast<JSObjectPtr>());
      return variant();
    });
    registerMethod("fail", [](const VariantList& a) -> variant {
      throw FB::script_error(a.empty() ? "fail" : a[0].convert_cast<std::string>());
    });
  }

 private:
  int count_ = 0;
  std::shared_ptr<std::atomic<bool>> returned_ = std::make_shared<std::atomic<bool>>(false);
};

struct Instance {
  std::shared_ptr<NpapiBrowserHost> host;
  std::shared_ptr<BridgeApi> api;
};

NpapiPluginModule::Key module_key = nullptr;
NpapiPluginModule* module = nullptr;

template <typename Result, typename Body>
Result guarded(Result failed, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failed;
  }
}

NPError npp_new(NPMIMEType, NPP npp, uint16_t, int16_t, char**, char**, NPSavedData*) {
  return guarded<NPError>(NPERR_GENERIC_ERROR, [&]() -> NPError {
    if (npp == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
    if (module == nullptr) return NPERR_GENERIC_ERROR;
    auto instance = std::make_unique<Instance>();
    FB::OneShotManager::getInstance().npp_register(npp);
    instance->host = std::make_shared<NpapiBrowserHost>(module, npp);
    instance->host->setBrowserFuncs(&module->getNetscapeFuncs());
    instance->api = std::make_shared<BridgeApi>();
    instance->host->SetValue(NPPVpluginWindowBool, nullptr);
    npp->pdata = instance.release();
    return NPERR_NO_ERROR;
  });
}

NPError npp_destroy(NPP npp, NPSavedData**) {
  return guarded<NPError>(NPERR_GENERIC_ERROR, [&]() -> NPError {
    if (npp == nullptr || npp->pdata == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
    std::unique_ptr<Instance> instance(static_cast<Instance*>(npp->pdata));
    npp->pdata = nullptr;
    instance->host->shutdown();
    instance->api.reset();
    instance->host.reset();
    FB::OneShotManager::getInstance().npp_unregister(npp);
    return NPERR_NO_ERROR;
  });
}

NPError plugin_strings(NPPVariable variable, void* value) {
  return page_module::plugin_strings(variable, value, plugin_name, plugin_description);
}

NPError npp_get_value(NPP npp, NPPVariable variable, void* value) {
  return guarded<NPError>(NPERR_GENERIC_ERROR, [&]() -> NPError {
    if (value == nullptr) return NPERR_INVALID_PARAM;
    if (variable != NPPVpluginScriptableNPObject) return plugin_strings(variable, value);
    if (npp == nullptr || npp->pdata == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
    auto* instance = static_cast<Instance*>(npp->pdata);
    NPObject* face = instance->host->getJSAPIWrapper(instance->api, false);
    if (face == nullptr) return NPERR_OUT_OF_MEMORY_ERROR;
    *static_cast<NPObject**>(value) = face;
    return NPERR_NO_ERROR;
  });
}

NPError npp_set_value(NPP, NPNVariable, void*) { return NPERR_GENERIC_ERROR; }

}  // namespace

FB::FactoryBasePtr getFactoryInstance() {
  static const FB::FactoryBasePtr factory = std::make_shared<NoPluginFactory>();
  return factory;
}

EXPORTED const char* NP_GetMIMEDescription() { return mime_description; }

EXPORTED NPError NP_GetValue(void*, NPPVariable variable, void* value) {
  if (value == nullptr) return NPERR_INVALID_PARAM;
  return plugin_strings(variable, value);
}

EXPORTED NPError NP_Initialize(NPNetscapeFuncs* browser_funcs, NPPluginFuncs* plugin_funcs) {
  return guarded<NPError>(NPERR_GENERIC_ERROR, [&]() -> NPError {
    if (browser_funcs == nullptr || plugin_funcs == nullptr) return NPERR_INVALID_FUNCTABLE_ERROR;
    module_key = NpapiPluginModule::moduleKey(__builtin_return_address(0));
    module = NpapiPluginModule::GetModule(module_key);
    if (module == nullptr) return NPERR_MODULE_LOAD_FAILED_ERROR;
    module->setNetscapeFuncs(browser_funcs);
    NPPluginFuncs handlers;
    std::memset(&handlers, 0, sizeof handlers);
    handlers.newp = npp_new;
    page_module::fill_inert_handlers(&handlers);
    handlers.destroy = npp_destroy;
    handlers.getvalue = npp_get_value;
    handlers.setvalue = npp_set_value;
    plugin_funcs->version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
    FB::Npapi::storePluginFuncs(plugin_funcs, handlers);
    return NPERR_NO_ERROR;
  });
}

EXPORTED NPError NP_Shutdown() {
  return guarded<NPError>(NPERR_GENERIC_ERROR, [&]() -> NPError {
    NpapiPluginModule::ReleaseModule(module_key);
    module = nullptr;
    return NPERR_NO_ERROR;
  });
}
