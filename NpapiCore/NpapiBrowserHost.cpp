/*
 * Links one plug-in instance to its browser and converts values between the browser's NPVariant
 * and the plug-in's variant. Memory, identifier and reference-count services go through the
 * module; script, URL, stream and drawing services go through funcs_, the instance's own copy of
 * the browser table. setBrowserFuncs fills that copy and shutdown zeroes it, so every call made
 * before or after then returns the npn fallback. getVariant wraps page objects in NPObjectAPI
 * proxies. getNPVariant turns values back, choosing a builder by type name, and reuses cached
 * wrappers for the plug-in's own objects. Object releases asked for off the main thread are queued
 * in deferred_ and drained by DoDeferredRelease on the main thread.
 */
#include "NpapiCore/NpapiBrowserHost.h"

#include <algorithm>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "NpapiCore/NPJavascriptObject.h"
#include "NpapiCore/NPObjectAPI.h"
#include "NpapiCore/NpapiBrowserCalls.h"
#include "NpapiCore/NpapiStream.h"
#include "ScriptingCore/DOM.h"
#include "ScriptingCore/script_error.h"

namespace FB::Npapi {

namespace {

// objectValue is cleared as well, so a void variant never carries a stale pointer for a later read
// or release.
void setVoid(NPVariant* dst) {
  dst->type = NPVariantType_Void;
  dst->value.objectValue = nullptr;
}

// The variant takes over the reference it is given. Every caller here passes a pointer that is
// already retained or newly created, and a null object becomes Null, not Object.
void setObject(NPVariant* dst, NPObject* object) {
  if (!object) {
    dst->type = NPVariantType_Null;
    dst->value.objectValue = nullptr;
    return;
  }
  dst->type = NPVariantType_Object;
  dst->value.objectValue = object;
}

std::string urlScheme(const std::string& url) {
  const auto colon = url.find(':');
  return colon == std::string::npos ? std::string() : url.substr(0, colon);
}

// One builder per kind of value, found by the kind's name.
using Builder = std::function<void(NpapiBrowserHost&, NPVariant*, const variant&)>;

}  // namespace

// Reads only the first entry of a proxy reply. For example, "PROXY h:3128; DIRECT" with a URL
// starting "http:" gives type "http", hostname "h" and port "3128". Returns false for DIRECT, for
// an empty reply, or for a type with no address, and settings is left untouched in those cases
// because it is cleared only afterwards.
bool parseProxyReply(const std::string& reply, const std::string& url,
                     std::map<std::string, std::string>& settings) {
  std::vector<std::string> parts;
  boost::split(parts, reply, boost::is_any_of(" ;"), boost::token_compress_on);
  // Separators at either end leave empty parts behind.
  parts.erase(std::remove(parts.begin(), parts.end(), std::string()), parts.end());
  if (parts.empty() || parts[0] == "DIRECT" || parts.size() < 2) return false;

  std::vector<std::string> address;
  // Splits on colons with repeats merged. "h" alone gives an empty port, and "h::80" gives port
  // "80".
  boost::split(address, parts[1], boost::is_any_of(":"), boost::token_compress_on);
  settings.clear();
  const std::string& type = parts[0];
  if (type == "PROXY") {
    // A PROXY entry takes its type from the scheme of the URL being fetched; a URL with no colon
    // gives an empty type.
    settings["type"] = urlScheme(url);
  } else if (type == "SOCKS" || type == "SOCKS5") {
    settings["type"] = "socks";
  } else {
    // Any other keyword is copied as it stands, so "HTTPS h:443" gives type "HTTPS".
    settings["type"] = type;
  }
  settings["hostname"] = address.empty() ? std::string() : address[0];
  settings["port"] = address.size() > 1 ? address[1] : std::string();
  return true;
}

// The zeroed table makes every instance call return its npn fallback until setBrowserFuncs runs.
NpapiBrowserHost::NpapiBrowserHost(NpapiPluginModule* module, NPP npp)
    : module_(module), npp_(npp) {
  if (!module_) throw std::invalid_argument("A browser host needs its module");
  std::memset(&funcs_, 0, sizeof(funcs_));
}

NpapiBrowserHost::~NpapiBrowserHost() {
  // Proxies the host alone still holds give their references back here;
  // any held elsewhere can no longer reach the host.
  for (NPObjectAPIPtr* proxy : {&window_, &element_, &document_}) {
    // A use count of 1 means no one else holds the proxy. Its reference goes back through the
    // module's calls, and proxies held elsewhere are only let go of.
    if (*proxy && proxy->use_count() == 1) (*proxy)->releaseWith(*module_);
    proxy->reset();
  }
  NPObject* object = nullptr;
  while (deferred_.try_pop(object)) module_->ReleaseObject(object);
}

// The entry is also stored atomically so that _scheduleAsyncCall on other threads can read it
// without a lock.
void NpapiBrowserHost::setBrowserFuncs(const NPNetscapeFuncs* table) {
  copyNPBrowserFuncs(&funcs_, table, npp_);
  async_call_.store(funcs_.pluginthreadasynccall);

  NPObject* window = nullptr;
  NPObject* element = nullptr;
  // Each successful GetValue hands over a retained reference; on failure the pointer stays null.
  GetValue(NPNVWindowNPObject, &window);
  GetValue(NPNVPluginElementNPObject, &element);
  const NpapiBrowserHostPtr self = shared_host();
  if (window) {
    window_ = std::make_shared<NPObjectAPI>(window, self);
    // The proxy keeps its own reference, so the one from GetValue is dropped here. The same holds
    // for the element below.
    ReleaseObject(window);
  }
  if (element) {
    element_ = std::make_shared<NPObjectAPI>(element, self);
    ReleaseObject(element);
  }
  if (window_) {
    try {
      // Reading the property goes through the browser, and the result is wrapped in a proxy by
      // getVariant. If the result is not a proxy, the cast leaves document_ empty.
      const JSObjectPtr document = window_->GetProperty("document").convert_cast<JSObjectPtr>();
      document_ = std::dynamic_pointer_cast<NPObjectAPI>(document);
    } catch (const std::exception&) {
      // A page without a document: the accessor says so.
    }
  }
}

// The page objects are set only by setBrowserFuncs and cleared by shutdown, so these accessors
// throw before the first and after the second.
DOM::DocumentPtr NpapiBrowserHost::getDOMDocument() {
  if (!document_) throw std::runtime_error("Cannot find HTML document");
  return _createDocument(document_);
}

DOM::WindowPtr NpapiBrowserHost::getDOMWindow() {
  if (!window_) throw std::runtime_error("Cannot find HTML window");
  return _createWindow(window_);
}

DOM::ElementPtr NpapiBrowserHost::getDOMElement() {
  if (!element_) throw std::runtime_error("Cannot find HTML element");
  return _createElement(element_);
}

void NpapiBrowserHost::Navigate(const std::string& url, const std::string& target) {
  // Enabling popups around the request lets the browser open a new window for the target. The pop
  // restores the earlier state, and any error from GetURL is ignored.
  PushPopupsEnabledState(true);
  GetURL(url.c_str(), target.c_str());
  PopPopupsEnabledState();
}

void NpapiBrowserHost::evaluateJavaScript(const std::string& script) {
  NPString text;
  // The text points into script without a copy, which is enough for one synchronous call.
  text.UTF8Characters = script.c_str();
  text.UTF8Length = static_cast<uint32_t>(script.size());
  if (!window_) throw std::runtime_error("Cannot find HTML window");
  NPVariant result;
  // The result starts as void so that it holds no stray pointer before the browser fills it.
  setVoid(&result);
  if (!Evaluate(window_->getNPObject(), &text, &result)) {
    throw script_error("Error executing JavaScript code");
  }
  // This frees whatever string or object reference the script's value produced.
  ReleaseVariantValue(&result);
}

void NpapiBrowserHost::shutdown() {
  // The table is zeroed first, so anything that runs during the base shutdown or later gets
  // fallbacks instead of calling the browser.
  std::memset(&funcs_, 0, sizeof(funcs_));
  // Without this, _scheduleAsyncCall could still reach the browser's entry after the table is
  // cleared.
  async_call_.store(nullptr);
  BrowserHost::shutdown();
  window_.reset();
  element_.reset();
  document_.reset();
}

void NpapiBrowserHost::DoDeferredRelease() {
  NPObject* object = nullptr;
  while (deferred_.try_pop(object)) ReleaseObject(object);
  // Wrappers whose weak reference has expired are dropped from the cache here as well.
  for (auto it = wrapper_cache_.begin(); it != wrapper_cache_.end();) {
    it = it->second.expired() ? wrapper_cache_.erase(it) : std::next(it);
  }
}

// A null object is ignored. On the main thread the queue drains at once; elsewhere the object
// waits for the next drain.
void NpapiBrowserHost::deferred_release(NPObject* object) {
  if (!object) return;
  deferred_.push(object);
  if (isMainThread()) DoDeferredRelease();
}

bool NpapiBrowserHost::DetectProxySettings(std::map<std::string, std::string>& settings,
                                           const std::string& url) {
  char* value = nullptr;
  uint32_t length = 0;
  const NPError error = GetValueForURL(NPNURLVProxy, url.c_str(), &value, &length);
  // The browser has no URL value service, so the base host's own detection is used.
  if (error == NPERR_INCOMPATIBLE_VERSION_ERROR) {
    return BrowserHost::DetectProxySettings(settings, url);
  }
  if (error != NPERR_NO_ERROR) return false;
  // The reply is copied by length, since the browser's buffer need not end in a nul.
  const std::string reply = value ? std::string(value, length) : std::string();
  // The buffer came from the browser and is handed back whether or not it was read.
  MemFree(value);
  return parseProxyReply(reply, url, settings);
}

// Returns false only after shutdown. The entry is loaded once, so a shutdown that clears it
// between the check and the call cannot lead to a call through null.
bool NpapiBrowserHost::_scheduleAsyncCall(void (*function)(void*), void* data) const {
  if (isShutDown()) return false;
  const NPN_PluginThreadAsyncCallProcPtr entry = async_call_.load();
  if (entry) entry(npp_, function, data);
  return true;
}

// The stream pointer is the notify data, which lets the browser's notifications reach this stream.
// The stream is marked created only when the request was accepted; on any error the result is
// null.
BrowserStreamPtr NpapiBrowserHost::_createStream(const BrowserStreamRequest& request) const {
  auto stream = std::make_shared<NpapiStream>(request);
  NPError error;
  if (request.method == "GET") {
    error = GetURLNotify(request.uri.c_str(), nullptr, stream.get());
  } else {
    std::string buffer;
    if (!request.postheaders.empty()) {
      // The caller's headers are used as given, followed by a blank line and the body.
      buffer = request.postheaders + "\n\n" + request.postdata;
    } else {
      // With no headers, form headers are built. For postdata "a=1" the buffer is "Content-type:
      // application/x-www-form-urlencoded\nContent-Length: 3\n\na=1".
      buffer = "Content-type: application/x-www-form-urlencoded\nContent-Length: " +
               std::to_string(request.postdata.size()) + "\n\n" + request.postdata;
    }
    error = PostURLNotify(request.uri.c_str(), nullptr, static_cast<uint32_t>(buffer.size()),
                          buffer.c_str(), false, stream.get());
  }
  if (error != NPERR_NO_ERROR) return nullptr;
  stream->setCreated();
  return stream;
}

// The browser is asked for nothing here; the stream is marked created at once.
BrowserStreamPtr NpapiBrowserHost::_createUnsolicitedStream(
    const BrowserStreamRequest& request) const {
  auto stream = std::make_shared<NpapiStream>(request);
  stream->setCreated();
  return stream;
}

// ---- conversions

variant NpapiBrowserHost::getVariant(const NPVariant* value) {
  // A null pointer gives an empty variant, the same as Void, whereas Null gives the null value.
  if (!value) return variant();
  switch (value->type) {
    case NPVariantType_Null:
      return variant(variant_detail::null());
    case NPVariantType_Bool:
      return variant(static_cast<bool>(value->value.boolValue));
    case NPVariantType_Int32:
      return variant(static_cast<int>(value->value.intValue));
    case NPVariantType_Double:
      return variant(value->value.doubleValue);
    case NPVariantType_String: {
      // The string is copied by its length, since an NPString need not end in a nul. Null
      // characters give an empty string.
      const NPString& text = value->value.stringValue;
      return variant(text.UTF8Characters ? std::string(text.UTF8Characters, text.UTF8Length)
                                         : std::string());
    }
    case NPVariantType_Object: {
      // An Object variant holding a null pointer is read as null.
      if (!value->value.objectValue) return variant(variant_detail::null());
      // The proxy takes its own reference, so the caller still owns and releases the one inside
      // value.
      const JSObjectPtr proxy = std::make_shared<NPObjectAPI>(value->value.objectValue, shared_host());
      return variant(proxy);
    }
    case NPVariantType_Void:
    default:
      return variant();
  }
}

// The buffer comes from browser memory so that the browser can free it along with the variant. For
// "abc", 4 bytes are allocated, the nul is copied too, and UTF8Length is 3.
void NpapiBrowserHost::setStringVariant(NPVariant* dst, const std::string& text) {
  auto* buffer = static_cast<NPUTF8*>(MemAlloc(static_cast<uint32_t>(text.size() + 1)));
  if (!buffer) {
    // Without browser memory there is no string to hand over.
    setVoid(dst);
    return;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  dst->type = NPVariantType_String;
  dst->value.stringValue.UTF8Characters = buffer;
  dst->value.stringValue.UTF8Length = static_cast<uint32_t>(text.size());
}

// The array is made by the page's window, and each element is pushed through Invoke, which
// converts nested lists and maps by recursion. Throws when there is no window; returns null when
// the array is not a proxy, which becomes Null.
NPObject* NpapiBrowserHost::makeArray(const VariantList& list) {
  const JSObjectPtr array = getDOMWindow()->createArray();
  const auto proxy = std::dynamic_pointer_cast<NPObjectAPI>(array);
  if (!proxy) return nullptr;
  for (const variant& element : list) proxy->Invoke("push", VariantList{element});
  // The extra reference outlives the proxy, which gives its own reference back when it goes.
  return RetainObject(proxy->getNPObject());
}

NPObject* NpapiBrowserHost::makeMap(const VariantMap& map) {
  const JSObjectPtr object = getDOMWindow()->createMap();
  const auto proxy = std::dynamic_pointer_cast<NPObjectAPI>(object);
  if (!proxy) return nullptr;
  // Each value is converted by SetProperty, so nested maps and lists are built by recursion.
  for (const auto& entry : map) proxy->SetProperty(entry.first, entry.second);
  return RetainObject(proxy->getNPObject());
}

NPObject* NpapiBrowserHost::objectFor(const JSAPIPtr& api, bool autoRelease) {
  // A proxy already names a page object, so the object is passed back with one more reference
  // instead of being wrapped.
  if (const auto proxy = std::dynamic_pointer_cast<NPObjectAPI>(api)) {
    return RetainObject(proxy->getNPObject());
  }
  return getJSAPIWrapper(api, autoRelease);
}

void NpapiBrowserHost::getNPVariant(NPVariant* dst, const variant& value) {
  if (!dst) return;
  // Made once; the table never changes afterwards.
  static const std::map<std::string_view, Builder> builders = [] {
    std::map<std::string_view, Builder> table;
    const Builder as_int = [](NpapiBrowserHost&, NPVariant* d, const variant& v) {
      d->type = NPVariantType_Int32;
      d->value.intValue = v.convert_cast<int>();
    };
    const Builder as_text = [](NpapiBrowserHost& h, NPVariant* d, const variant& v) {
      h.setStringVariant(d, v.convert_cast<std::string>());
    };
    const Builder as_double = [](NpapiBrowserHost&, NPVariant* d, const variant& v) {
      d->type = NPVariantType_Double;
      d->value.doubleValue = v.convert_cast<double>();
    };
    table[type_name<bool>()] = [](NpapiBrowserHost&, NPVariant* d, const variant& v) {
      d->type = NPVariantType_Bool;
      // cast, not convert_cast, is used: the variant holds exactly a bool.
      d->value.boolValue = v.cast<bool>();
    };
    for (std::string_view name : {type_name<char>(), type_name<unsigned char>(),
                                  type_name<short>(), type_name<unsigned short>(),
                                  type_name<int>()}) {
      // These types fit in an int32 and go as Int32.
      table[name] = as_int;
    }
    // A long is 64 bits here: beyond int32 it goes as text, like long long.
    table[type_name<long>()] = [as_int, as_text](NpapiBrowserHost& h, NPVariant* d,
                                                 const variant& v) {
      // For example, -5 goes as Int32 5-style integer -5, while 3000000000 goes as the string
      // "3000000000".
      const long number = v.cast<long>();
      if (number >= INT32_MIN && number <= INT32_MAX) {
        as_int(h, d, v);
      } else {
        as_text(h, d, v);
      }
    };
    // Every value of these types goes as text, small ones included: an unsigned int 7 becomes "7".
    for (std::string_view name : {type_name<unsigned int>(), type_name<unsigned long>(),
                                  type_name<long long>(), type_name<unsigned long long>(),
                                  type_name<std::string>(), type_name<std::wstring>()}) {
      table[name] = as_text;
    }
    table[type_name<float>()] = as_double;
    table[type_name<double>()] = as_double;
    table[type_name<variant_detail::null>()] = [](NpapiBrowserHost&, NPVariant* d,
                                                  const variant&) { setObject(d, nullptr); };
    const Builder as_void = [](NpapiBrowserHost&, NPVariant* d, const variant&) { setVoid(d); };
    // An empty variant and void both become Void.
    table[type_name<variant_detail::empty>()] = as_void;
    table[type_name<void>()] = as_void;
    table[type_name<VariantList>()] = [](NpapiBrowserHost& h, NPVariant* d, const variant& v) {
      setObject(d, h.makeArray(v.cast<VariantList>()));
    };
    table[type_name<VariantMap>()] = [](NpapiBrowserHost& h, NPVariant* d, const variant& v) {
      setObject(d, h.makeMap(v.cast<VariantMap>()));
    };
    table[type_name<JSObjectPtr>()] = [](NpapiBrowserHost& h, NPVariant* d, const variant& v) {
      const JSObjectPtr object = v.cast<JSObjectPtr>();
      // A null pointer becomes Null. A page proxy passes back its own object, and any other object
      // gets a new wrapper that releases itself automatically.
      if (!object) return setObject(d, nullptr);
      if (const auto proxy = std::dynamic_pointer_cast<NPObjectAPI>(object)) {
        return setObject(d, h.RetainObject(proxy->getNPObject()));
      }
      setObject(d, NPJavascriptObject::NewObject(h.shared_host(), object, true));
    };
    table[type_name<JSAPIPtr>()] = [](NpapiBrowserHost& h, NPVariant* d, const variant& v) {
      const JSAPIPtr api = v.cast<JSAPIPtr>();
      // A strong pointer goes through objectFor with autoRelease true; the weak one below uses
      // false.
      setObject(d, api ? h.objectFor(api, true) : nullptr);
    };
    table[type_name<JSAPIWeakPtr>()] = [](NpapiBrowserHost& h, NPVariant* d,
                                          const variant& v) {
      const JSAPIPtr api = v.cast<JSAPIWeakPtr>().lock();
      setObject(d, api ? h.objectFor(api, false) : nullptr);
    };
    return table;
  }();

  const auto builder = builders.find(value.get_type());
  if (builder == builders.end()) {
    // A kind the page has no form for: never leave the browser an
    // uninitialised value.
    setVoid(dst);
    return;
  }
  // The value is set to void before the builder runs, so a builder that stops early still leaves a
  // defined value.
  setVoid(dst);
  builder->second(*this, dst, value);
}

// The cache is keyed by the object's address and holds weak references. A live entry is retained
// so that the caller gets its own reference, and an expired entry is erased and replaced. An
// object that has already gone still gets a new wrapper, but it is not cached.
NPObject* NpapiBrowserHost::getJSAPIWrapper(const JSAPIWeakPtr& api, bool autoRelease) {
  const JSAPIPtr object = api.lock();
  if (!object) return NPJavascriptObject::NewObject(shared_host(), api, autoRelease);
  const void* key = object.get();
  const auto cached = wrapper_cache_.find(key);
  if (cached != wrapper_cache_.end()) {
    if (const auto reference = cached->second.lock()) {
      return RetainObject(reference->getPtr());
    }
    wrapper_cache_.erase(cached);
  }
  NPObject* wrapper = NPJavascriptObject::NewObject(shared_host(), api, autoRelease);
  if (wrapper) {
    // The cast relies on NewObject returning an NPJavascriptObject; a null wrapper is not cached.
    wrapper_cache_[key] = static_cast<NPJavascriptObject*>(wrapper)->getWeakReference();
  }
  return wrapper;
}

std::string NpapiBrowserHost::UserAgent() {
  const char* text = UserAgentText();
  return text ? std::string(text) : std::string();
}
bool NpapiBrowserHost::isChrome() { return UserAgent().find("Chrome") != std::string::npos; }
bool NpapiBrowserHost::isFirefox() { return UserAgent().find("Firefox") != std::string::npos; }
bool NpapiBrowserHost::isSafari() {
  // Chrome user agents also contain "Safari", so they are excluded here.
  return UserAgent().find("Safari") != std::string::npos && !isChrome();
}

// ---- services through the module's table

void* NpapiBrowserHost::MemAlloc(uint32_t size) const { return module_->MemAlloc(size); }
// These go through the module, not funcs_, so zeroing funcs_ in shutdown does not reach them.
void NpapiBrowserHost::MemFree(void* ptr) const { module_->MemFree(ptr); }
uint32_t NpapiBrowserHost::MemFlush(uint32_t size) const { return module_->MemFlush(size); }
NPIdentifier NpapiBrowserHost::GetStringIdentifier(const NPUTF8* name) const {
  return module_->GetStringIdentifier(name);
}
void NpapiBrowserHost::GetStringIdentifiers(const NPUTF8** names, int32_t count,
                                            NPIdentifier* ids) const {
  module_->GetStringIdentifiers(names, count, ids);
}
NPIdentifier NpapiBrowserHost::GetIntIdentifier(int32_t intid) const {
  return module_->GetIntIdentifier(intid);
}
bool NpapiBrowserHost::IdentifierIsString(NPIdentifier identifier) const {
  return module_->IdentifierIsString(identifier);
}
NPUTF8* NpapiBrowserHost::UTF8FromIdentifier(NPIdentifier identifier) const {
  return module_->UTF8FromIdentifier(identifier);
}
std::string NpapiBrowserHost::StringFromIdentifier(NPIdentifier identifier) const {
  return module_->StringFromIdentifier(identifier);
}
int32_t NpapiBrowserHost::IntFromIdentifier(NPIdentifier identifier) const {
  return module_->IntFromIdentifier(identifier);
}
NPObject* NpapiBrowserHost::RetainObject(NPObject* object) const {
  return module_->RetainObject(object);
}
void NpapiBrowserHost::ReleaseObject(NPObject* object) const { module_->ReleaseObject(object); }
void NpapiBrowserHost::ReleaseVariantValue(NPVariant* variant) const {
  module_->ReleaseVariantValue(variant);
}

// ---- services through the instance's own table

NPObject* NpapiBrowserHost::CreateObject(NPClass* aClass) const {
  // From here on every call uses funcs_ with this instance's npp_, so each returns its npn
  // fallback before setBrowserFuncs and after shutdown.
  return npn::createobject(funcs_, npp_, aClass);
}
bool NpapiBrowserHost::Invoke(NPObject* obj, NPIdentifier name, const NPVariant* args,
                              uint32_t count, NPVariant* result) const {
  return npn::invoke(funcs_, npp_, obj, name, args, count, result);
}
bool NpapiBrowserHost::InvokeDefault(NPObject* obj, const NPVariant* args, uint32_t count,
                                     NPVariant* result) const {
  return npn::invokeDefault(funcs_, npp_, obj, args, count, result);
}
bool NpapiBrowserHost::Evaluate(NPObject* obj, NPString* script, NPVariant* result) const {
  return npn::evaluate(funcs_, npp_, obj, script, result);
}
bool NpapiBrowserHost::GetProperty(NPObject* obj, NPIdentifier name, NPVariant* result) const {
  return npn::getproperty(funcs_, npp_, obj, name, result);
}
bool NpapiBrowserHost::SetProperty(NPObject* obj, NPIdentifier name,
                                   const NPVariant* value) const {
  return npn::setproperty(funcs_, npp_, obj, name, value);
}
bool NpapiBrowserHost::RemoveProperty(NPObject* obj, NPIdentifier name) const {
  return npn::removeproperty(funcs_, npp_, obj, name);
}
bool NpapiBrowserHost::HasProperty(NPObject* obj, NPIdentifier name) const {
  return npn::hasproperty(funcs_, npp_, obj, name);
}
bool NpapiBrowserHost::HasMethod(NPObject* obj, NPIdentifier name) const {
  return npn::hasmethod(funcs_, npp_, obj, name);
}
bool NpapiBrowserHost::Enumerate(NPObject* obj, NPIdentifier** ids, uint32_t* count) const {
  return npn::enumerate(funcs_, npp_, obj, ids, count);
}
bool NpapiBrowserHost::Construct(NPObject* obj, const NPVariant* args, uint32_t count,
                                 NPVariant* result) const {
  return npn::construct(funcs_, npp_, obj, args, count, result);
}
void NpapiBrowserHost::SetException(NPObject* obj, const NPUTF8* message) const {
  // The browser's exception call takes no instance, so npp_ is not passed.
  npn::setexception(funcs_, obj, message);
}
NPError NpapiBrowserHost::GetValue(NPNVariable variable, void* value) const {
  return npn::getvalue(funcs_, npp_, variable, value);
}
NPError NpapiBrowserHost::SetValue(NPPVariable variable, void* value) const {
  return npn::setvalue(funcs_, npp_, variable, value);
}
const char* NpapiBrowserHost::UserAgentText() const { return npn::uagent(funcs_, npp_); }
NPError NpapiBrowserHost::GetURL(const char* url, const char* target) const {
  return npn::geturl(funcs_, npp_, url, target);
}
NPError NpapiBrowserHost::GetURLNotify(const char* url, const char* target,
                                       void* notifyData) const {
  return npn::geturlnotify(funcs_, npp_, url, target, notifyData);
}
NPError NpapiBrowserHost::PostURL(const char* url, const char* target, uint32_t len,
                                  const char* buf, NPBool file) const {
  return npn::posturl(funcs_, npp_, url, target, len, buf, file);
}
NPError NpapiBrowserHost::PostURLNotify(const char* url, const char* target, uint32_t len,
                                        const char* buf, NPBool file, void* notifyData) const {
  return npn::posturlnotify(funcs_, npp_, url, target, len, buf, file, notifyData);
}
NPError NpapiBrowserHost::NewStream(NPMIMEType type, const char* target,
                                    NPStream** stream) const {
  return npn::newstream(funcs_, npp_, type, target, stream);
}
NPError NpapiBrowserHost::DestroyStream(NPStream* stream, NPReason reason) const {
  return npn::destroystream(funcs_, npp_, stream, reason);
}
NPError NpapiBrowserHost::RequestRead(NPStream* stream, NPByteRange* ranges) const {
  // Read requests name only the stream, not the instance.
  return npn::requestread(funcs_, stream, ranges);
}
int32_t NpapiBrowserHost::Write(NPStream* stream, int32_t len, void* buffer) const {
  return npn::write(funcs_, npp_, stream, len, buffer);
}
NPError NpapiBrowserHost::GetValueForURL(NPNURLVariable variable, const char* url, char** value,
                                         uint32_t* len) const {
  return npn::getvalueforurl(funcs_, npp_, variable, url, value, len);
}
NPError NpapiBrowserHost::SetValueForURL(NPNURLVariable variable, const char* url,
                                         const char* value, uint32_t len) const {
  return npn::setvalueforurl(funcs_, npp_, variable, url, value, len);
}
NPError NpapiBrowserHost::GetAuthenticationInfo(const char* protocol, const char* host,
                                                int32_t port, const char* scheme,
                                                const char* realm, char** username,
                                                uint32_t* ulen, char** password,
                                                uint32_t* plen) const {
  return npn::getauthenticationinfo(funcs_, npp_, protocol, host, port, scheme, realm, username,
                                    ulen, password, plen);
}
void NpapiBrowserHost::Status(const char* message) const { npn::status(funcs_, npp_, message); }
void NpapiBrowserHost::InvalidateRect(NPRect* rect) const {
  npn::invalidaterect(funcs_, npp_, rect);
}
void NpapiBrowserHost::InvalidateRegion(NPRegion region) const {
  npn::invalidateregion(funcs_, npp_, region);
}
void NpapiBrowserHost::ForceRedraw() const { npn::forceredraw(funcs_, npp_); }
void NpapiBrowserHost::PushPopupsEnabledState(NPBool enabled) const {
  npn::pushpopupsenabledstate(funcs_, npp_, enabled);
}
void NpapiBrowserHost::PopPopupsEnabledState() const {
  npn::poppopupsenabledstate(funcs_, npp_);
}
uint32_t NpapiBrowserHost::ScheduleTimer(uint32_t interval, NPBool repeat,
                                         void (*timerFunc)(NPP npp, uint32_t timerID)) const {
  return npn::scheduletimer(funcs_, npp_, interval, repeat, timerFunc);
}
void NpapiBrowserHost::UnscheduleTimer(uint32_t timerID) const {
  npn::unscheduletimer(funcs_, npp_, timerID);
}

}  // namespace FB::Npapi
