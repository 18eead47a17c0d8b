// What a loaded module holds at one moment, asked through its exported
// NP_GetValue without an instance: a diagnostic for soak runs and tests
// that watch a module inside a browser's process (the browser's own
// objects are the browser's to count). Plain C layout, so that a program
// that only dlopens the module can ask.
#pragma once

#include <cstdint>

namespace FB::Npapi {

// A variable number no browser asks for: inside the range of the
// interface's variables (so it converts to one), outside every block of it
// in use.
constexpr int kModuleCountsVariable = 0x0517c0de;

struct ModuleCounts {
  // Set by the caller to sizeof(ModuleCounts); another size is refused
  // with NPERR_INVALID_PARAM.
  uint32_t size;
  int32_t scriptable_objects;  // ours and our handles on page objects (every FB::JSAPI)
  int32_t browser_objects;     // objects of our class the browser holds for the page
  int32_t page_objects;        // page objects we hold a reference on
  int32_t hosts;               // browser hosts, one per live instance
  int32_t plugin_cores;        // plug-in cores, one per live instance
  int32_t modules;             // module objects, one per browser that loaded us
};

// The counts of this module now.
ModuleCounts currentModuleCounts();

}  // namespace FB::Npapi
