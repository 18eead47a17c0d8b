// The entry points a Mac browser calls: it asks for the plug-in table with
// NP_GetEntryPoints and hands its own table to NP_Initialize. Built on
// Apple only; the bodies are the ones the Unix entry points share.
#include "NpapiCore/NpapiPluginEntry.h"
#include "PluginAuto/Mac/NpapiPluginMac.h"
#include "PluginCore/FactoryBase.h"

#define NP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void installPluginMaker() {
  FB::FactoryBase::setNpapiPluginMaker(&FB::Npapi::createNpapiPluginMac);
}

}  // namespace

NP_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* plugin) {
  const void* const caller = __builtin_return_address(0);
  installPluginMaker();
  return FB::Npapi::entryGetEntryPoints(caller, plugin);
}

NP_EXPORT NPError NP_Initialize(NPNetscapeFuncs* browser) {
  const void* const caller = __builtin_return_address(0);
  installPluginMaker();
  return FB::Npapi::entryInitialize(caller, browser);
}

NP_EXPORT NPError NP_Shutdown(void) {
  const void* const caller = __builtin_return_address(0);
  return FB::Npapi::entryShutdown(caller);
}
