/*
 * Implements the browser-facing class callbacks for our scriptable objects. Each callback casts
 * the browser's NPObject back to this type, runs its work inside guarded, and translates between
 * the browser's identifiers and variants and the scriptable object's string names and variants
 * through the browser host. The object holds only weak links to its scriptable object and host, so
 * either may go first; after that, callbacks fail quietly. Three built-in function members are
 * made once per object and point back through a shared reference the object owns. Script errors
 * are raised on the page and also kept in one module-wide slot for getLastException.
 */
#include "NpapiCore/NPJavascriptObject.h"

#include <cstring>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include "NpapiCore/NPObjectAPI.h"
#include "ScriptingCore/script_error.h"

namespace FB::Npapi {

namespace {

// The last script error any page face reported, for "getLastException".
// Written on the browser's main thread; the mutex keeps a reader on
// another thread (a test, a worker) from seeing half a value.
std::mutex last_exception_mutex;
// A function-local static, so the slot is built on first use rather than at load time in an
// unknown order relative to other statics.
variant& lastExceptionSlot() {
  static variant message;
  return message;
}

// What the page learns of a failure we did not expect.
constexpr const char* kUnexpectedError = "An unexpected error occurred in the plug-in";

const char* const kAddEventListener = "addEventListener";
const char* const kRemoveEventListener = "removeEventListener";
const char* const kGetLastException = "getLastException";

// Each comparison is against a std::string, so it compares content, not pointers.
bool isBuiltIn(const std::string& name) {
  return name == kAddEventListener || name == kRemoveEventListener || name == kGetLastException;
}

// Gives the browser a void result up front, so a callback that fails still leaves a defined value;
// objectValue is cleared too, so no stale pointer shows.
void setVoid(NPVariant* value) {
  if (value) {
    value->type = NPVariantType_Void;
    value->value.objectValue = nullptr;
  }
}

// Does no type check: it relies on objects of our class being made by Allocate, which creates an
// NPJavascriptObject.
NPJavascriptObject* fromNPObject(NPObject* object) {
  return static_cast<NPJavascriptObject*>(object);
}

// The page's type and listener, checked and converted.
std::pair<std::string, JSObjectPtr> listenerArguments(const VariantList& arguments) {
  // Two or three arguments; a third is accepted but never read. The type gets "on" in front, e.g.
  // "click" becomes "onclick", and that is the name the scriptable object registers and
  // unregisters under.
  if (arguments.size() < 2 || arguments.size() > 3) throw invalid_arguments();
  try {
    return {"on" + arguments[0].convert_cast<std::string>(),
            arguments[1].convert_cast<JSObjectPtr>()};
  } catch (const std::bad_cast& e) {
    // The caller sees an argument error rather than a cast failure, and the cast's message is
    // kept.
    throw invalid_arguments(e.what());
  }
}

}  // namespace

// The browser reaches every callback through the object's _class pointer; isNPJavaScriptObject
// compares against this same address to recognise our objects.
NPClass NPJavascriptObject::NPJavascriptObjectClass = {
    NP_CLASS_STRUCT_VERSION_CTOR,     &NPJavascriptObject::Allocate,
    &NPJavascriptObject::Deallocate,  &NPJavascriptObject::Invalidate,
    &NPJavascriptObject::HasMethod,   &NPJavascriptObject::Invoke,
    &NPJavascriptObject::InvokeDefault, &NPJavascriptObject::HasProperty,
    &NPJavascriptObject::GetProperty, &NPJavascriptObject::SetProperty,
    &NPJavascriptObject::RemoveProperty, &NPJavascriptObject::Enumeration,
    &NPJavascriptObject::Construct};

// shareable_ must exist before the three built-ins take weak references to it, which holds because
// it is declared before them in the class.
NPJavascriptObject::NPJavascriptObject(NPP)
    : shareable_(std::make_shared<NPJavascriptObjectRef>(this)),
      add_listener_(std::make_shared<NPO_addEventListener>(shareable_)),
      remove_listener_(std::make_shared<NPO_removeEventListener>(shareable_)),
      last_exception_(std::make_shared<NPO_getLastException>(shareable_)) {
  _class = &NPJavascriptObjectClass;
  // Starts at zero; the count is managed by the browser once it has the object.
  referenceCount = 0;
}

NPJavascriptObject::~NPJavascriptObject() = default;

// The browser allocates through our class, then api and host are attached. With autoRelease, the
// host is asked to keep the scriptable object alive while this page face exists, and Deallocate
// undoes that. A null host or a failed allocation gives null.
NPObject* NPJavascriptObject::NewObject(const NpapiBrowserHostPtr& host, const JSAPIWeakPtr& api,
                                        bool autoRelease) {
  if (!host) return nullptr;
  NPObject* object = host->CreateObject(&NPJavascriptObjectClass);
  if (!object) return nullptr;
  NPJavascriptObject* self = fromNPObject(object);
  self->api_ = api;
  self->host_ = host;
  self->auto_release_ = autoRelease;
  if (autoRelease) {
    // Retains only a scriptable object that is still alive. If it has already gone, nothing is
    // retained, and Deallocate's release is likewise skipped because its lock fails.
    if (const JSAPIPtr alive = api.lock()) host->retainJSAPIPtr(alive);
  }
  return object;
}

bool NPJavascriptObject::isNPJavaScriptObject(const NPObject* object) {
  return object && object->_class == &NPJavascriptObjectClass;
}

JSAPIPtr NPJavascriptObject::getAPI() const {
  JSAPIPtr api = api_.lock();
  if (!api) throw std::bad_cast();
  return api;
}

// Not const because losing the host clears valid_, so later callbacks stop at isValid before doing
// any work.
NpapiBrowserHostPtr NPJavascriptObject::getHost() {
  NpapiBrowserHostPtr host = host_.lock();
  if (!host) {
    valid_ = false;
    throw std::bad_cast();
  }
  return host;
}

// All three must hold: not invalidated by the browser, scriptable object alive, and host alive.
bool NPJavascriptObject::isValid() const {
  return valid_ && !api_.expired() && !host_.expired();
}

variant NPJavascriptObject::lastException() {
  std::lock_guard<std::mutex> lock(last_exception_mutex);
  return lastExceptionSlot();
}

// Overwrites the previous message, so only the latest one from any page face survives.
void NPJavascriptObject::storeException(const std::string& message) {
  std::lock_guard<std::mutex> lock(last_exception_mutex);
  lastExceptionSlot() = variant(message);
}

// For an integer identifier, index gets its number and the name is its decimal text, e.g. 3 gives
// "3"; for a string, index is left untouched. Throws bad_cast through getHost if the host has
// gone.
std::string NPJavascriptObject::nameOf(NPIdentifier id, bool* is_int, int* index) {
  const NpapiBrowserHostPtr host = getHost();
  if (host->IdentifierIsString(id)) {
    *is_int = false;
    return host->StringFromIdentifier(id);
  }
  *is_int = true;
  *index = host->IntFromIdentifier(id);
  return std::to_string(*index);
}

// self is computed before the try; a null or invalid object returns false inside it. The catch
// order matters: bad_cast means the object or host has gone and gives a silent false; script_error
// is raised on the page with its own message and stored; anything else is reported with the
// generic message.
template <class Step>
bool NPJavascriptObject::guarded(NPObject* object, Step step) {
  NPJavascriptObject* self = fromNPObject(object);
  try {
    if (!self || !self->isValid()) return false;
    step(*self);
    return true;
  } catch (const std::bad_cast&) {
    return false;
  } catch (const script_error& e) {
    // If the host has gone, the page is not told, but the message is still stored.
    if (const NpapiBrowserHostPtr host = self->host_.lock()) host->SetException(object, e.what());
    storeException(e.what());
    return false;
  } catch (...) {
    // Nothing may cross into the browser; the page still learns that the
    // call failed.
    try {
      if (const NpapiBrowserHostPtr host = self->host_.lock()) {
        host->SetException(object, kUnexpectedError);
      }
      storeException(kUnexpectedError);
    } catch (...) {
    }
    return false;
  }
}

// An allocation failure becomes a null object, which NewObject passes on as null, so no exception
// crosses into the browser.
NPObject* NPJavascriptObject::Allocate(NPP npp, NPClass*) {
  try {
    return new NPJavascriptObject(npp);
  } catch (...) {
    return nullptr;
  }
}

// Gives back the retain NewObject took, but only when both host and scriptable object still live.
// The object is then freed whatever happened.
void NPJavascriptObject::Deallocate(NPObject* object) {
  NPJavascriptObject* self = fromNPObject(object);
  try {
    if (self->auto_release_) {
      const NpapiBrowserHostPtr host = self->host_.lock();
      const JSAPIPtr api = self->api_.lock();
      if (host && api) host->releaseJSAPIPtr(api);
    }
  } catch (...) {
  }
  delete self;
}

// After this, isValid is false, so every later callback returns false without doing work. The
// scriptable object is told as well. The memory stays until Deallocate.
void NPJavascriptObject::Invalidate(NPObject* object) {
  NPJavascriptObject* self = fromNPObject(object);
  try {
    self->valid_ = false;
    if (const JSAPIPtr api = self->api_.lock()) api->invalidate();
  } catch (...) {
  }
}

// Integer names are never methods, and toString is always claimed. A member the scriptable object
// exposes as a method object is reported as a property instead (see HasProperty), so the page
// reads it as a value; other methods are answered by the scriptable object.
bool NPJavascriptObject::HasMethod(NPObject* object, NPIdentifier name) {
  bool has = false;
  const bool ok = guarded(object, [&](NPJavascriptObject& self) {
    bool is_int = false;
    int index = 0;
    const std::string member = self.nameOf(name, &is_int, &index);
    if (is_int) return;
    if (member == "toString") {
      has = true;
      return;
    }
    const JSAPIPtr api = self.getAPI();
    has = !api->HasMethodObject(member) && api->HasMethod(member);
  });
  return ok && has;
}

// Decision order: an integer index goes to the scriptable object; the three built-ins always
// exist; method objects other than toString are properties; any other name is a property only when
// it is not a method. Example: a member that is both a plain method and a property answers false
// here and true in HasMethod.
bool NPJavascriptObject::HasProperty(NPObject* object, NPIdentifier name) {
  bool has = false;
  const bool ok = guarded(object, [&](NPJavascriptObject& self) {
    bool is_int = false;
    int index = 0;
    const std::string member = self.nameOf(name, &is_int, &index);
    const JSAPIPtr api = self.getAPI();
    if (is_int) {
      has = api->HasProperty(index);
    } else if (isBuiltIn(member)) {
      has = true;
    } else if (member != "toString" && api->HasMethodObject(member)) {
      has = true;
    } else {
      // HasMethod runs its own guarded pass, so a failure there simply counts as not a method.
      has = !HasMethod(object, name) && api->HasProperty(member);
    }
  });
  return ok && has;
}

// The branch order mirrors HasProperty, and the built-in names win: a scriptable member called
// addEventListener is never reached through this path. The result is void before any work, so it
// stays void on failure.
bool NPJavascriptObject::GetProperty(NPObject* object, NPIdentifier name, NPVariant* result) {
  setVoid(result);
  return guarded(object, [&](NPJavascriptObject& self) {
    bool is_int = false;
    int index = 0;
    const std::string member = self.nameOf(name, &is_int, &index);
    const JSAPIPtr api = self.getAPI();
    variant value;
    if (is_int) {
      value = api->GetProperty(index);
    } else if (member == kAddEventListener) {
      value = JSAPIPtr(self.add_listener_);
    } else if (member == kRemoveEventListener) {
      value = JSAPIPtr(self.remove_listener_);
    } else if (member == kGetLastException) {
      value = JSAPIPtr(self.last_exception_);
    } else if (api->HasMethodObject(member)) {
      value = api->GetMethodObject(member);
    } else {
      value = api->GetProperty(member);
    }
    // Uses getHost rather than the weak pointer: if the host has gone, bad_cast makes the call
    // return false with the result still void.
    self.getHost()->getNPVariant(result, value);
  });
}

// The value is converted before the name is resolved. A method object's name is read-only, and the
// script_error thrown for it is raised on the page by guarded. Built-in names get no special
// treatment here and go to the scriptable object.
bool NPJavascriptObject::SetProperty(NPObject* object, NPIdentifier name, const NPVariant* value) {
  return guarded(object, [&](NPJavascriptObject& self) {
    const NpapiBrowserHostPtr host = self.getHost();
    const variant converted = host->getVariant(value);
    bool is_int = false;
    int index = 0;
    const std::string member = self.nameOf(name, &is_int, &index);
    const JSAPIPtr api = self.getAPI();
    if (is_int) {
      api->SetProperty(index, converted);
    } else if (api->HasMethodObject(member)) {
      throw script_error("This property cannot be changed");
    } else {
      api->SetProperty(member, converted);
    }
  });
}

// Built-in names are passed on like any other name. Errors from the scriptable object surface
// through guarded.
bool NPJavascriptObject::RemoveProperty(NPObject* object, NPIdentifier name) {
  return guarded(object, [&](NPJavascriptObject& self) {
    bool is_int = false;
    int index = 0;
    const std::string member = self.nameOf(name, &is_int, &index);
    const JSAPIPtr api = self.getAPI();
    if (is_int) {
      api->RemoveProperty(index);
    } else {
      api->RemoveProperty(member);
    }
  });
}

// The list is allocated with the host's MemAlloc because the browser takes it and frees it with
// its own allocator. The three built-ins are appended, so the count is the scriptable object's
// names plus 3, e.g. 3 when it has none. A member sharing a built-in's name is listed twice.
bool NPJavascriptObject::Enumeration(NPObject* object, NPIdentifier** ids, uint32_t* count) {
  return guarded(object, [&](NPJavascriptObject& self) {
    const NpapiBrowserHostPtr host = self.getHost();
    std::vector<std::string> names;
    self.getAPI()->getMemberNames(names);
    names.push_back(kAddEventListener);
    names.push_back(kRemoveEventListener);
    names.push_back(kGetLastException);
    auto* list = static_cast<NPIdentifier*>(
        host->MemAlloc(static_cast<uint32_t>(names.size() * sizeof(NPIdentifier))));
    // Caught by guarded's catch-all, which reports the generic error on the page and returns
    // false.
    if (!list) throw std::bad_alloc();
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Names that look like integers, such as "0", still become string identifiers here.
      list[i] = host->GetStringIdentifier(names[i].c_str());
    }
    *ids = list;
    *count = static_cast<uint32_t>(names.size());
  });
}

// A null name means a default call and reaches the scriptable object as an empty method name. All
// browser arguments are converted first, so one failing conversion fails the whole call before the
// method runs.
bool NPJavascriptObject::Invoke(NPObject* object, NPIdentifier name, const NPVariant* args,
                                uint32_t argCount, NPVariant* result) {
  setVoid(result);
  return guarded(object, [&](NPJavascriptObject& self) {
    const NpapiBrowserHostPtr host = self.getHost();
    std::string method;
    if (name) {
      bool is_int = false;
      int index = 0;
      method = self.nameOf(name, &is_int, &index);
    }
    VariantList arguments;
    arguments.reserve(argCount);
    for (uint32_t i = 0; i < argCount; ++i) arguments.push_back(host->getVariant(&args[i]));
    const variant value = self.getAPI()->Invoke(method, arguments);
    host->getNPVariant(result, value);
  });
}

bool NPJavascriptObject::InvokeDefault(NPObject* object, const NPVariant* args, uint32_t argCount,
                                       NPVariant* result) {
  return Invoke(object, nullptr, args, argCount, result);
}

// Same shape as Invoke, but calls the scriptable object's Construct with the converted arguments.
bool NPJavascriptObject::Construct(NPObject* object, const NPVariant* args, uint32_t argCount,
                                   NPVariant* result) {
  setVoid(result);
  return guarded(object, [&](NPJavascriptObject& self) {
    const NpapiBrowserHostPtr host = self.getHost();
    VariantList arguments;
    arguments.reserve(argCount);
    for (uint32_t i = 0; i < argCount; ++i) arguments.push_back(host->getVariant(&args[i]));
    const variant value = self.getAPI()->Construct(arguments);
    host->getNPVariant(result, value);
  });
}

// The page may call a kept copy later, so a page face that has gone or been invalidated gives
// invalid_arguments.
variant NPJavascriptObject::NPO_addEventListener::exec(const VariantList& arguments) {
  const auto owner = owner_.lock();
  if (!owner || !owner->getPtr()->isValid()) throw invalid_arguments();
  const auto listener = listenerArguments(arguments);
  owner->getPtr()->getAPI()->registerEventMethod(listener.first, listener.second);
  return variant();
}

variant NPJavascriptObject::NPO_removeEventListener::exec(const VariantList& arguments) {
  const auto owner = owner_.lock();
  if (!owner || !owner->getPtr()->isValid()) throw invalid_arguments();
  const auto listener = listenerArguments(arguments);
  owner->getPtr()->getAPI()->unregisterEventMethod(listener.first, listener.second);
  return variant();
}

// Reads the shared slot rather than this object's owner, so it still answers after the owning page
// face has gone.
variant NPJavascriptObject::NPO_getLastException::exec(const VariantList&) {
  return NPJavascriptObject::lastException();
}

}  // namespace FB::Npapi
