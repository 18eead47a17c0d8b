#pragma once

#include "NpapiCore/NpapiTypes.h"

// The entry points a Unix browser calls; the module exports these alone.
extern "C" {
const char* NP_GetMIMEDescription(void);
NPError NP_GetValue(void* future, NPPVariable variable, void* value);
NPError NP_Initialize(NPNetscapeFuncs* browser, NPPluginFuncs* plugin);
NPError NP_GetEntryPoints(NPPluginFuncs* plugin);
NPError NP_Shutdown(void);
}
