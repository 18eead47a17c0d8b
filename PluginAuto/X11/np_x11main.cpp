/*
 * Exports the C entry points a Unix browser calls on the loaded module. NP_Initialize and
 * NP_GetEntryPoints install the X11 instance maker first, so every instance made afterwards is an
 * NpapiPluginX11. Those two and NP_Shutdown forward to the shared entry code with their own return
 * address as the caller.
 */
#include "PluginAuto/X11/np_x11main.h"

#include "NpapiCore/NpapiPluginEntry.h"
#include "PluginAuto/X11/NpapiPluginX11.h"
#include "PluginCore/FactoryBase.h"

// C linkage and default visibility keep these names exported even when the rest of the module is
// built with hidden visibility.
#define NP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Every instance this module makes is the X11 kind.
void installPluginMaker() { FB::FactoryBase::setNpapiPluginMaker(&FB::Npapi::createNpapiPlugin); }

}  // namespace

NP_EXPORT const char* NP_GetMIMEDescription(void) {
  try {
    return FB::Npapi::mimeDescription();
  } catch (...) {
    // No exception crosses back into the browser; it gets an empty description instead.
    return "";
  }
}

NP_EXPORT NPError NP_GetValue(void* /*future*/, NPPVariable variable, void* value) {
  return FB::Npapi::entryGetValue(variable, value);
}

// A Unix browser hands both tables here; it may never call NP_GetEntryPoints.
NP_EXPORT NPError NP_Initialize(NPNetscapeFuncs* browser, NPPluginFuncs* plugin) {
  const void* const caller = __builtin_return_address(0);
  if (!browser || !plugin) return NPERR_INVALID_FUNCTABLE_ERROR;
  installPluginMaker();
  const NPError result = FB::Npapi::entryInitialize(caller, browser);
  if (result != NPERR_NO_ERROR) return result;
  return FB::Npapi::entryGetEntryPoints(caller, plugin);
}

NP_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* plugin) {
  const void* const caller = __builtin_return_address(0);
  installPluginMaker();
  return FB::Npapi::entryGetEntryPoints(caller, plugin);
}

NP_EXPORT NPError NP_Shutdown(void) {
  const void* const caller = __builtin_return_address(0);
  return FB::Npapi::entryShutdown(caller);
}
