// A tiny plug-in module for the page tests, written straight on our NPAPI
// declarations: what a browser engine does with a scriptable object, page
// callbacks (at once and later from a worker thread), script exceptions and
// the end of an instance, before the real plug-in relies on any of it.
//
// The page sees one object per instance with
//   add(a, b)             the sum of two numbers
//   name                  a read-only string
//   callNow(f, v)         calls f(v) at once and returns what f returned
//   callLater(f, v, ms)   returns at once; a worker thread waits ms and asks
//                         the browser to run f(v, posted off the main
//                         thread, delivered on it) on its main thread
//   fail(text)            raises a script exception carrying text
//   lastException         the text of the last exception raised
//   crash()               aborts the process, as a faulty plug-in would
//
// When SIRKO_TEST_MODULE_LOG names a file, every entry point the browser
// calls appends a line to it, so that a test can see what happened after
// the page was gone.
#include "NpapiCore/NpapiTypes.h"
#include "tests/page/module_stubs.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#define EXPORTED extern "C" __attribute__((visibility("default")))

namespace {

constexpr char mime_description[] = "application/x-sirko-page-test::Sirko page test module";
constexpr char plugin_name[] = "Sirko page test module";
constexpr char plugin_description[] = "Scriptable object for the page runner's own tests";
constexpr char object_name[] = "sirko page test";

// The browser's table, copied up to the size it reported (the rest stays
// null). Written once by NP_Initialize before any instance exists.
NPNetscapeFuncs browser;
std::thread::id main_thread;

void log_line(const std::string& line) {
  const char* path = std::getenv("SIRKO_TEST_MODULE_LOG");
  if (path == nullptr || *path == '\0') return;
  // Opened per line so that nothing is lost when the process dies.
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

// Runs an entry point's body; nothing thrown inside ever reaches the
// browser, which gets `failed` instead.
template <typename Result, typename Body>
Result guarded(Result failed, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& error) {
    log_line(std::string("error: ") + error.what());
  } catch (...) {
    log_line("error: unknown exception");
  }
  return failed;
}

// Strings handed to the browser must come from its allocator.
void set_string(NPVariant* result, const std::string& text) {
  auto* bytes = static_cast<NPUTF8*>(browser.memalloc(static_cast<uint32_t>(text.size() + 1)));
  if (bytes == nullptr) throw std::bad_alloc();
  std::memcpy(bytes, text.c_str(), text.size() + 1);
  result->type = NPVariantType_String;
  result->value.stringValue.UTF8Characters = bytes;
  result->value.stringValue.UTF8Length = static_cast<uint32_t>(text.size());
}

void set_double(NPVariant* result, double value) {
  result->type = NPVariantType_Double;
  result->value.doubleValue = value;
}

void set_bool(NPVariant* result, bool value) {
  result->type = NPVariantType_Bool;
  result->value.boolValue = value;
}

bool is_number(const NPVariant& value) {
  return value.type == NPVariantType_Int32 || value.type == NPVariantType_Double;
}

double number(const NPVariant& value) {
  return value.type == NPVariantType_Int32 ? value.value.intValue : value.value.doubleValue;
}

bool is_function(const NPVariant& value) {
  return value.type == NPVariantType_Object && value.value.objectValue != nullptr;
}

std::string identifier_name(NPIdentifier id) {
  if (!browser.identifierisstring(id)) return std::string();
  NPUTF8* utf8 = browser.utf8fromidentifier(id);
  if (utf8 == nullptr) return std::string();
  std::string name(utf8);
  browser.memfree(utf8);
  return name;
}

// Copies a number, boolean or string argument so that it outlives the call;
// other values become void.
struct HeldValue {
  NPVariantType type = NPVariantType_Void;
  double number = 0;
  bool flag = false;
  std::string text;

  static HeldValue of(const NPVariant& value) {
    HeldValue held;
    switch (value.type) {
      case NPVariantType_Int32:
      case NPVariantType_Double:
        held.type = NPVariantType_Double;
        held.number = ::number(value);
        break;
      case NPVariantType_Bool:
        held.type = NPVariantType_Bool;
        held.flag = value.value.boolValue;
        break;
      case NPVariantType_String:
        held.type = NPVariantType_String;
        held.text.assign(value.value.stringValue.UTF8Characters,
                         value.value.stringValue.UTF8Length);
        break;
      default:
        break;
    }
    return held;
  }

  // A variant that borrows this value's storage for the length of one call.
  NPVariant borrowed() const {
    NPVariant value{};
    value.type = type;
    if (type == NPVariantType_Double) value.value.doubleValue = number;
    if (type == NPVariantType_Bool) value.value.boolValue = flag;
    if (type == NPVariantType_String) {
      value.value.stringValue.UTF8Characters = text.c_str();
      value.value.stringValue.UTF8Length = static_cast<uint32_t>(text.size());
    }
    return value;
  }
};

struct Instance;

// A page function waiting to be called from the browser's main thread.
// Everything here lives on the main thread; worker threads carry only the
// ticket number.
struct PendingCall {
  Instance* instance;
  NPObject* function;  // retained by us, released on the main thread
  HeldValue value;
};
std::map<std::uintptr_t, PendingCall> pending_calls;  // main thread only
std::uintptr_t last_ticket = 0;                       // main thread only

struct Instance {
  NPP npp;
  NPObject* object = nullptr;  // our reference to the scriptable object
  std::string last_exception;

  // Guards `ending` between the main thread and the workers it waits for.
  std::mutex mutex;
  std::condition_variable wake;
  bool ending = false;
  std::vector<std::thread> workers;  // started and joined on the main thread
};

// The scriptable object: the browser's header, then a way back to the
// instance (cleared when the instance ends; the page may hold the object
// longer).
struct TestObject : NPObject {
  Instance* instance = nullptr;
};

NPObject* allocate_object(NPP, NPClass*) {
  return guarded<NPObject*>(nullptr, [] { return new TestObject; });
}

void deallocate_object(NPObject* object) { delete static_cast<TestObject*>(object); }

void invalidate_object(NPObject* object) { static_cast<TestObject*>(object)->instance = nullptr; }

bool has_method(NPObject*, NPIdentifier id) {
  return guarded(false, [&] {
    const std::string name = identifier_name(id);
    return name == "add" || name == "callNow" || name == "callLater" || name == "fail" ||
           name == "crash";
  });
}

bool has_property(NPObject*, NPIdentifier id) {
  return guarded(false, [&] {
    const std::string name = identifier_name(id);
    return name == "name" || name == "lastException";
  });
}

bool raise(TestObject* object, const std::string& message) {
  if (object->instance != nullptr) object->instance->last_exception = message;
  browser.setexception(object, message.c_str());
  return false;
}

// On the browser's main thread, some time after post_later asked for it.
void deliver_later(void* data) {
  guarded(0, [&] {
    const auto word = reinterpret_cast<std::uintptr_t>(data);
    const auto found = pending_calls.find(word >> 1);
    if (found == pending_calls.end()) return 0;
    PendingCall call = std::move(found->second);
    pending_calls.erase(found);
    NPVariant args[3] = {call.value.borrowed(), {}, {}};
    set_bool(&args[1], (word & 1) != 0);
    set_bool(&args[2], std::this_thread::get_id() == main_thread);
    NPVariant result{};
    if (browser.invokeDefault(call.instance->npp, call.function, args, 3, &result))
      browser.releasevariantvalue(&result);
    browser.releaseobject(call.function);
    return 0;
  });
}

// Worker: waits, then asks the browser to deliver the call on its main
// thread. The wait ends early when the instance ends; the browser is then
// not asked for anything.
void post_later(Instance* instance, std::uintptr_t ticket, int delay_ms) {
  {
    std::unique_lock<std::mutex> lock(instance->mutex);
    if (instance->wake.wait_for(lock, std::chrono::milliseconds(delay_ms),
                                [&] { return instance->ending; }))
      return;
  }
  // The ticket, not a pointer: by the time the call runs the instance may
  // be gone, and then the ticket is simply not found. The lowest bit says
  // whether this thread was another than the main one.
  const std::uintptr_t off_main = std::this_thread::get_id() != main_thread ? 1 : 0;
  browser.pluginthreadasynccall(instance->npp, deliver_later,
                                reinterpret_cast<void*>(ticket << 1 | off_main));
}

bool invoke(NPObject* npobject, NPIdentifier id, const NPVariant* args, uint32_t count,
            NPVariant* result) {
  auto* object = static_cast<TestObject*>(npobject);
  return guarded(false, [&] {
    const std::string name = identifier_name(id);
    Instance* instance = object->instance;
    if (instance == nullptr) return raise(object, name + ": the plug-in instance has ended");

    if (name == "add") {
      if (count != 2 || !is_number(args[0]) || !is_number(args[1]))
        return raise(object, "add: two numbers expected");
      set_double(result, number(args[0]) + number(args[1]));
      return true;
    }
    if (name == "callNow") {
      if (count != 2 || !is_function(args[0]))
        return raise(object, "callNow: a function and a value expected");
      // The browser fills *result and the page gets it back as ours.
      return browser.invokeDefault(instance->npp, args[0].value.objectValue, &args[1], 1, result);
    }
    if (name == "callLater") {
      // The delay becomes an int: at most ten minutes.
      if (count != 3 || !is_function(args[0]) || !is_number(args[2]) || !(number(args[2]) >= 0) ||
          number(args[2]) > 600000)
        return raise(object, "callLater: a function, a value and a delay of 0 to 600000 ms expected");
      const std::uintptr_t ticket = ++last_ticket;
      PendingCall call{instance, browser.retainobject(args[0].value.objectValue),
                       HeldValue::of(args[1])};
      pending_calls.emplace(ticket, std::move(call));
      const int delay = static_cast<int>(number(args[2]));
      instance->workers.emplace_back(post_later, instance, ticket, delay);
      result->type = NPVariantType_Void;
      return true;
    }
    if (name == "fail") {
      std::string text = "fail";
      if (count == 1 && args[0].type == NPVariantType_String)
        text.assign(args[0].value.stringValue.UTF8Characters, args[0].value.stringValue.UTF8Length);
      return raise(object, text);
    }
    if (name == "crash") std::abort();
    return raise(object, name + ": no such method");
  });
}

bool get_property(NPObject* npobject, NPIdentifier id, NPVariant* result) {
  auto* object = static_cast<TestObject*>(npobject);
  return guarded(false, [&] {
    const std::string name = identifier_name(id);
    if (name == "name") {
      set_string(result, object_name);
      return true;
    }
    if (name == "lastException" && object->instance != nullptr) {
      set_string(result, object->instance->last_exception);
      return true;
    }
    return false;
  });
}

// Every property is read-only.
bool set_property(NPObject*, NPIdentifier, const NPVariant*) { return false; }

NPClass test_object_class = {
    NP_CLASS_STRUCT_VERSION, allocate_object, deallocate_object, invalidate_object,
    has_method, invoke, nullptr, has_property, get_property, set_property,
    nullptr, nullptr, nullptr};

// Instance handlers ---------------------------------------------------------

NPError npp_new(NPMIMEType, NPP npp, uint16_t, int16_t, char**, char**, NPSavedData*) {
  return guarded<NPError>(NPERR_GENERIC_ERROR, [&]() -> NPError {
    if (npp == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
    auto* instance = new Instance;
    instance->npp = npp;
    npp->pdata = instance;
    // Windowless: this module draws nothing and needs no window of its own.
    const NPError windowless =
        browser.setvalue(npp, NPPVpluginWindowBool, static_cast<void*>(nullptr));
    log_line("NPP_New windowless " + std::to_string(windowless));
    return NPERR_NO_ERROR;
  });
}

NPError npp_destroy(NPP npp, NPSavedData**) {
  return guarded<NPError>(NPERR_GENERIC_ERROR, [&]() -> NPError {
    if (npp == nullptr || npp->pdata == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
    auto* instance = static_cast<Instance*>(npp->pdata);
    {
      std::lock_guard<std::mutex> lock(instance->mutex);
      instance->ending = true;
    }
    instance->wake.notify_all();
    for (std::thread& worker : instance->workers) worker.join();
    // Calls not yet delivered are dropped; their functions released here,
    // on the main thread.
    std::size_t dropped = 0;
    for (auto call = pending_calls.begin(); call != pending_calls.end();) {
      if (call->second.instance != instance) {
        ++call;
        continue;
      }
      browser.releaseobject(call->second.function);
      call = pending_calls.erase(call);
      ++dropped;
    }
    if (instance->object != nullptr) {
      static_cast<TestObject*>(instance->object)->instance = nullptr;
      browser.releaseobject(instance->object);
    }
    npp->pdata = nullptr;
    delete instance;
    log_line("NPP_Destroy dropped calls " + std::to_string(dropped));
    return NPERR_NO_ERROR;
  });
}

NPError plugin_strings(NPPVariable variable, void* value) {
  return page_module::plugin_strings(variable, value, plugin_name, plugin_description);
}

NPError npp_get_value(NPP npp, NPPVariable variable, void* value) {
  return guarded<NPError>(NPERR_GENERIC_ERROR, [&]() -> NPError {
    if (value == nullptr) return NPERR_INVALID_PARAM;
    if (variable != NPPVpluginScriptableNPObject) return plugin_strings(variable, value);
    if (npp == nullptr || npp->pdata == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
    auto* instance = static_cast<Instance*>(npp->pdata);
    if (instance->object == nullptr) {
      NPObject* object = browser.createobject(npp, &test_object_class);
      if (object == nullptr) return NPERR_OUT_OF_MEMORY_ERROR;
      static_cast<TestObject*>(object)->instance = instance;
      instance->object = object;
    }
    // The browser gets a reference of its own.
    *static_cast<NPObject**>(value) = browser.retainobject(instance->object);
    return NPERR_NO_ERROR;
  });
}

NPError npp_set_value(NPP, NPNVariable, void*) { return NPERR_GENERIC_ERROR; }

}  // namespace

// Exported entry points (Unix forms) ----------------------------------------

EXPORTED const char* NP_GetMIMEDescription() {
  log_line("NP_GetMIMEDescription");
  return mime_description;
}

EXPORTED NPError NP_GetValue(void*, NPPVariable variable, void* value) {
  return guarded<NPError>(NPERR_GENERIC_ERROR, [&]() -> NPError {
    if (value == nullptr) return NPERR_INVALID_PARAM;
    log_line("NP_GetValue " + std::to_string(variable));
    return plugin_strings(variable, value);
  });
}

EXPORTED NPError NP_Initialize(NPNetscapeFuncs* browser_funcs, NPPluginFuncs* plugin_funcs) {
  return guarded<NPError>(NPERR_GENERIC_ERROR, [&]() -> NPError {
    if (browser_funcs == nullptr || plugin_funcs == nullptr) return NPERR_INVALID_FUNCTABLE_ERROR;
    log_line("NP_Initialize browser version " + std::to_string(browser_funcs->version) +
             " size " + std::to_string(browser_funcs->size) + " plugin table size " +
             std::to_string(plugin_funcs->size));
    if ((browser_funcs->version >> 8) > NP_VERSION_MAJOR ||
        !NP_TABLE_HOLDS(browser_funcs, pluginthreadasynccall) ||
        !NP_TABLE_HOLDS(plugin_funcs, setvalue))
      return NPERR_INCOMPATIBLE_VERSION_ERROR;
    std::memset(&browser, 0, sizeof browser);
    std::memcpy(&browser, browser_funcs, std::min<std::size_t>(browser_funcs->size, sizeof browser));
    main_thread = std::this_thread::get_id();

    plugin_funcs->version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
    plugin_funcs->newp = npp_new;
    page_module::fill_inert_handlers(plugin_funcs);
    plugin_funcs->destroy = npp_destroy;
    plugin_funcs->getvalue = npp_get_value;
    plugin_funcs->setvalue = npp_set_value;
    return NPERR_NO_ERROR;
  });
}

EXPORTED NPError NP_Shutdown() {
  log_line("NP_Shutdown");
  return NPERR_NO_ERROR;
}
