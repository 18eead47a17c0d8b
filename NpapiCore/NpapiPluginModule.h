#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "NpapiCore/NpapiTypes.h"
#include "PluginCore/FactoryBase.h"

// The plug-in supplies its factory: the process's one, made on first call.
FB::FactoryBasePtr getFactoryInstance();

namespace FB::Npapi {

// Copies a browser's function table into one of ours. Entries are taken by
// the browser's version, and never from past the size the browser reports
// (an entry its table does not reach stays empty). Whatever the browser
// offers for thread-async calls, the copy gets the module's scheduler, so
// every main-thread call goes through the one callback queue. False, and
// nothing changed, for a null source.
bool copyNPBrowserFuncs(NPNetscapeFuncs* dst, const NPNetscapeFuncs* src, NPP npp);

// Stores the thirteen instance handlers of `handlers` (newp to urlnotify,
// getvalue, setvalue) in the plug-in table a browser hands over, each only
// where that table reaches; its size, version and Java class stay as the
// browser gave them. False for a null table.
bool storePluginFuncs(NPPluginFuncs* dst, const NPPluginFuncs& handlers);

// The module behind the exported entry points: one per browser image that
// calls them, with that browser's function table and the services that do
// not need an instance (memory, identifiers, reference counts).
//
// The first module made starts the factory's global state (the audio
// library), the last one released ends it. The registry is guarded by one
// mutex, held across the factory's global initialise and deinitialise:
// these must not come back into GetModule or ReleaseModule. The browser
// makes every call on its main thread; of this class only
// scheduleAsyncCallback is for any thread.
class NpapiPluginModule {
 public:
  using Key = const void*;

  // The key of an entry-point call: the load base of the image that holds
  // `caller` (the entry point's return address), so every call from one
  // browser image reaches one module. Null when the loader knows no image.
  static Key moduleKey(const void* caller);

  // The module for a key, made on first request; null only when it could
  // not be made. Never throws.
  static NpapiPluginModule* GetModule(Key key);
  // The key's module if one was made; never makes one. An instance must
  // only use a module whose browser table NP_Initialize gave.
  static NpapiPluginModule* FindModule(Key key);
  // Ends the key's module; with the last one, the factory's global state.
  // An unknown key changes nothing. Never throws.
  static void ReleaseModule(Key key);
  static int liveModules();

  NpapiPluginModule(const NpapiPluginModule&) = delete;
  NpapiPluginModule& operator=(const NpapiPluginModule&) = delete;
  virtual ~NpapiPluginModule();

  // Takes the browser's table given to NP_Initialize. The browser's own
  // thread-async-call entry becomes the callback queue's wake-up; a browser
  // without one (older than version 19) gives no way to reach its main
  // thread from elsewhere, and such calls are refused.
  void setNetscapeFuncs(const NPNetscapeFuncs* browser);
  const NPNetscapeFuncs& getNetscapeFuncs() const { return m_npnFuncs; }

  // The plug-in side's interface version and the browser table's.
  void Version(int* plugin_major, int* plugin_minor, int* netscape_major,
               int* netscape_minor) const;

  bool isMainThread() const { return std::this_thread::get_id() == m_threadId; }

  // What the browser calls in place of its own thread-async-call entry:
  // hands the call to the callback queue. Any thread; throws nothing.
  static void scheduleAsyncCallback(NPP npp, void (*func)(void*), void* userData);

  // Services without an instance; each gives its fallback when the browser
  // left the entry empty.
  void* MemAlloc(uint32_t size) const;
  void MemFree(void* ptr) const;
  uint32_t MemFlush(uint32_t size) const;

  NPIdentifier GetStringIdentifier(const NPUTF8* name) const;
  void GetStringIdentifiers(const NPUTF8** names, int32_t nameCount,
                            NPIdentifier* identifiers) const;
  NPIdentifier GetIntIdentifier(int32_t intid) const;
  bool IdentifierIsString(NPIdentifier identifier) const;
  // The browser's copy is ours to free: the caller frees it with MemFree.
  NPUTF8* UTF8FromIdentifier(NPIdentifier identifier) const;
  // The identifier's text, the browser's copy freed; empty without one.
  std::string StringFromIdentifier(NPIdentifier identifier) const;
  int32_t IntFromIdentifier(NPIdentifier identifier) const;

  NPObject* RetainObject(NPObject* npobj) const;
  void ReleaseObject(NPObject* npobj) const;
  void ReleaseVariantValue(NPVariant* variant) const;

 protected:
  NpapiPluginModule();

 private:
  NPNetscapeFuncs m_npnFuncs;
  const std::thread::id m_threadId;

  // Guarded by registry_mutex_.
  static std::mutex registry_mutex_;
  static std::map<Key, std::unique_ptr<NpapiPluginModule>> m_modules;
  static int PluginModuleInitialized;
  // Whether the factory's global initialise succeeded and its deinitialise
  // is still owed.
  static bool global_state_started_;
};

}  // namespace FB::Npapi
