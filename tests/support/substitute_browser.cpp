#include "substitute_browser.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace FB::testing {

namespace {

// The constructor claims this slot by compare-exchange and the destructor clears it, so entries
// called after a browser ends see null.
std::atomic<SubstituteBrowser*> current_browser{nullptr};

// A page script object. Its values hold what they refer to: strings in
// browser memory, objects with one reference each.
struct PageObject : NPObject {
  enum class Kind { Plain, Array, Function, Window, DelayedCall };
  Kind kind = Kind::Plain;
  // Each value owns what it refers to: a string in memalloc memory, or one reference to an object.
  // The values are released by pageDeallocate, pageSetProperty, pageRemoveProperty and
  // clearPageScripts.
  std::map<std::string, NPVariant> properties;
  // Arrays: the elements, in order.
  std::vector<NPVariant> elements;
  // Functions.
  std::string name;
  // A non-empty `result` is returned to every caller as its own string copy. `fails` makes a call
  // return false after it has been logged.
  std::string result;
  bool fails = false;
};

// A call of the delayed-call function waiting for its page timer.
struct TimerCall {
  // Holds one reference taken by delayedCall and released by runTimer.
  NPObject* function;
  std::vector<NPVariant> arguments;
  std::string method;  // empty: the function itself
};

// Also clears the object pointer, so a void result never keeps a pointer to a released object.
void setVoid(NPVariant* result) {
  if (result) {
    result->type = NPVariantType_Void;
    result->value.objectValue = nullptr;
  }
}

}  // namespace

HandedTable::HandedTable(const NPNetscapeFuncs& full, uint16_t version, uint16_t size)
    : bytes_(new unsigned char[std::max<std::size_t>(size, 4)]) {
  if (size < 4) throw std::invalid_argument("a browser table holds at least size and version");
  // Copies only the first `size` bytes of the full table, so entries beyond a smaller table are
  // absent. The size and version fields are then overwritten with the values asked for.
  std::memcpy(bytes_.get(), &full, std::min<std::size_t>(size, sizeof(full)));
  get()->size = size;
  get()->version = version;
}

// The browser's side of every entry. Each finds the current browser; with
// none (the test has ended it) each answers as a browser that refuses.
struct SubstituteBrowser::Entries {
  // Every entry passes through here. The call is counted under the entry's name, so calls(name)
  // shows whether the module used it.
  static SubstituteBrowser* browser(const char* entry) {
    SubstituteBrowser* const b = current();
    if (b) b->note(entry);
    return b;
  }

  // Memory
  static void* memalloc(uint32_t size) {
    SubstituteBrowser* b = browser("memalloc");
    if (!b) return nullptr;
    // A zero size still gets a real, distinct block that memfree will recognise.
    void* block = std::malloc(size ? size : 1);
    if (block) b->blocks_.insert(block);
    return block;
  }
  static void memfree(void* ptr) {
    SubstituteBrowser* b = browser("memfree");
    if (!b || !ptr) return;
    // A pointer this browser never handed out, or has already freed, is counted in bad_frees_ and
    // not passed to free.
    if (b->blocks_.erase(ptr) == 0) {
      ++b->bad_frees_;
      return;
    }
    std::free(ptr);
  }
  static uint32_t memflush(uint32_t) {
    browser("memflush");
    return 0;
  }

  // Identifiers
  static NPIdentifier getstringidentifier(const NPUTF8* name) {
    SubstituteBrowser* b = browser("getstringidentifier");
    if (!b || !name) return nullptr;
    // One Identifier per name, owned by the map, so the same name always gives the same pointer.
    // known_ids_ lets identifier() tell these pointers apart from foreign ones.
    auto& slot = b->string_ids_[name];
    if (!slot) {
      slot.reset(new Identifier{true, name, 0});
      b->known_ids_.insert(slot.get());
    }
    return slot.get();
  }
  static void getstringidentifiers(const NPUTF8** names, int32_t count, NPIdentifier* ids) {
    browser("getstringidentifiers");
    if (!names || !ids) return;
    // Each name goes through getstringidentifier. One call is therefore counted as
    // getstringidentifiers and once more per name as getstringidentifier.
    for (int32_t i = 0; i < count; ++i) ids[i] = getstringidentifier(names[i]);
  }
  static NPIdentifier getintidentifier(int32_t number) {
    SubstituteBrowser* b = browser("getintidentifier");
    if (!b) return nullptr;
    auto& slot = b->int_ids_[number];
    if (!slot) {
      slot.reset(new Identifier{false, std::string(), number});
      b->known_ids_.insert(slot.get());
    }
    return slot.get();
  }
  static bool identifierisstring(NPIdentifier id) {
    SubstituteBrowser* b = browser("identifierisstring");
    const Identifier* known = b ? b->identifier(id) : nullptr;
    return known && known->is_string;
  }
  static NPUTF8* utf8fromidentifier(NPIdentifier id) {
    SubstituteBrowser* b = browser("utf8fromidentifier");
    const Identifier* known = b ? b->identifier(id) : nullptr;
    if (!known || !known->is_string) return nullptr;
    // The text is copied into memalloc memory that the caller frees with memfree. For example,
    // "run" takes 4 bytes including its terminator.
    auto* text = static_cast<NPUTF8*>(memalloc(static_cast<uint32_t>(known->text.size() + 1)));
    if (text) std::memcpy(text, known->text.c_str(), known->text.size() + 1);
    return text;
  }
  static int32_t intfromidentifier(NPIdentifier id) {
    SubstituteBrowser* b = browser("intfromidentifier");
    const Identifier* known = b ? b->identifier(id) : nullptr;
    return known && !known->is_string ? known->number : 0;
  }

  // Objects
  static NPObject* createobject(NPP npp, NPClass* cls) {
    SubstituteBrowser* b = browser("createobject");
    if (!b || !cls) return nullptr;
    // A class without `allocate` gets a plain NPObject. Either way, the browser sets the class,
    // starts the count at 1 and records the object for totalReferences.
    NPObject* object = cls->allocate ? cls->allocate(npp, cls) : new NPObject;
    if (!object) return nullptr;
    object->_class = cls;
    object->referenceCount = 1;
    b->objects_.insert(object);
    return object;
  }
  static NPObject* retainobject(NPObject* object) {
    browser("retainobject");
    if (object) ++object->referenceCount;
    return object;
  }
  static void releaseobject(NPObject* object) {
    SubstituteBrowser* b = browser("releaseobject");
    // An object is deleted when its count reaches 0 even with no browser; only removing its record
    // is skipped.
    if (!object || --object->referenceCount > 0) return;
    if (b) b->objects_.erase(object);
    if (object->_class && object->_class->deallocate) {
      object->_class->deallocate(object);
    } else {
      delete object;
    }
  }
  static void releasevariantvalue(NPVariant* variant) {
    browser("releasevariantvalue");
    if (!variant) return;
    if (variant->type == NPVariantType_String) {
      // The string goes through memfree, so one that did not come from memalloc shows up as a bad
      // free.
      memfree(const_cast<NPUTF8*>(variant->value.stringValue.UTF8Characters));
    } else if (variant->type == NPVariantType_Object) {
      releaseobject(variant->value.objectValue);
    }
    // Leaves the variant void, so releasing it a second time does nothing.
    setVoid(variant);
  }

  // Script calls go to the object's class, as for any plug-in object.
  static bool invoke(NPP, NPObject* o, NPIdentifier name, const NPVariant* args, uint32_t n,
                     NPVariant* result) {
    browser("invoke");
    // Clears the result first, so a caller sees undefined whenever the class declines or has no
    // callback.
    setVoid(result);
    return o && o->_class && o->_class->invoke && o->_class->invoke(o, name, args, n, result);
  }
  static bool invokeDefault(NPP, NPObject* o, const NPVariant* args, uint32_t n,
                            NPVariant* result) {
    browser("invokeDefault");
    setVoid(result);
    return o && o->_class && o->_class->invokeDefault &&
           o->_class->invokeDefault(o, args, n, result);
  }
  // No script engine here: only the plug-in's delayed-call script is
  // understood, and installs that function on the window.
  static bool evaluate(NPP, NPObject* o, NPString* script, NPVariant* result) {
    SubstituteBrowser* b = browser("evaluate");
    setVoid(result);
    if (!b || !script) return false;
    const std::string text(script->UTF8Characters, script->UTF8Length);
    b->scripts_.push_back(text);
    const std::string prefix = "window.";
    // Every script is kept in scripts_, even one that is refused. It is accepted only when
    // evaluated on the window, starting with "window.", and containing the delayed-call
    // assignment.
    const auto assign = text.find(" = function(delay, f, args, fname)");
    if (o != b->window_ || text.compare(0, prefix.size(), prefix) != 0 ||
        assign == std::string::npos) {
      return false;
    }
    // The text between "window." and the assignment names the window property. "window.later =
    // function(delay, f, args, fname) {...}" installs a delayed-call function as `later`.
    NPObject* function = newPage(PageObject::Kind::DelayedCall);
    NPVariant value;
    value.type = NPVariantType_Object;
    value.value.objectValue = function;
    pageSetProperty(b->window_,
                    getstringidentifier(text.substr(prefix.size(), assign - prefix.size()).c_str()),
                    &value);
    // The window property has taken its own reference, so dropping the creation reference leaves
    // the window as the function's only owner.
    releaseobject(function);
    return true;
  }
  static bool getproperty(NPP, NPObject* o, NPIdentifier name, NPVariant* result) {
    browser("getproperty");
    setVoid(result);
    return o && o->_class && o->_class->getProperty && o->_class->getProperty(o, name, result);
  }
  static bool setproperty(NPP, NPObject* o, NPIdentifier name, const NPVariant* value) {
    browser("setproperty");
    return o && o->_class && o->_class->setProperty && o->_class->setProperty(o, name, value);
  }
  static bool removeproperty(NPP, NPObject* o, NPIdentifier name) {
    browser("removeproperty");
    return o && o->_class && o->_class->removeProperty && o->_class->removeProperty(o, name);
  }
  static bool hasproperty(NPP, NPObject* o, NPIdentifier name) {
    browser("hasproperty");
    return o && o->_class && o->_class->hasProperty && o->_class->hasProperty(o, name);
  }
  static bool hasmethod(NPP, NPObject* o, NPIdentifier name) {
    browser("hasmethod");
    return o && o->_class && o->_class->hasMethod && o->_class->hasMethod(o, name);
  }
  static bool enumerate(NPP, NPObject* o, NPIdentifier** ids, uint32_t* count) {
    browser("enumerate");
    // The enumerate and construct callbacks exist only in newer NPClass versions, so the struct
    // version is checked before those fields are read.
    return o && o->_class && o->_class->structVersion >= NP_CLASS_STRUCT_VERSION_ENUM &&
           o->_class->enumerate && o->_class->enumerate(o, ids, count);
  }
  static bool construct(NPP, NPObject* o, const NPVariant* args, uint32_t n, NPVariant* result) {
    browser("construct");
    setVoid(result);
    return o && o->_class && o->_class->structVersion >= NP_CLASS_STRUCT_VERSION_CTOR &&
           o->_class->construct && o->_class->construct(o, args, n, result);
  }
  static void setexception(NPObject*, const NPUTF8* message) {
    SubstituteBrowser* b = browser("setexception");
    // A null message is recorded as an empty string.
    if (b) b->last_exception_ = message ? message : "";
  }

  // Browser values
  static NPError getvalue(NPP npp, NPNVariable variable, void* value) {
    SubstituteBrowser* b = browser("getvalue");
    if (!b || !value) return NPERR_GENERIC_ERROR;
    switch (variable) {
      case NPNVWindowNPObject:
      case NPNVPluginElementNPObject: {
        // The window and element are given only to a live instance. Each comes with an extra
        // reference that the receiver must release.
        if (!b->isLive(npp)) return NPERR_INVALID_INSTANCE_ERROR;
        NPObject* object = variable == NPNVWindowNPObject ? b->window_ : b->element_;
        *static_cast<NPObject**>(value) = retainobject(object);
        return NPERR_NO_ERROR;
      }
      case NPNVSupportsXEmbedBool:
      case NPNVSupportsWindowless:
      case NPNVjavascriptEnabledBool:
        *static_cast<NPBool*>(value) = 1;
        return NPERR_NO_ERROR;
      case NPNVToolkit:
        *static_cast<NPNToolkitType*>(value) = NPNVGtk2;
        return NPERR_NO_ERROR;
      default:
        return NPERR_GENERIC_ERROR;
    }
  }
  static NPError setvalue(NPP npp, NPPVariable, void*) {
    SubstituteBrowser* b = browser("setvalue");
    return b && b->isLive(npp) ? NPERR_NO_ERROR : NPERR_INVALID_INSTANCE_ERROR;
  }
  static const char* uagent(NPP) {
    SubstituteBrowser* b = browser("uagent");
    // With no browser, falls back to kUserAgent.
    return b ? b->user_agent_.c_str() : kUserAgent;
  }

  // URLs and streams: noted, nothing fetched.
  static void request(const char* entry, const char* url, const char* target) {
    SubstituteBrowser* b = browser(entry);
    if (b) {
      // Each request is recorded as "entry url target", with "(null)" for a missing argument.
      b->requests_.push_back(std::string(entry) + " " + (url ? url : "(null)") + " " +
                             (target ? target : "(null)"));
    }
  }
  static NPError geturl(NPP, const char* url, const char* target) {
    request("geturl", url, target);
    return NPERR_NO_ERROR;
  }
  static NPError geturlnotify(NPP, const char* url, const char* target, void*) {
    request("geturlnotify", url, target);
    return NPERR_NO_ERROR;
  }
  static void posted(const char* buffer, uint32_t length) {
    SubstituteBrowser* b = current();
    // Bodies are copied by length, so bytes after an embedded zero are kept.
    if (b) b->posted_.emplace_back(buffer ? std::string(buffer, length) : std::string());
  }
  static NPError posturl(NPP, const char* url, const char* target, uint32_t length,
                         const char* buffer, NPBool) {
    request("posturl", url, target);
    posted(buffer, length);
    return NPERR_NO_ERROR;
  }
  static NPError posturlnotify(NPP, const char* url, const char* target, uint32_t length,
                               const char* buffer, NPBool, void*) {
    request("posturlnotify", url, target);
    posted(buffer, length);
    return NPERR_NO_ERROR;
  }
  static NPError newstream(NPP, NPMIMEType, const char*, NPStream**) {
    browser("newstream");
    return NPERR_GENERIC_ERROR;
  }
  static NPError destroystream(NPP, NPStream*, NPReason) {
    browser("destroystream");
    return NPERR_NO_ERROR;
  }
  static NPError requestread(NPStream*, NPByteRange*) {
    browser("requestread");
    return NPERR_GENERIC_ERROR;
  }
  static int32_t write(NPP, NPStream*, int32_t len, void*) {
    browser("write");
    return len;
  }
  static NPError getvalueforurl(NPP, NPNURLVariable variable, const char*, char** value,
                                uint32_t* len) {
    SubstituteBrowser* b = browser("getvalueforurl");
    // Only the proxy question is answered, and only after proxy_reply_ has been set. The reply is
    // copied into memalloc memory, and its length excludes the terminator.
    if (!b || variable != NPNURLVProxy || !b->proxy_reply_ || !value || !len) {
      return NPERR_GENERIC_ERROR;
    }
    const std::string& reply = *b->proxy_reply_;
    *value = static_cast<char*>(memalloc(static_cast<uint32_t>(reply.size() + 1)));
    if (!*value) return NPERR_OUT_OF_MEMORY_ERROR;
    std::memcpy(*value, reply.c_str(), reply.size() + 1);
    *len = static_cast<uint32_t>(reply.size());
    return NPERR_NO_ERROR;
  }
  static NPError setvalueforurl(NPP, NPNURLVariable, const char*, const char*, uint32_t) {
    browser("setvalueforurl");
    return NPERR_NO_ERROR;
  }
  static NPError getauthenticationinfo(NPP, const char*, const char*, int32_t, const char*,
                                       const char*, char**, uint32_t*, char**, uint32_t*) {
    browser("getauthenticationinfo");
    return NPERR_GENERIC_ERROR;
  }

  // Drawing and user interface: noted.
  static void status(NPP, const char*) { browser("status"); }
  static void invalidaterect(NPP, NPRect*) { browser("invalidaterect"); }
  static void invalidateregion(NPP, NPRegion) { browser("invalidateregion"); }
  static void forceredraw(NPP) { browser("forceredraw"); }
  static void pushpopupsenabledstate(NPP, NPBool) { browser("pushpopupsenabledstate"); }
  static void poppopupsenabledstate(NPP) { browser("poppopupsenabledstate"); }
  static uint32_t scheduletimer(NPP, uint32_t, NPBool, void (*)(NPP, uint32_t)) {
    SubstituteBrowser* b = browser("scheduletimer");
    // Ids count up from next_timer_, and no scheduled timer is ever run.
    return b ? b->next_timer_++ : 0;
  }
  static void unscheduletimer(NPP, uint32_t) { browser("unscheduletimer"); }

  // Page script objects.
  static PageObject* page(NPObject* o) { return static_cast<PageObject*>(o); }
  // Maps an identifier to a property key: string ids by their text, integer ids by their decimal
  // form. The integer 3 and the string "3" therefore name the same property, and an unknown id
  // gives the empty name.
  static std::string nameOf(NPIdentifier id) {
    SubstituteBrowser* b = current();
    const Identifier* known = b ? b->identifier(id) : nullptr;
    if (!known) return std::string();
    return known->is_string ? known->text : std::to_string(known->number);
  }
  // Makes a deep copy: a string gets new memalloc storage and a terminator, and an object gets an
  // extra reference. `dst` can then be released independently of `src`.
  static void copyValue(NPVariant* dst, const NPVariant& src) {
    *dst = src;
    if (src.type == NPVariantType_String) {
      const uint32_t length = src.value.stringValue.UTF8Length;
      auto* text = static_cast<NPUTF8*>(memalloc(length + 1));
      if (length) std::memcpy(text, src.value.stringValue.UTF8Characters, length);
      text[length] = 0;
      dst->value.stringValue.UTF8Characters = text;
    } else if (src.type == NPVariantType_Object) {
      retainobject(src.value.objectValue);
    }
  }
  static NPObject* newPage(PageObject::Kind kind) {
    NPObject* o = createobject(nullptr, &page_class);
    if (o) page(o)->kind = kind;
    return o;
  }
  static NPObject* pageAllocate(NPP, NPClass*) { return new PageObject; }
  // Releases every owned property and element before deleting the object.
  static void pageDeallocate(NPObject* o) {
    PageObject* p = page(o);
    for (auto& entry : p->properties) releasevariantvalue(&entry.second);
    for (auto& element : p->elements) releasevariantvalue(&element);
    delete p;
  }
  static bool isFunction(const NPVariant& value) {
    return value.type == NPVariantType_Object && value.value.objectValue &&
           value.value.objectValue->_class == &page_class &&
           (page(value.value.objectValue)->kind == PageObject::Kind::Function ||
            page(value.value.objectValue)->kind == PageObject::Kind::DelayedCall);
  }
  static bool pageHasMethod(NPObject* o, NPIdentifier id) {
    const std::string name = nameOf(id);
    PageObject* p = page(o);
    // The window has the methods Array and Object, and an array has push. Any other name is a
    // method only if a property holds a page function.
    if (p->kind == PageObject::Kind::Window && (name == "Array" || name == "Object")) return true;
    if (p->kind == PageObject::Kind::Array && name == "push") return true;
    const auto found = p->properties.find(name);
    return found != p->properties.end() && isFunction(found->second);
  }
  static bool pageInvoke(NPObject* o, NPIdentifier id, const NPVariant* args, uint32_t n,
                         NPVariant* result) {
    const std::string name = nameOf(id);
    PageObject* p = page(o);
    setVoid(result);
    if (p->kind == PageObject::Kind::Window && (name == "Array" || name == "Object")) {
      // The caller receives the new object's creation reference and must release it.
      NPObject* made = newPage(name == "Array" ? PageObject::Kind::Array : PageObject::Kind::Plain);
      result->type = NPVariantType_Object;
      result->value.objectValue = made;
      return made != nullptr;
    }
    if (p->kind == PageObject::Kind::Array && name == "push") {
      // Copies each argument in order and returns the new length. Pushing two values onto an empty
      // array returns int 2.
      for (uint32_t i = 0; i < n; ++i) {
        p->elements.emplace_back();
        copyValue(&p->elements.back(), args[i]);
      }
      result->type = NPVariantType_Int32;
      result->value.intValue = static_cast<int32_t>(p->elements.size());
      return true;
    }
    const auto found = p->properties.find(name);
    if (found == p->properties.end() || !isFunction(found->second)) return false;
    // A named method is the function stored in the property, called with the same arguments; the
    // object it was called on is not passed.
    return pageInvokeDefault(found->second.value.objectValue, args, n, result);
  }
  static bool pageInvokeDefault(NPObject* o, const NPVariant* args, uint32_t n,
                                NPVariant* result) {
    SubstituteBrowser* b = current();
    PageObject* p = page(o);
    setVoid(result);
    if (!b) return false;
    if (p->kind == PageObject::Kind::DelayedCall) return delayedCall(b, args, n);
    if (p->kind != PageObject::Kind::Function) return false;
    std::string call = p->name + "(";
    // Each call is logged as name(arguments) in describe's form. A call of report with "ok" and 3
    // logs report("ok", int 3).
    for (uint32_t i = 0; i < n; ++i) call += (i ? ", " : "") + b->describe(args[i]);
    b->page_log_.push_back(call + ")");
    if (p->fails) return false;
    // The result is copied, so the caller owns and releases its own string. An empty result leaves
    // undefined.
    if (!p->result.empty()) {
      NPVariant text;
      text.type = NPVariantType_String;
      text.value.stringValue.UTF8Characters = p->result.c_str();
      text.value.stringValue.UTF8Length = static_cast<uint32_t>(p->result.size());
      copyValue(result, text);
    }
    return true;
  }
  // The plug-in's delayed-call function: (delay, f, args) calls f(args...),
  // (delay, f, args, name) calls f[name](args...), from a later turn.
  static bool delayedCall(SubstituteBrowser* b, const NPVariant* args, uint32_t n) {
    // Calls are counted by argument count before any check, so malformed calls are counted too.
    ++b->delayed_calls_[n];
    if (n < 3 || args[1].type != NPVariantType_Object ||
        args[2].type != NPVariantType_Object) {
      return false;
    }
    // f is retained so that it survives until the timer runs. A list that is not a page array
    // contributes no arguments.
    auto* call = new TimerCall{retainobject(args[1].value.objectValue), {}, std::string()};
    NPObject* list = args[2].value.objectValue;
    if (list->_class == &page_class) {
      for (const NPVariant& element : page(list)->elements) {
        call->arguments.emplace_back();
        copyValue(&call->arguments.back(), element);
      }
    }
    if (n >= 4 && args[3].type == NPVariantType_String) {
      call->method.assign(args[3].value.stringValue.UTF8Characters,
                          args[3].value.stringValue.UTF8Length);
    }
    // Returns at once; the call happens only when loop_ runs the posted runTimer.
    b->loop_.post(&Entries::runTimer, call);
    return true;
  }
  static void runTimer(void* data) {
    // Takes ownership of the TimerCall allocated in delayedCall and deletes it on return.
    std::unique_ptr<TimerCall> call(static_cast<TimerCall*>(data));
    // invoke and invokeDefault set it to void first, so it always holds a value that can be
    // released below.
    NPVariant result;
    const NPVariant* args = call->arguments.empty() ? nullptr : call->arguments.data();
    const auto n = static_cast<uint32_t>(call->arguments.size());
    if (call->method.empty()) {
      invokeDefault(nullptr, call->function, args, n, &result);
    } else {
      invoke(nullptr, call->function, getstringidentifier(call->method.c_str()), args, n,
             &result);
    }
    // Releases the result, the copied arguments and the function reference taken in delayedCall.
    releasevariantvalue(&result);
    for (auto& argument : call->arguments) releasevariantvalue(&argument);
    releaseobject(call->function);
  }
  static bool pageHasProperty(NPObject* o, NPIdentifier id) {
    const std::string name = nameOf(id);
    PageObject* p = page(o);
    if (p->kind == PageObject::Kind::Array) {
      if (name == "length") return true;
      // An integer id names an element when it is below the length: with two elements, 1 exists
      // and 2 does not.
      if (!identifierisstring(id)) {
        return static_cast<std::size_t>(intfromidentifier(id)) < p->elements.size();
      }
    }
    return p->properties.count(name) != 0;
  }
  static bool pageGetProperty(NPObject* o, NPIdentifier id, NPVariant* result) {
    const std::string name = nameOf(id);
    PageObject* p = page(o);
    setVoid(result);
    if (p->kind == PageObject::Kind::Array) {
      if (name == "length") {
        result->type = NPVariantType_Int32;
        result->value.intValue = static_cast<int32_t>(p->elements.size());
        return true;
      }
      char* end = nullptr;
      const long index = std::strtol(name.c_str(), &end, 10);
      // Integer ids arrive here as decimal text through nameOf. An index past the end reads as
      // undefined but still succeeds.
      if (!name.empty() && *end == 0) {
        if (index >= 0 && static_cast<std::size_t>(index) < p->elements.size()) {
          copyValue(result, p->elements[static_cast<std::size_t>(index)]);
        }
        return true;
      }
    }
    const auto found = p->properties.find(name);
    if (found != p->properties.end()) copyValue(result, found->second);
    return true;  // a missing property reads as undefined
  }
  static bool pageSetProperty(NPObject* o, NPIdentifier id, const NPVariant* value) {
    PageObject* p = page(o);
    NPVariant& slot = p->properties[nameOf(id)];
    NPVariant copy;
    // The new value is copied before the old one is released. Setting a property to its own
    // current value therefore keeps the object alive.
    copyValue(&copy, *value);
    // Only strings and objects hold something to release.
    if (slot.type == NPVariantType_String || slot.type == NPVariantType_Object) {
      releasevariantvalue(&slot);
    }
    slot = copy;
    return true;
  }
  static bool pageRemoveProperty(NPObject* o, NPIdentifier id) {
    PageObject* p = page(o);
    const auto found = p->properties.find(nameOf(id));
    // Removing a missing property still succeeds.
    if (found == p->properties.end()) return true;
    releasevariantvalue(&found->second);
    p->properties.erase(found);
    return true;
  }
  static bool pageEnumerate(NPObject* o, NPIdentifier** ids, uint32_t* count) {
    PageObject* p = page(o);
    *count = static_cast<uint32_t>(p->properties.size());
    *ids = static_cast<NPIdentifier*>(memalloc(*count * sizeof(NPIdentifier)));
    uint32_t i = 0;
    for (const auto& entry : p->properties) (*ids)[i++] = getstringidentifier(entry.first.c_str());
    return true;
  }
  // One class for every page object. Comparing an object's class with this address is how the rest
  // of the code tells page objects from plug-in objects.
  static NPClass page_class;

  // Any thread.
  static void pluginthreadasynccall(NPP npp, void (*function)(void*), void* data) {
    SubstituteBrowser* b = browser("pluginthreadasynccall");
    if (!b || !function) return;
    {
      std::lock_guard<std::mutex> lock(b->mutex_);
      // A call for an instance that is not live is counted as dropped and never queued.
      if (b->instances_.count(npp) == 0) {
        ++b->dropped_async_;
        return;
      }
      // The call is queued under the lock, then one post per call is made. runOnePending always
      // takes the front of the queue, so calls run in the order they were queued.
      b->pending_.push_back(PendingCall{npp, function, data});
    }
    b->loop_.post(&SubstituteBrowser::runOnePending, b);
  }

  // Entries the module never uses: present, so that a copy shows whether
  // it took them.
  static void reloadplugins(NPBool) { browser("reloadplugins"); }
  static void* getJavaEnv() {
    browser("getJavaEnv");
    return nullptr;
  }
  static void* getJavaPeer(NPP) {
    browser("getJavaPeer");
    return nullptr;
  }
  static NPError popupcontextmenu(NPP, NPMenu*) {
    browser("popupcontextmenu");
    return NPERR_GENERIC_ERROR;
  }
  static NPBool convertpoint(NPP, double, double, NPCoordinateSpace, double*, double*,
                             NPCoordinateSpace) {
    browser("convertpoint");
    return 0;
  }
  static NPBool handleevent(NPP, void*, NPBool) {
    browser("handleevent");
    return 0;
  }
  static NPBool unfocusinstance(NPP, NPFocusDirection) {
    browser("unfocusinstance");
    return 0;
  }
  static void urlredirectresponse(NPP, void*, NPBool) { browser("urlredirectresponse"); }
  static NPError initasyncsurface(NPP, NPSize*, NPImageFormat, void*, NPAsyncSurface*) {
    browser("initasyncsurface");
    return NPERR_GENERIC_ERROR;
  }
  static NPError finalizeasyncsurface(NPP, NPAsyncSurface*) {
    browser("finalizeasyncsurface");
    return NPERR_GENERIC_ERROR;
  }
  static void setcurrentasyncsurface(NPP, NPAsyncSurface*, NPRect*) {
    browser("setcurrentasyncsurface");
  }
};

// Fields follow NPClass order: invalidate and construct are left empty. The constructor-capable
// version lets enumerate be used.
NPClass SubstituteBrowser::Entries::page_class = {
    NP_CLASS_STRUCT_VERSION_CTOR,
    &SubstituteBrowser::Entries::pageAllocate,
    &SubstituteBrowser::Entries::pageDeallocate,
    nullptr,
    &SubstituteBrowser::Entries::pageHasMethod,
    &SubstituteBrowser::Entries::pageInvoke,
    &SubstituteBrowser::Entries::pageInvokeDefault,
    &SubstituteBrowser::Entries::pageHasProperty,
    &SubstituteBrowser::Entries::pageGetProperty,
    &SubstituteBrowser::Entries::pageSetProperty,
    &SubstituteBrowser::Entries::pageRemoveProperty,
    &SubstituteBrowser::Entries::pageEnumerate,
    nullptr};

SubstituteBrowser::SubstituteBrowser() {
  SubstituteBrowser* expected = nullptr;
  // A second browser while one exists throws before any state is touched.
  if (!current_browser.compare_exchange_strong(expected, this)) {
    throw std::logic_error("one substitute browser at a time");
  }
  window_ = Entries::newPage(PageObject::Kind::Window);
  element_ = Entries::newPage(PageObject::Kind::Plain);
  document_ = Entries::newPage(PageObject::Kind::Plain);
  NPVariant document;
  document.type = NPVariantType_Object;
  document.value.objectValue = document_;
  // The window's property takes its own reference to the document, so document_ keeps the creation
  // reference.
  Entries::pageSetProperty(window_, Entries::getstringidentifier("document"), &document);
}

SubstituteBrowser::~SubstituteBrowser() {
  // Timer calls still waiting hold objects: run them out first.
  loop_.runPending();
  // The window's release drops its reference to the document. document_ is released first, so the
  // window's release is the one that deletes it.
  Entries::releaseobject(document_);
  Entries::releaseobject(window_);
  Entries::releaseobject(element_);
  // Cleared last, so the releases above still reach this browser's records.
  current_browser.store(nullptr);
}

long SubstituteBrowser::totalReferences() const {
  long total = 0;
  // Deleted objects have already left objects_, so the sum covers only live objects.
  for (const NPObject* object : objects_) total += object->referenceCount;
  return total;
}

NPObject* SubstituteBrowser::newPageFunction(const std::string& name, const std::string& result,
                                             bool fails) {
  NPObject* function = Entries::newPage(PageObject::Kind::Function);
  // The caller owns the creation reference.
  auto* p = static_cast<PageObject*>(function);
  p->name = name;
  p->result = result;
  p->fails = fails;
  return function;
}

NPObject* SubstituteBrowser::newPageObject() { return Entries::newPage(PageObject::Kind::Plain); }
NPObject* SubstituteBrowser::newPageArray() { return Entries::newPage(PageObject::Kind::Array); }

void SubstituteBrowser::clearPageScripts() {
  auto& properties = static_cast<PageObject*>(window_)->properties;
  for (auto it = properties.begin(); it != properties.end();) {
    // Only window properties whose names start with "__FB_CALL_" are released and erased; all
    // other properties stay.
    if (it->first.rfind("__FB_CALL_", 0) == 0) {
      Entries::releasevariantvalue(&it->second);
      it = properties.erase(it);
    } else {
      ++it;
    }
  }
}

void SubstituteBrowser::forgetHistory() {
  page_log_.clear();
  scripts_.clear();
  requests_.clear();
  posted_.clear();
  delayed_calls_.clear();
  // Entry counts in calls_ and dropped_async_ are not reset.
  last_exception_.reset();
}

int SubstituteBrowser::delayedCalls(uint32_t argument_count) const {
  const auto found = delayed_calls_.find(argument_count);
  // An argument count never seen reads as 0.
  return found == delayed_calls_.end() ? 0 : found->second;
}

std::string SubstituteBrowser::describe(const NPVariant& value) const {
  switch (value.type) {
    case NPVariantType_Void:
      return "undefined";
    case NPVariantType_Null:
      return "null";
    case NPVariantType_Bool:
      return value.value.boolValue ? "true" : "false";
    case NPVariantType_Int32:
      // Formats: 3 as "int 3", 0.5 as "double 0.5", strings in quotes, arrays as [a, b], other
      // page objects as {key: value} in sorted key order.
      return "int " + std::to_string(value.value.intValue);
    case NPVariantType_Double: {
      char text[64];
      std::snprintf(text, sizeof(text), "double %g", value.value.doubleValue);
      return text;
    }
    case NPVariantType_String:
      return "\"" +
             std::string(value.value.stringValue.UTF8Characters,
                         value.value.stringValue.UTF8Length) +
             "\"";
    case NPVariantType_Object: {
      const NPObject* o = value.value.objectValue;
      // Anything not of the page class, including null, is described as "plugin object".
      if (!o || o->_class != &Entries::page_class) return "plugin object";
      const auto* p = static_cast<const PageObject*>(o);
      std::string text;
      switch (p->kind) {
        case PageObject::Kind::Array:
          text = "[";
          for (std::size_t i = 0; i < p->elements.size(); ++i) {
            text += (i ? ", " : "") + describe(p->elements[i]);
          }
          return text + "]";
        case PageObject::Kind::Function:
          return "function " + p->name;
        // Window, plain and delayed-call objects are all printed as property lists.
        default:
          text = "{";
          for (const auto& entry : p->properties) {
            text += (text.size() > 1 ? ", " : "") + entry.first + ": " + describe(entry.second);
          }
          return text + "}";
      }
    }
  }
  return "?";
}

SubstituteBrowser* SubstituteBrowser::current() { return current_browser.load(); }

NPNetscapeFuncs SubstituteBrowser::fullTable() const {
  NPNetscapeFuncs t;
  // Zeroed, so every field not assigned below is null.
  std::memset(&t, 0, sizeof(t));
  t.size = kFullSize;
  // The largest size and version; handOver cuts a prefix to stand for an older browser.
  t.version = NPVERS_HAS_CLEAR_SITE_DATA;
  t.geturl = &Entries::geturl;
  t.posturl = &Entries::posturl;
  t.requestread = &Entries::requestread;
  t.newstream = &Entries::newstream;
  t.write = &Entries::write;
  t.destroystream = &Entries::destroystream;
  t.status = &Entries::status;
  t.uagent = &Entries::uagent;
  t.memalloc = &Entries::memalloc;
  t.memfree = &Entries::memfree;
  t.memflush = &Entries::memflush;
  t.reloadplugins = &Entries::reloadplugins;
  t.getJavaEnv = &Entries::getJavaEnv;
  t.getJavaPeer = &Entries::getJavaPeer;
  t.geturlnotify = &Entries::geturlnotify;
  t.posturlnotify = &Entries::posturlnotify;
  t.getvalue = &Entries::getvalue;
  t.setvalue = &Entries::setvalue;
  t.invalidaterect = &Entries::invalidaterect;
  t.invalidateregion = &Entries::invalidateregion;
  t.forceredraw = &Entries::forceredraw;
  t.getstringidentifier = &Entries::getstringidentifier;
  t.getstringidentifiers = &Entries::getstringidentifiers;
  t.getintidentifier = &Entries::getintidentifier;
  t.identifierisstring = &Entries::identifierisstring;
  t.utf8fromidentifier = &Entries::utf8fromidentifier;
  t.intfromidentifier = &Entries::intfromidentifier;
  t.createobject = &Entries::createobject;
  t.retainobject = &Entries::retainobject;
  t.releaseobject = &Entries::releaseobject;
  t.invoke = &Entries::invoke;
  t.invokeDefault = &Entries::invokeDefault;
  t.evaluate = &Entries::evaluate;
  t.getproperty = &Entries::getproperty;
  t.setproperty = &Entries::setproperty;
  t.removeproperty = &Entries::removeproperty;
  t.hasproperty = &Entries::hasproperty;
  t.hasmethod = &Entries::hasmethod;
  t.releasevariantvalue = &Entries::releasevariantvalue;
  t.setexception = &Entries::setexception;
  t.pushpopupsenabledstate = &Entries::pushpopupsenabledstate;
  t.poppopupsenabledstate = &Entries::poppopupsenabledstate;
  t.enumerate = &Entries::enumerate;
  t.pluginthreadasynccall = &Entries::pluginthreadasynccall;
  t.construct = &Entries::construct;
  t.getvalueforurl = &Entries::getvalueforurl;
  t.setvalueforurl = &Entries::setvalueforurl;
  t.getauthenticationinfo = &Entries::getauthenticationinfo;
  t.scheduletimer = &Entries::scheduletimer;
  t.unscheduletimer = &Entries::unscheduletimer;
  t.popupcontextmenu = &Entries::popupcontextmenu;
  t.convertpoint = &Entries::convertpoint;
  t.handleevent = &Entries::handleevent;
  t.unfocusinstance = &Entries::unfocusinstance;
  t.urlredirectresponse = &Entries::urlredirectresponse;
  t.initasyncsurface = &Entries::initasyncsurface;
  t.finalizeasyncsurface = &Entries::finalizeasyncsurface;
  t.setcurrentasyncsurface = &Entries::setcurrentasyncsurface;
  return t;
}

HandedTable SubstituteBrowser::handOver(uint16_t version, uint16_t size) const {
  // A size smaller than the full table copies only the entries that fit within it.
  return HandedTable(fullTable(), version, size);
}

NPP SubstituteBrowser::newInstance() {
  NPP npp = nullptr;
  // An ended record is reused only when reuse_records_ let destroyInstance keep it. The record is
  // reset to no plug-in data, with this browser as ndata.
  if (!ended_records_.empty()) {
    npp = ended_records_.back();
    ended_records_.pop_back();
    *npp = NPP_t{nullptr, this};
  } else {
    instance_storage_.push_back(NPP_t{nullptr, this});
    npp = &instance_storage_.back();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  instances_.insert(npp);
  return npp;
}

void SubstituteBrowser::destroyInstance(NPP npp) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only a live instance's record is kept for reuse, so destroying an instance twice cannot list
  // its record twice.
  if (instances_.erase(npp) != 0 && reuse_records_) ended_records_.push_back(npp);
  // Queued cross-thread calls for this instance are removed and counted as dropped. Their posts
  // later find nothing to run.
  const auto gone = std::remove_if(pending_.begin(), pending_.end(),
                                   [npp](const PendingCall& call) { return call.npp == npp; });
  dropped_async_ += static_cast<int>(pending_.end() - gone);
  pending_.erase(gone, pending_.end());
}

int SubstituteBrowser::calls(const std::string& entry) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = calls_.find(entry);
  return found == calls_.end() ? 0 : found->second;
}

int SubstituteBrowser::droppedAsyncCalls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_async_;
}

void SubstituteBrowser::note(const char* entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++calls_[entry];
}

bool SubstituteBrowser::isLive(NPP npp) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return instances_.count(npp) != 0;
}

const SubstituteBrowser::Identifier* SubstituteBrowser::identifier(NPIdentifier id) const {
  const auto* known = static_cast<const Identifier*>(id);
  // Any pointer this browser's identifier entries did not create gives null, so foreign
  // NPIdentifiers read as unknown.
  return known_ids_.count(known) ? known : nullptr;
}

void SubstituteBrowser::runOnePending(void* data) {
  auto* b = static_cast<SubstituteBrowser*>(data);
  PendingCall call{};
  {
    std::lock_guard<std::mutex> lock(b->mutex_);
    // Calls of an instance that ended were taken out of the queue; their
    // posts find nothing.
    if (b->pending_.empty()) return;
    call = b->pending_.front();
    b->pending_.pop_front();
  }
  // Runs outside the lock, so the function can call back into entries that take mutex_.
  call.function(call.data);
}

}  // namespace FB::testing
