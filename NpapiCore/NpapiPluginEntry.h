#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "NpapiCore/NpapiBrowserHost.h"
#include "NpapiCore/NpapiPlugin.h"
#include "NpapiCore/NpapiTypes.h"

// The plug-in supplies these: the start-up hook of the entry points, and
// (below) whether instances draw.
void initPluginModule();

namespace FB {
// The plug-in supplies it: whether instances draw (their windows are then
// handed on).
bool pluginGuiEnabled();
}  // namespace FB

namespace FB::Npapi {

// A plug-in object that cannot work with this browser.
class PluginCreateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What an instance's private-data pointer holds: its host and plug-in
// object. While it lives the instance is known to the callback queue.
class NpapiPDataHolder {
 public:
  NpapiPDataHolder(NpapiBrowserHostPtr host, NpapiPluginPtr plugin);
  NpapiPDataHolder(const NpapiPDataHolder&) = delete;
  NpapiPDataHolder& operator=(const NpapiPDataHolder&) = delete;
  ~NpapiPDataHolder();

  const NpapiBrowserHostPtr& getHost() const { return host_; }
  const NpapiPluginPtr& getPlugin() const { return plugin_; }

 private:
  NpapiBrowserHostPtr host_;
  NpapiPluginPtr plugin_;
};

bool validInstance(NPP npp);
NpapiPluginPtr getPlugin(NPP npp);

// The host for an instance over the module's browser table; null when it
// cannot be made. Never throws.
NpapiBrowserHostPtr createBrowserHost(NpapiPluginModule* module, NPP npp);

// The instance handlers the module hands to the browser. None throws.
NPError NPP_New(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc, char* argn[],
                char* argv[], NPSavedData* saved);
NPError NPP_Destroy(NPP instance, NPSavedData** save);
NPError NPP_SetWindow(NPP instance, NPWindow* window);
NPError NPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable,
                      uint16_t* stype);
NPError NPP_DestroyStream(NPP instance, NPStream* stream, NPReason reason);
int32_t NPP_WriteReady(NPP instance, NPStream* stream);
int32_t NPP_Write(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer);
void NPP_StreamAsFile(NPP instance, NPStream* stream, const char* fname);
void NPP_Print(NPP instance, NPPrint* platformPrint);
int16_t NPP_HandleEvent(NPP instance, void* event);
void NPP_URLNotify(NPP instance, const char* url, NPReason reason, void* notifyData);
NPError NPP_GetValue(NPP instance, NPPVariable variable, void* value);
NPError NPP_SetValue(NPP instance, NPNVariable variable, void* value);

// Stores the thirteen handlers above in the browser's plug-in table.
NPError getPluginFuncs(NPPluginFuncs* pFuncs);

// The plug-in's name and description before any instance: computed once
// per process, the same text pointer on every call.
const char* staticPluginName();
const char* staticPluginDescription();
// "type::description" of every MIME type the module serves.
const char* mimeDescription();

// The bodies of the exported entry points, shared by every platform's
// exports. `caller` is the exported function's return address: it keys the
// module. None throws.
NPError entryGetEntryPoints(const void* caller, NPPluginFuncs* pFuncs);
NPError entryInitialize(const void* caller, NPNetscapeFuncs* browser);
NPError entryShutdown(const void* caller);
// NP_GetValue without an instance; also answers the module's counts
// (ModuleCounts.h).
NPError entryGetValue(NPPVariable variable, void* value);

}  // namespace FB::Npapi
