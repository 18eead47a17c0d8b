/*
 * Keeps one module per calling browser image, each holding a copy of that browser's function
 * table, and lends the services that need no instance. GetModule makes a module under the registry
 * mutex, and starts the factory's global state when no module is live. setNetscapeFuncs then fills
 * the module's table through copyNPBrowserFuncs. ReleaseModule drops the module and, with the last
 * one, clears the callback queue's wake-up and ends global state and logging. storePluginFuncs
 * goes the other way, writing the instance handlers into the browser's plug-in table, and the
 * instance-free wrappers forward to the npn helpers over the copied table.
 */
#include "NpapiCore/NpapiPluginModule.h"

#include <dlfcn.h>

#include <cstring>
#include <exception>
#include <new>

#include "NpapiCore/NpapiBrowserCalls.h"
#include "NpapiCore/OneShotManager.h"
#include "PluginCore/PluginCore.h"
#include "ScriptingCore/BrowserHost.h"
#include "ScriptingCore/logging.h"

namespace FB::Npapi {

// Copies one entry when the browser's table reaches it; an entry it does
// not reach is one the browser does not offer.
#define COPY_ENTRY(entry) \
  dst->entry = NP_TABLE_HOLDS(src, entry) ? src->entry : nullptr

// Each entry is tested against the size the browser reports, not against this struct's size, so a
// short table leaves its tail null. A table reporting 352 bytes ends with enumerate (344 + 8), so
// construct at 360 is set to null. getJavaEnv, getJavaPeer and the entries from popupcontextmenu
// on are never written and keep what dst already held; in a module those are the zeros its
// constructor stored.
bool copyNPBrowserFuncs(NPNetscapeFuncs* dst, const NPNetscapeFuncs* src, NPP /*npp*/) {
  if (!dst || !src) return false;
  const uint16_t version = src->version;
  dst->size = src->size;
  dst->version = version;

  COPY_ENTRY(geturl);
  COPY_ENTRY(posturl);
  COPY_ENTRY(requestread);
  COPY_ENTRY(newstream);
  COPY_ENTRY(write);
  COPY_ENTRY(destroystream);
  COPY_ENTRY(status);
  COPY_ENTRY(uagent);
  COPY_ENTRY(memalloc);
  COPY_ENTRY(memfree);
  COPY_ENTRY(memflush);
  COPY_ENTRY(reloadplugins);

  COPY_ENTRY(geturlnotify);
  COPY_ENTRY(posturlnotify);
  COPY_ENTRY(getvalue);
  COPY_ENTRY(setvalue);
  COPY_ENTRY(invalidaterect);
  COPY_ENTRY(invalidateregion);
  COPY_ENTRY(forceredraw);
  COPY_ENTRY(getstringidentifier);
  COPY_ENTRY(getstringidentifiers);
  COPY_ENTRY(getintidentifier);
  COPY_ENTRY(identifierisstring);
  COPY_ENTRY(utf8fromidentifier);
  COPY_ENTRY(intfromidentifier);
  COPY_ENTRY(createobject);
  COPY_ENTRY(retainobject);
  COPY_ENTRY(releaseobject);
  COPY_ENTRY(invoke);
  COPY_ENTRY(invokeDefault);
  COPY_ENTRY(evaluate);
  COPY_ENTRY(getproperty);
  COPY_ENTRY(setproperty);
  COPY_ENTRY(removeproperty);
  COPY_ENTRY(hasproperty);
  COPY_ENTRY(hasmethod);
  COPY_ENTRY(releasevariantvalue);
  COPY_ENTRY(setexception);
  COPY_ENTRY(construct);

  // Each gated group is copied only from its version on. A version-18 table gets the popup pair
  // and enumerate, but neither the URL and authentication entries nor the timers, which keep their
  // earlier value in dst.
  if (version >= NPVERS_HAS_POPUPS_ENABLED_STATE) {
    COPY_ENTRY(pushpopupsenabledstate);
    COPY_ENTRY(poppopupsenabledstate);
  }
  if (version >= NPVERS_HAS_NPOBJECT_ENUM) {
    COPY_ENTRY(enumerate);
  }
  if (version >= NPVERS_HAS_URL_AND_AUTH_INFO) {
    COPY_ENTRY(getvalueforurl);
    COPY_ENTRY(setvalueforurl);
    COPY_ENTRY(getauthenticationinfo);
  }
  if (version >= NPVERS_MACOSX_HAS_COCOA_EVENTS) {
    COPY_ENTRY(scheduletimer);
    COPY_ENTRY(unscheduletimer);
  }

  // Set regardless of version and size, so the copy always sends thread-async calls to the queue,
  // while dst->size still reports the browser's size.
  dst->pluginthreadasynccall = &NpapiPluginModule::scheduleAsyncCallback;
  return true;
}

#undef COPY_ENTRY

// Only the size the browser wrote in dst decides. A table reporting 104 bytes reaches javaClass
// (96 + 8) and so receives newp through urlnotify, but not getvalue at 104 or setvalue at 112.
bool storePluginFuncs(NPPluginFuncs* dst, const NPPluginFuncs& handlers) {
  if (!dst) return false;
#define STORE_ENTRY(entry) \
  if (NP_TABLE_HOLDS(dst, entry)) dst->entry = handlers.entry
  STORE_ENTRY(newp);
  STORE_ENTRY(destroy);
  STORE_ENTRY(setwindow);
  STORE_ENTRY(newstream);
  STORE_ENTRY(destroystream);
  STORE_ENTRY(asfile);
  STORE_ENTRY(writeready);
  STORE_ENTRY(write);
  STORE_ENTRY(print);
  STORE_ENTRY(event);
  STORE_ENTRY(urlnotify);
  STORE_ENTRY(getvalue);
  STORE_ENTRY(setvalue);
#undef STORE_ENTRY
  return true;
}

std::mutex NpapiPluginModule::registry_mutex_;
std::map<NpapiPluginModule::Key, std::unique_ptr<NpapiPluginModule>> NpapiPluginModule::m_modules;
// Moves only with inserts into and erases from m_modules, so it matches that map's size.
int NpapiPluginModule::PluginModuleInitialized = 0;
bool NpapiPluginModule::global_state_started_ = false;

// The thread that makes the module counts as the main thread for isMainThread. The zeroed table
// leaves every entry the copy never reaches null, which is the case where the npn helpers give
// their fallback.
NpapiPluginModule::NpapiPluginModule() : m_threadId(std::this_thread::get_id()) {
  std::memset(&m_npnFuncs, 0, sizeof(m_npnFuncs));
}

NpapiPluginModule::~NpapiPluginModule() = default;

// dladdr returns zero when no loaded image holds the address; then, as for a null caller, the key
// is null and all such calls share one module.
NpapiPluginModule::Key NpapiPluginModule::moduleKey(const void* caller) {
  Dl_info info;
  if (caller && dladdr(caller, &info) != 0) return info.dli_fbase;
  return nullptr;
}

NpapiPluginModule* NpapiPluginModule::GetModule(Key key) {
  try {
    std::lock_guard<std::mutex> lock(registry_mutex_);
    // Global start is tried only while no module is live. If it fails for the first key, later
    // keys do not retry it; the next try comes once every module has been released.
    if (PluginModuleInitialized == 0 && !global_state_started_) {
      Log::initLogging();
      // A factory that cannot start its global state still gets its
      // module: the browser can load the plug-in, and what needs that
      // state reports its own error when the page asks for it.
      try {
        const FactoryBasePtr factory = getFactoryInstance();
        if (factory) {
          factory->globalPluginInitialize();
          global_state_started_ = true;
        }
      } catch (const std::exception& e) {
        FBLOG_ERROR("NPAPI", std::string("Global plug-in initialisation failed: ") + e.what());
      } catch (...) {
        FBLOG_ERROR("NPAPI", "Global plug-in initialisation failed");
      }
    }
    const auto found = m_modules.find(key);
    // A key seen before gets its module back without being counted again, so repeated
    // initialisation from one image needs only one release.
    if (found != m_modules.end()) return found->second.get();
    std::unique_ptr<NpapiPluginModule> module(new NpapiPluginModule());
    NpapiPluginModule* const made = module.get();
    m_modules.emplace(key, std::move(module));
    // Counted only after the insert succeeded, so a throw while making or inserting the module
    // leaves the count unchanged.
    ++PluginModuleInitialized;
    return made;
  } catch (...) {
    // bad_alloc from making the module or from the map insert ends here as a null module.
    return nullptr;
  }
}

NpapiPluginModule* NpapiPluginModule::FindModule(Key key) {
  std::lock_guard<std::mutex> lock(registry_mutex_);
  const auto found = m_modules.find(key);
  return found == m_modules.end() ? nullptr : found->second.get();
}

void NpapiPluginModule::ReleaseModule(Key key) {
  try {
    std::lock_guard<std::mutex> lock(registry_mutex_);
    const auto found = m_modules.find(key);
    // A release without its module (a second shutdown, or one without a
    // start) must not end global state that some module still relies on
    // or that was already ended.
    if (found == m_modules.end()) return;
    // Erasing destroys the module, so a pointer from GetModule or FindModule for this key must not
    // be used afterwards.
    m_modules.erase(found);
    --PluginModuleInitialized;
    if (PluginModuleInitialized > 0) return;

    // No browser is left to wake the main thread for us.
    OneShotManager::getInstance().setWakeup(nullptr);
    // Only a warning: teardown goes on with instances still counted.
    if (BrowserHost::getInstanceCount() != 0 || PluginCore::getActivePluginCount() != 0) {
      FBLOG_WARN("NPAPI", "Last module released while instances remain");
    }
    if (global_state_started_) {
      // The flag drops before the call, so a deinitialise that throws is not attempted again by a
      // later release.
      global_state_started_ = false;
      try {
        const FactoryBasePtr factory = getFactoryInstance();
        if (factory) factory->globalPluginDeinitialize();
      } catch (const std::exception& e) {
        FBLOG_ERROR("NPAPI", std::string("Global plug-in deinitialisation failed: ") + e.what());
      }
    }
    // Stops after any deinitialise error has been logged.
    Log::stopLogging();
  } catch (...) {
    // Called from NP_Shutdown: nothing may reach the browser.
  }
}

int NpapiPluginModule::liveModules() {
  std::lock_guard<std::mutex> lock(registry_mutex_);
  return PluginModuleInitialized;
}

// A table without a usable entry leaves the queue's earlier wake-up in place rather than clearing
// it. The copy that follows replaces the browser's entry with scheduleAsyncCallback in any case.
void NpapiPluginModule::setNetscapeFuncs(const NPNetscapeFuncs* browser) {
  if (!browser) return;
  // A browser older than the entry has nothing there to call.
  if (browser->version >= NPVERS_HAS_PLUGIN_THREAD_ASYNC_CALL &&
      NP_TABLE_HOLDS(browser, pluginthreadasynccall) && browser->pluginthreadasynccall) {
    OneShotManager::getInstance().setWakeup(browser->pluginthreadasynccall);
  }
  copyNPBrowserFuncs(&m_npnFuncs, browser, nullptr);
}

void NpapiPluginModule::Version(int* plugin_major, int* plugin_minor, int* netscape_major,
                                int* netscape_minor) const {
  if (plugin_major) *plugin_major = NP_VERSION_MAJOR;
  if (plugin_minor) *plugin_minor = NP_VERSION_MINOR;
  // The browser's 16-bit version splits into its high byte as major and its low byte as minor: a
  // table version of 27 gives 0 and 27, the same pair as the plug-in side's constants.
  if (netscape_major) *netscape_major = m_npnFuncs.version >> 8;
  if (netscape_minor) *netscape_minor = m_npnFuncs.version & 0xFF;
}

// Static and touches no module, so it serves every browser image and any thread alike.
void NpapiPluginModule::scheduleAsyncCallback(NPP npp, void (*func)(void*), void* userData) {
  try {
    OneShotManager::getInstance().npp_scheduleAsyncCallback(npp, func, userData);
  } catch (...) {
    // Out of memory while queueing: the call is dropped, as for an
    // instance that has gone; nothing reaches the calling thread's caller.
  }
}

// These wrappers forward to the npn helpers with the copied table, and those helpers give the
// fallback for an empty entry.
void* NpapiPluginModule::MemAlloc(uint32_t size) const { return npn::memalloc(m_npnFuncs, size); }

void NpapiPluginModule::MemFree(void* ptr) const { npn::memfree(m_npnFuncs, ptr); }

uint32_t NpapiPluginModule::MemFlush(uint32_t size) const {
  return npn::memflush(m_npnFuncs, size);
}

NPIdentifier NpapiPluginModule::GetStringIdentifier(const NPUTF8* name) const {
  return npn::getstringidentifier(m_npnFuncs, name);
}

void NpapiPluginModule::GetStringIdentifiers(const NPUTF8** names, int32_t nameCount,
                                             NPIdentifier* identifiers) const {
  npn::getstringidentifiers(m_npnFuncs, names, nameCount, identifiers);
}

NPIdentifier NpapiPluginModule::GetIntIdentifier(int32_t intid) const {
  return npn::getintidentifier(m_npnFuncs, intid);
}

bool NpapiPluginModule::IdentifierIsString(NPIdentifier identifier) const {
  return npn::identifierisstring(m_npnFuncs, identifier);
}

NPUTF8* NpapiPluginModule::UTF8FromIdentifier(NPIdentifier identifier) const {
  return npn::utf8fromidentifier(m_npnFuncs, identifier);
}

std::string NpapiPluginModule::StringFromIdentifier(NPIdentifier identifier) const {
  NPUTF8* const text = UTF8FromIdentifier(identifier);
  if (!text) return std::string();
  // Freed even when the copy cannot be made.
  struct Freer {
    const NpapiPluginModule* module;
    NPUTF8* text;
    ~Freer() { module->MemFree(text); }
  } freer{this, text};
  // The returned string is built before the Freer's destructor runs, so the text is copied before
  // the browser's buffer is freed.
  return std::string(text);
}

int32_t NpapiPluginModule::IntFromIdentifier(NPIdentifier identifier) const {
  return npn::intfromidentifier(m_npnFuncs, identifier);
}

NPObject* NpapiPluginModule::RetainObject(NPObject* npobj) const {
  return npn::retainobject(m_npnFuncs, npobj);
}

void NpapiPluginModule::ReleaseObject(NPObject* npobj) const {
  npn::releaseobject(m_npnFuncs, npobj);
}

void NpapiPluginModule::ReleaseVariantValue(NPVariant* variant) const {
  npn::releasevariantvalue(m_npnFuncs, variant);
}

}  // namespace FB::Npapi
