#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "NpapiCore/NpapiPluginModule.h"
#include "NpapiCore/NpapiTypes.h"
#include "ScriptingCore/BrowserHost.h"
#include "ScriptingCore/variant.h"

namespace FB {

// A double-ended queue any thread may push onto; one mutex guards it.
template <class T>
class SafeQueue {
 public:
  void push(const T& value) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(value);
    }
    pushed_.notify_one();
  }
  bool try_pop(T& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty()) return false;
    value = queue_.front();
    queue_.pop_front();
    return true;
  }
  bool empty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.empty();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable pushed_;
  std::deque<T> queue_;
};

// A reference to an object that others may hold weakly, to learn whether
// the object is still there.
template <class T>
class ShareableReference {
 public:
  explicit ShareableReference(T* object) : object_(object) {}
  T* getPtr() const { return object_; }

 private:
  T* const object_;
};

}  // namespace FB

namespace FB::Npapi {

class NPObjectAPI;
class NPJavascriptObject;
using NPObjectAPIPtr = std::shared_ptr<NPObjectAPI>;
using NPJavascriptObjectRef = ShareableReference<NPJavascriptObject>;

// What a browser's proxy reply (one or more "TYPE host:port" entries,
// separated by ';') says about the first entry. False, and the map left
// alone, for "DIRECT", an empty reply or one without an address.
// An address without ':' names the host with an empty port.
bool parseProxyReply(const std::string& reply, const std::string& url,
                     std::map<std::string, std::string>& settings);

// The browser services of one NPAPI plug-in instance: the instance's copy of
// the browser's table, the conversions between the page's values and ours,
// the page faces of our scriptable objects and the handles on the page's.
//
// Threads: the browser expects every service, conversion and page access on
// its main thread; the host does not check it. Any thread may schedule
// (_scheduleAsyncCall reads the scheduler through an atomic, cleared at
// shutdown) and drop browser objects (deferred_release: the queue has its
// own mutex; the release waits for the main thread). The wrapper cache and
// the page proxies belong to the main thread.
class NpapiBrowserHost : public BrowserHost {
 public:
  // `module` must outlive the host.
  NpapiBrowserHost(NpapiPluginModule* module, NPP npp);
  ~NpapiBrowserHost() override;

  // Takes the browser's table and the page's window, element and document.
  void setBrowserFuncs(const NPNetscapeFuncs* table);

  const void* getContextID() const override { return npp_; }
  NPP getBrowserInstance() const { return npp_; }
  NpapiPluginModule* getModule() const { return module_; }

  DOM::DocumentPtr getDOMDocument() override;
  DOM::WindowPtr getDOMWindow() override;
  DOM::ElementPtr getDOMElement() override;
  void Navigate(const std::string& url, const std::string& target) override;
  using BrowserHost::evaluateJavaScript;
  void evaluateJavaScript(const std::string& script) override;
  // Clears the browser table, so every later service answers its fallback.
  void shutdown() override;
  void DoDeferredRelease() override;
  bool DetectProxySettings(std::map<std::string, std::string>& settings,
                           const std::string& url) override;
  bool _scheduleAsyncCall(void (*function)(void*), void* data) const override;
  BrowserStreamPtr _createStream(const BrowserStreamRequest& request) const override;
  BrowserStreamPtr _createUnsolicitedStream(const BrowserStreamRequest& request) const override;

  // Any thread: the object is released on the main thread, at once when the
  // caller is on it.
  virtual void deferred_release(NPObject* object);

  // Conversions. The result of getNPVariant holds one reference (or one
  // browser string) for the receiver; a value we cannot convert becomes void.
  variant getVariant(const NPVariant* value);
  void getNPVariant(NPVariant* dst, const variant& value);

  // The page face of a scriptable object: the cached one, retained again,
  // or a new one. Null when the browser makes none.
  NPObject* getJSAPIWrapper(const JSAPIWeakPtr& api, bool autoRelease);

  std::string UserAgent();
  bool isChrome();
  bool isFirefox();
  bool isSafari();

  // The proxies; empty before setBrowserFuncs and after shutdown.
  NPObjectAPIPtr windowProxy() const { return window_; }
  NPObjectAPIPtr elementProxy() const { return element_; }
  NPObjectAPIPtr documentProxy() const { return document_; }

  std::shared_ptr<NpapiBrowserHost> shared_host() {
    return std::static_pointer_cast<NpapiBrowserHost>(shared_from_this());
  }

  // Services through the module's table.
  void* MemAlloc(uint32_t size) const;
  void MemFree(void* ptr) const;
  uint32_t MemFlush(uint32_t size) const;
  NPIdentifier GetStringIdentifier(const NPUTF8* name) const;
  void GetStringIdentifiers(const NPUTF8** names, int32_t count, NPIdentifier* ids) const;
  NPIdentifier GetIntIdentifier(int32_t intid) const;
  bool IdentifierIsString(NPIdentifier identifier) const;
  NPUTF8* UTF8FromIdentifier(NPIdentifier identifier) const;
  std::string StringFromIdentifier(NPIdentifier identifier) const;
  int32_t IntFromIdentifier(NPIdentifier identifier) const;
  NPObject* RetainObject(NPObject* object) const;
  void ReleaseObject(NPObject* object) const;
  void ReleaseVariantValue(NPVariant* variant) const;

  // Services through the instance's own table.
  NPObject* CreateObject(NPClass* aClass) const;
  bool Invoke(NPObject* obj, NPIdentifier name, const NPVariant* args, uint32_t count,
              NPVariant* result) const;
  bool InvokeDefault(NPObject* obj, const NPVariant* args, uint32_t count,
                     NPVariant* result) const;
  bool Evaluate(NPObject* obj, NPString* script, NPVariant* result) const;
  bool GetProperty(NPObject* obj, NPIdentifier name, NPVariant* result) const;
  bool SetProperty(NPObject* obj, NPIdentifier name, const NPVariant* value) const;
  bool RemoveProperty(NPObject* obj, NPIdentifier name) const;
  bool HasProperty(NPObject* obj, NPIdentifier name) const;
  bool HasMethod(NPObject* obj, NPIdentifier name) const;
  bool Enumerate(NPObject* obj, NPIdentifier** ids, uint32_t* count) const;
  bool Construct(NPObject* obj, const NPVariant* args, uint32_t count, NPVariant* result) const;
  void SetException(NPObject* obj, const NPUTF8* message) const;
  NPError GetValue(NPNVariable variable, void* value) const;
  NPError SetValue(NPPVariable variable, void* value) const;
  const char* UserAgentText() const;
  NPError GetURL(const char* url, const char* target) const;
  NPError GetURLNotify(const char* url, const char* target, void* notifyData) const;
  NPError PostURL(const char* url, const char* target, uint32_t len, const char* buf,
                  NPBool file) const;
  NPError PostURLNotify(const char* url, const char* target, uint32_t len, const char* buf,
                        NPBool file, void* notifyData) const;
  NPError NewStream(NPMIMEType type, const char* target, NPStream** stream) const;
  NPError DestroyStream(NPStream* stream, NPReason reason) const;
  NPError RequestRead(NPStream* stream, NPByteRange* ranges) const;
  int32_t Write(NPStream* stream, int32_t len, void* buffer) const;
  NPError GetValueForURL(NPNURLVariable variable, const char* url, char** value,
                         uint32_t* len) const;
  NPError SetValueForURL(NPNURLVariable variable, const char* url, const char* value,
                         uint32_t len) const;
  NPError GetAuthenticationInfo(const char* protocol, const char* host, int32_t port,
                                const char* scheme, const char* realm, char** username,
                                uint32_t* ulen, char** password, uint32_t* plen) const;
  void Status(const char* message) const;
  void InvalidateRect(NPRect* rect) const;
  void InvalidateRegion(NPRegion region) const;
  void ForceRedraw() const;
  void PushPopupsEnabledState(NPBool enabled) const;
  void PopPopupsEnabledState() const;
  uint32_t ScheduleTimer(uint32_t interval, NPBool repeat,
                         void (*timerFunc)(NPP npp, uint32_t timerID)) const;
  void UnscheduleTimer(uint32_t timerID) const;

  // How many page faces the cache still knows of (expired ones included).
  std::size_t wrapperCacheSize() const { return wrapper_cache_.size(); }

 private:
  friend class NPObjectAPI;
  // A page value for a string, its text in browser memory.
  void setStringVariant(NPVariant* dst, const std::string& text);
  NPObject* makeArray(const VariantList& list);
  NPObject* makeMap(const VariantMap& map);
  NPObject* objectFor(const JSAPIPtr& api, bool autoRelease);

  NpapiPluginModule* const module_;
  const NPP npp_;
  NPNetscapeFuncs funcs_;
  std::atomic<NPN_PluginThreadAsyncCallProcPtr> async_call_{nullptr};
  NPObjectAPIPtr window_;
  NPObjectAPIPtr element_;
  NPObjectAPIPtr document_;
  SafeQueue<NPObject*> deferred_;
  std::map<const void*, std::weak_ptr<NPJavascriptObjectRef>> wrapper_cache_;
};

using NpapiBrowserHostPtr = std::shared_ptr<NpapiBrowserHost>;
using NpapiBrowserHostWeakPtr = std::weak_ptr<NpapiBrowserHost>;

}  // namespace FB::Npapi
