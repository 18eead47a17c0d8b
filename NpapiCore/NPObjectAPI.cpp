/*
 * Wraps a page object so plug-in code can use it as a scriptable object. Each call first locks the
 * weak host, re-runs itself on the main thread through CallOnMainThread when called from
 * elsewhere, and then either goes straight to our own scriptable object (when the wrapped object
 * is one of our page faces) or converts arguments to browser variants and calls the browser.
 * Browser values made for a call are released by NPVariantArray and takeResult, even when a
 * conversion throws. The browser reference taken at construction is given back by the destructor
 * through the host's deferred release, or by releaseWith through the module.
 */
#include "NpapiCore/NPObjectAPI.h"

#include <stdexcept>
#include <typeinfo>
#include <utility>

#include "NpapiCore/NPJavascriptObject.h"
#include "ScriptingCore/script_error.h"

namespace FB::Npapi {

namespace {

// Page values made for one browser call; each is given back afterwards,
// also when a later conversion fails.
class NPVariantArray {
 public:
  // Every slot starts void, so the destructor can release all of them, including any that a
  // throwing conversion never filled.
  NPVariantArray(NpapiBrowserHost& host, std::size_t count) : host_(host), values_(count) {
    for (NPVariant& value : values_) {
      value.type = NPVariantType_Void;
      value.value.objectValue = nullptr;
    }
  }
  NPVariantArray(NpapiBrowserHost& host, const VariantList& arguments)
      : NPVariantArray(host, arguments.size()) {
    // The delegated constructor has already finished, so if a conversion throws partway, the
    // destructor still runs and releases the slots filled so far.
    for (std::size_t i = 0; i < arguments.size(); ++i) host.getNPVariant(&values_[i], arguments[i]);
  }
  NPVariantArray(const NPVariantArray&) = delete;
  NPVariantArray& operator=(const NPVariantArray&) = delete;
  ~NPVariantArray() {
    for (NPVariant& value : values_) host_.ReleaseVariantValue(&value);
  }
  // Null when there are no arguments, so the browser is not handed a pointer into an empty vector.
  NPVariant* data() { return values_.empty() ? nullptr : values_.data(); }
  NPVariant& operator[](std::size_t i) { return values_[i]; }
  uint32_t size() const { return static_cast<uint32_t>(values_.size()); }

 private:
  NpapiBrowserHost& host_;
  std::vector<NPVariant> values_;
};

// A browser result: converted, then given back.
variant takeResult(NpapiBrowserHost& host, NPVariant& result) {
  // A local guard releases the browser's value after conversion, also when getVariant throws.
  struct Release {
    NpapiBrowserHost& host;
    NPVariant& value;
    ~Release() { host.ReleaseVariantValue(&value); }
  } release{host, result};
  return host.getVariant(&result);
}

void initVoid(NPVariant& value) {
  value.type = NPVariantType_Void;
  value.value.objectValue = nullptr;
}

}  // namespace

// The host is checked only after the base classes have taken it; a null host throws. The reference
// taken on the object here is the one the destructor gives back. If the object is our own page
// face with a live scriptable object, later calls bypass the browser.
NPObjectAPI::NPObjectAPI(NPObject* object, const NpapiBrowserHostPtr& host)
    : JSObject(host), browser_(host), object_(object) {
  if (!host) throw std::invalid_argument("A page object needs a live browser host");
  if (object_) host->RetainObject(object_);
  if (object_ && NPJavascriptObject::isNPJavaScriptObject(object_)) {
    try {
      inner_ = static_cast<NPJavascriptObject*>(object_)->getAPI();
      is_own_ = true;
    } catch (const std::bad_cast&) {
      // Ours, but its scriptable object has gone: a plain page object.
    }
  }
}

NPObjectAPI::~NPObjectAPI() {
  // Nothing is released if the host has already gone.
  if (const NpapiBrowserHostPtr host = browser_.lock()) host->deferred_release(object_);
}

// Releases through the module instead of the host and clears object_.
void NPObjectAPI::releaseWith(const NpapiPluginModule& module) {
  if (object_) module.ReleaseObject(object_);
  object_ = nullptr;
}

NpapiBrowserHostPtr NPObjectAPI::getHost() const {
  NpapiBrowserHostPtr host = browser_.lock();
  if (!host) throw std::bad_cast();
  return host;
}

// Null for a plain page object. For one of ours whose scriptable object has since gone or been
// invalidated, it throws bad_cast.
JSAPIPtr NPObjectAPI::getJSAPI() const {
  if (!is_own_) return nullptr;
  JSAPIPtr inner = inner_.lock();
  if (!inner) throw std::bad_cast();
  return inner;
}

// Drops only the link to our own object and leaves is_own_ set, so own-object calls then answer
// false, void or nothing instead of reaching the browser.
void NPObjectAPI::invalidate() { inner_.reset(); }

const void* NPObjectAPI::getEventContext() const {
  const NpapiBrowserHostPtr host = browser_.lock();
  return host ? host->getContextID() : nullptr;
}

// A gone host answers false. Off the main thread, the call is re-run there through
// CallOnMainThread with self() captured, and its answer is returned.
bool NPObjectAPI::HasMethod(const std::string& name) const {
  const NpapiBrowserHostPtr host = browser_.lock();
  if (!host) return false;
  if (!host->isMainThread()) {
    return host->CallOnMainThread([self = self(), name] { return self->HasMethod(name); });
  }
  if (is_own_) {
    const JSAPIPtr inner = inner_.lock();
    return inner && inner->HasMethod(name);
  }
  return host->HasMethod(object_, host->GetStringIdentifier(name.c_str()));
}

bool NPObjectAPI::HasProperty(const std::string& name) const {
  const NpapiBrowserHostPtr host = browser_.lock();
  if (!host) return false;
  if (!host->isMainThread()) {
    return host->CallOnMainThread([self = self(), name] { return self->HasProperty(name); });
  }
  if (is_own_) {
    const JSAPIPtr inner = inner_.lock();
    return inner && inner->HasProperty(name);
  }
  return host->HasProperty(object_, host->GetStringIdentifier(name.c_str()));
}

bool NPObjectAPI::HasProperty(int index) const {
  const NpapiBrowserHostPtr host = browser_.lock();
  if (!host) return false;
  if (!host->isMainThread()) {
    return host->CallOnMainThread([self = self(), index] { return self->HasProperty(index); });
  }
  if (is_own_) {
    const JSAPIPtr inner = inner_.lock();
    return inner && inner->HasProperty(index);
  }
  return host->HasProperty(object_, host->GetIntIdentifier(index));
}

// A missing host gives void, and a dead own object gives false. A browser failure throws a
// script_error named after the property; the browser's result is released on both the failure and
// the success path.
variant NPObjectAPI::GetProperty(const std::string& name) {
  const NpapiBrowserHostPtr host = browser_.lock();
  if (!host) return variant();
  if (!host->isMainThread()) {
    return host->CallOnMainThread([self = self(), name] { return self->GetProperty(name); });
  }
  if (is_own_) {
    const JSAPIPtr inner = inner_.lock();
    if (!inner) return variant(false);
    return inner->GetProperty(name);
  }
  NPVariant result;
  // Starts void so that releasing it after a failed call is harmless.
  initVoid(result);
  if (!host->GetProperty(object_, host->GetStringIdentifier(name.c_str()), &result)) {
    host->ReleaseVariantValue(&result);
    throw script_error(name);
  }
  return takeResult(*host, result);
}

void NPObjectAPI::SetProperty(const std::string& name, const variant& value) {
  const NpapiBrowserHostPtr host = browser_.lock();
  if (!host) return;
  if (!host->isMainThread()) {
    return host->CallOnMainThread(
        [self = self(), name, value] { self->SetProperty(name, value); });
  }
  if (is_own_) {
    if (const JSAPIPtr inner = inner_.lock()) inner->SetProperty(name, value);
    return;
  }
  // Held in an NPVariantArray so the converted value is released when this returns or throws.
  NPVariantArray argument(*host, 1);
  host->getNPVariant(&argument[0], value);
  if (!host->SetProperty(object_, host->GetStringIdentifier(name.c_str()), &argument[0])) {
    throw script_error(name);
  }
}

// Own objects keep the integer index. Plain page objects, and own objects whose host has gone,
// take the string path, e.g. index 2 becomes the name "2"; without a host that path gives void.
variant NPObjectAPI::GetProperty(int index) {
  if (is_own_ && !browser_.expired()) {
    const NpapiBrowserHostPtr host = browser_.lock();
    if (host && !host->isMainThread()) {
      return host->CallOnMainThread([self = self(), index] { return self->GetProperty(index); });
    }
    const JSAPIPtr inner = inner_.lock();
    if (!inner) return variant(false);
    return inner->GetProperty(index);
  }
  return GetProperty(std::to_string(index));
}

// Same split as the integer GetProperty: own objects take the index, and the rest go through the
// decimal name.
void NPObjectAPI::SetProperty(int index, const variant& value) {
  if (is_own_ && !browser_.expired()) {
    const NpapiBrowserHostPtr host = browser_.lock();
    if (host && !host->isMainThread()) {
      return host->CallOnMainThread(
          [self = self(), index, value] { self->SetProperty(index, value); });
    }
    if (const JSAPIPtr inner = inner_.lock()) inner->SetProperty(index, value);
    return;
  }
  SetProperty(std::to_string(index), value);
}

// A browser failure throws a script_error named after the property; for own objects, a dead
// scriptable object is silently skipped.
void NPObjectAPI::RemoveProperty(const std::string& name) {
  const NpapiBrowserHostPtr host = browser_.lock();
  if (!host) return;
  if (!host->isMainThread()) {
    return host->CallOnMainThread([self = self(), name] { self->RemoveProperty(name); });
  }
  if (is_own_) {
    if (const JSAPIPtr inner = inner_.lock()) inner->RemoveProperty(name);
    return;
  }
  if (!host->RemoveProperty(object_, host->GetStringIdentifier(name.c_str()))) {
    throw script_error(name);
  }
}

void NPObjectAPI::RemoveProperty(int index) {
  if (is_own_ && !browser_.expired()) {
    const NpapiBrowserHostPtr host = browser_.lock();
    if (host && !host->isMainThread()) {
      return host->CallOnMainThread([self = self(), index] { self->RemoveProperty(index); });
    }
    if (const JSAPIPtr inner = inner_.lock()) inner->RemoveProperty(index);
    return;
  }
  RemoveProperty(std::to_string(index));
}

// An empty name calls the object itself through InvokeDefault, matching how
// NPJavascriptObject::Invoke passes a default call on. A failure throws a script_error carrying
// the name, which is empty for a default call.
variant NPObjectAPI::Invoke(const std::string& name, const VariantList& arguments) {
  const NpapiBrowserHostPtr host = browser_.lock();
  if (!host) return variant(false);
  if (!host->isMainThread()) {
    return host->CallOnMainThread(
        [self = self(), name, arguments] { return self->Invoke(name, arguments); });
  }
  if (is_own_) {
    const JSAPIPtr inner = inner_.lock();
    if (!inner) return variant(false);
    return inner->Invoke(name, arguments);
  }
  // Converted arguments live until after the call and are released when this returns or throws.
  NPVariantArray args(*host, arguments);
  NPVariant result;
  initVoid(result);
  const bool done =
      name.empty()
          ? host->InvokeDefault(object_, args.data(), args.size(), &result)
          : host->Invoke(object_, host->GetStringIdentifier(name.c_str()), args.data(),
                         args.size(), &result);
  if (!done) {
    host->ReleaseVariantValue(&result);
    throw script_error(name);
  }
  return takeResult(*host, result);
}

// Like Invoke, with "constructor" as the error text on failure.
variant NPObjectAPI::Construct(const VariantList& arguments) {
  const NpapiBrowserHostPtr host = browser_.lock();
  if (!host) return variant(false);
  if (!host->isMainThread()) {
    return host->CallOnMainThread(
        [self = self(), arguments] { return self->Construct(arguments); });
  }
  if (is_own_) {
    const JSAPIPtr inner = inner_.lock();
    if (!inner) return variant(false);
    return inner->Construct(arguments);
  }
  NPVariantArray args(*host, arguments);
  NPVariant result;
  initVoid(result);
  if (!host->Construct(object_, args.data(), args.size(), &result)) {
    host->ReleaseVariantValue(&result);
    throw script_error("constructor");
  }
  return takeResult(*host, result);
}

void NPObjectAPI::getMemberNames(std::vector<std::string>& names) const {
  const NpapiBrowserHostPtr host = browser_.lock();
  if (!host) return;
  if (!host->isMainThread()) {
    // The caller's list is copied into the main-thread call, appended to there, and copied back,
    // so the entries already in it are kept.
    names = host->CallOnMainThread([self = self(), names] {
      std::vector<std::string> all = names;
      self->getMemberNames(all);
      return all;
    });
    return;
  }
  if (is_own_) {
    if (const JSAPIPtr inner = inner_.lock()) inner->getMemberNames(names);
    return;
  }
  NPIdentifier* ids = nullptr;
  uint32_t count = 0;
  // A failed enumeration leaves names as it was. Identifiers the browser marks as integers are
  // added as decimal text.
  if (!host->Enumerate(object_, &ids, &count)) return;
  for (uint32_t i = 0; i < count; ++i) {
    if (host->IdentifierIsString(ids[i])) {
      names.push_back(host->StringFromIdentifier(ids[i]));
    } else {
      names.push_back(std::to_string(host->IntFromIdentifier(ids[i])));
    }
  }
  // The browser allocated the id array, so it is freed with the browser's allocator.
  host->MemFree(ids);
}

std::size_t NPObjectAPI::getMemberCount() const {
  const NpapiBrowserHostPtr host = browser_.lock();
  if (!host) return 0;
  if (!host->isMainThread()) {
    return host->CallOnMainThread([self = self()] { return self->getMemberCount(); });
  }
  if (is_own_) {
    const JSAPIPtr inner = inner_.lock();
    return inner ? inner->getMemberCount() : 0;
  }
  NPIdentifier* ids = nullptr;
  uint32_t count = 0;
  // Enumerates only to get the count, then frees the list.
  if (!host->Enumerate(object_, &ids, &count)) return 0;
  host->MemFree(ids);
  return count;
}

// Page handlers are called through the host's delayed-invoke delegate, a page function given
// (delay 0, handler, arguments as one page array, event name); our own objects are invoked
// directly. An invalid object or a missing delegate throws script_error.
void NPObjectAPI::callMultipleFunctions(const std::string& name, const VariantList& arguments,
                                        const std::vector<JSObjectPtr>& handlers,
                                        const std::vector<JSObjectPtr>& interfaces) {
  if (!isValid()) throw script_error("Error calling handlers");
  const NpapiBrowserHostPtr host = getHost();
  // Scheduled, not waited for: this returns at once, and the work runs later with copies of every
  // argument.
  if (!host->isMainThread()) {
    const auto me = self();
    host->ScheduleOnMainThread(me, [me, name, arguments, handlers, interfaces] {
      me->callMultipleFunctions(name, arguments, handlers, interfaces);
    });
    return;
  }
  const JSObjectPtr delegate = host->getDelayedInvokeDelegate();
  const auto call = std::dynamic_pointer_cast<NPObjectAPI>(delegate);
  if (!call) throw script_error("Error calling handlers (delegate disappeared)");

  // delay, handler, arguments (one page array), event name.
  NPVariantArray args(*host, 4);
  host->getNPVariant(&args[0], variant(0));
  host->getNPVariant(&args[2], variant(arguments));
  host->getNPVariant(&args[3], variant(name));

  // count decides how many of the four slots the delegate sees: 3 for handlers leaves out the
  // event name, 4 for interfaces includes it. For our own objects, the same choice picks between
  // calling the named method (4) and a default call (3).
  const auto deliver = [&](const JSObjectPtr& handler, uint32_t count) {
    if (!handler) return;
    const auto proxy = std::dynamic_pointer_cast<NPObjectAPI>(handler);
    if (!proxy || proxy->is_own_) {
      // One of ours: called directly, no page round trip. A failing
      // listener does not keep the event from the others.
      const JSAPIPtr inner = proxy ? proxy->inner_.lock() : JSAPIPtr(handler);
      try {
        if (inner) inner->Invoke(count == 4 ? name : std::string(), arguments);
      } catch (const script_error&) {
      }
      return;
    }
    // The previous handler's value is released before the next is written, so the slot holds one
    // reference at a time and the array's destructor frees the last one.
    host->ReleaseVariantValue(&args[1]);
    host->getNPVariant(&args[1], variant(handler));
    NPVariant result;
    initVoid(result);
    // A failing delegate call is ignored, and only a successful result needs releasing.
    if (host->InvokeDefault(call->getNPObject(), args.data(), count, &result)) {
      host->ReleaseVariantValue(&result);
    }
  };
  for (const JSObjectPtr& handler : handlers) deliver(handler, 3);
  for (const JSObjectPtr& object : interfaces) deliver(object, 4);
}

}  // namespace FB::Npapi
