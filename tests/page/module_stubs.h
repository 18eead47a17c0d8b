// What both page-test modules answer alike: the handlers a scripting-only
// module leaves inert, and the name and description a browser asks for.
#pragma once

#include "NpapiCore/NpapiTypes.h"

namespace page_module {

// Windowless, with no stream of its own: streams are refused, and a
// browser that sends data anyway is told to stop.
inline NPError npp_set_window(NPP, NPWindow*) { return NPERR_NO_ERROR; }
inline NPError npp_new_stream(NPP, NPMIMEType, NPStream*, NPBool, uint16_t*) {
  return NPERR_GENERIC_ERROR;
}
inline NPError npp_destroy_stream(NPP, NPStream*, NPReason) { return NPERR_NO_ERROR; }
inline int32_t npp_write_ready(NPP, NPStream*) { return 0; }
inline int32_t npp_write(NPP, NPStream*, int32_t, int32_t, void*) { return -1; }
inline void npp_stream_as_file(NPP, NPStream*, const char*) {}
inline void npp_print(NPP, NPPrint*) {}
inline int16_t npp_handle_event(NPP, void*) { return 0; }
inline void npp_url_notify(NPP, const char*, NPReason, void*) {}

inline void fill_inert_handlers(NPPluginFuncs* table) {
  table->setwindow = npp_set_window;
  table->newstream = npp_new_stream;
  table->destroystream = npp_destroy_stream;
  table->asfile = npp_stream_as_file;
  table->writeready = npp_write_ready;
  table->write = npp_write;
  table->print = npp_print;
  table->event = npp_handle_event;
  table->urlnotify = npp_url_notify;
}

inline NPError plugin_strings(NPPVariable variable, void* value, const char* name,
                              const char* description) {
  if (variable == NPPVpluginNameString) {
    *static_cast<const char**>(value) = name;
    return NPERR_NO_ERROR;
  }
  if (variable == NPPVpluginDescriptionString) {
    *static_cast<const char**>(value) = description;
    return NPERR_NO_ERROR;
  }
  return NPERR_GENERIC_ERROR;
}

}  // namespace page_module
