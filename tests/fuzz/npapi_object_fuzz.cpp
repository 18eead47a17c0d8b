// The capture plug-in's page face as a careless browser drives it: the
// module loaded once over the substitute browser, and for each input one
// instance (with parameters from the input) whose scriptable object gets a
// sequence of class callbacks with any identifiers and argument lists: any
// type tag, strings whose length is all there is of them (no terminator,
// NULs inside, invalid UTF-8), null objects, page objects, the plug-in's
// own objects. The plug-in's objects a callback hands back join the
// targets. "record" runs against a microphone that has no device.
//
// Each callback answers true or false and lets no exception out; once the
// runs have ended and the instance is gone, every object, reference and
// memory block the browser counted is back where it was.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "NpapiCore/NPJavascriptObject.h"
#include "NpapiCore/NpapiTypes.h"
#include "PluginAuto/X11/np_x11main.h"
#include "PluginCore/PluginCore.h"
#include "ScriptingCore/BrowserHost.h"
#include "plugin/capture_runs.h"
#include "substitute_browser.h"
#include "test_microphone.h"
#include "tests/fuzz/fuzz_input.h"
#include "varnel/AudioSystem.h"

namespace {

char kMime[] = "application/x-sirko_audio";

// Member names the object has, or its events and built-ins answer to.
const char* const kNames[] = {
    "record", "version", "message", "b64", "serial", "otp1", "otp2",
    "oncapturesuccess", "ontimeout", "onaudioerror", "ondecodingerror", "onunexpected",
    "addEventListener", "removeEventListener", "getLastException",
    "toString", "getAttribute", "setAttribute", "value", "valid",
    "capturesuccess", "timeout", "", "length",
};
constexpr std::size_t kNameCount = sizeof kNames / sizeof kNames[0];

// The browser and the loaded module live as long as the process: starting
// the audio library for every input would leave little time for the rest.
struct World {
  World() : microphone(test_audio::Microphone::none()) {
    varnel::quiet_audio_diagnostics();
    browser = std::make_unique<FB::testing::SubstituteBrowser>();
    table = browser->fullTable();
    std::memset(&plugin, 0, sizeof plugin);
    plugin.size = sizeof plugin;
    plugin.version = 27;
    FUZZ_CHECK(NP_Initialize(&table, &plugin) == NPERR_NO_ERROR);
  }
  ~World() {
    NP_Shutdown();
    browser.reset();
  }
  std::unique_ptr<test_audio::Microphone> microphone;
  std::unique_ptr<FB::testing::SubstituteBrowser> browser;
  NPNetscapeFuncs table;
  NPPluginFuncs plugin;
};

World& world() {
  static World w;
  return w;
}

std::string shortText(fuzz::Input& input, std::size_t longest) {
  std::size_t taken = 0;
  const uint8_t* first = input.take(input.byte() % (longest + 1), &taken);
  return std::string(reinterpret_cast<const char*>(first), taken);
}

// A call into the module as the browser makes it: C code, so nothing may
// be thrown through it.
template <class Call>
auto guarded(Call call) -> decltype(call()) {
  try {
    return call();
  } catch (...) {
    FUZZ_CHECK(!"an exception reached the browser");
  }
  return decltype(call())();
}

class Session {
 public:
  explicit Session(fuzz::Input& input) : input_(input), w_(world()) {}

  void run() {
    FB::testing::SubstituteBrowser& browser = *w_.browser;
    const std::size_t objects_before = browser.liveObjects();
    const long references_before = browser.totalReferences();
    const std::size_t blocks_before = browser.blocksOut();

    if (!startInstance()) return;
    for (int step = 0; step < 32 && !input_.empty(); ++step) doStep();

    settle();
    endInstance();
    for (NPObject* object : pool_) w_.table.releaseobject(object);
    pool_.clear();
    // Once the instance has gone, nothing of it may keep the page busy.
    FUZZ_CHECK(settle());
    browser.clearPageScripts();
    browser.forgetHistory();

    FUZZ_CHECK(browser.liveObjects() == objects_before);
    FUZZ_CHECK(browser.totalReferences() == references_before);
    FUZZ_CHECK(browser.blocksOut() == blocks_before);
    FUZZ_CHECK(browser.badFrees() == 0);
    FUZZ_CHECK(FB::BrowserHost::getInstanceCount() == 0);
    FUZZ_CHECK(FB::PluginCore::getActivePluginCount() == 0);
  }

 private:
  // The embedding element's parameters: "timeout" and a few others, with
  // any text (or none) as their values.
  bool startInstance() {
    std::vector<std::string> names;
    std::vector<std::string> values;
    std::vector<bool> no_value;
    for (std::size_t n = input_.byte() % 4; n > 0; --n) {
      const uint8_t kind = input_.byte();
      names.push_back(kind % 3 == 0 ? std::string("timeout")
                                    : kind % 3 == 1 ? std::string("onload") : shortText(input_, 8));
      values.push_back(shortText(input_, 24));
      no_value.push_back(kind & 0x80);
    }
    std::vector<char*> name_list;
    std::vector<char*> value_list;
    for (std::size_t i = 0; i < names.size(); ++i) {
      name_list.push_back(names[i].data());
      value_list.push_back(no_value[i] ? nullptr : values[i].data());
    }
    npp_ = w_.browser->newInstance();
    const NPError made = guarded([&] {
      return w_.plugin.newp(kMime, npp_, NP_EMBED, static_cast<int16_t>(names.size()),
                            name_list.data(), value_list.data(), nullptr);
    });
    if (made != NPERR_NO_ERROR) {
      w_.browser->destroyInstance(npp_);
      return false;
    }
    NPObject* face = nullptr;
    FUZZ_CHECK(w_.plugin.getvalue(npp_, NPPVpluginScriptableNPObject, &face) == NPERR_NO_ERROR);
    FUZZ_CHECK(face != nullptr);
    pool_.push_back(face);
    return true;
  }

  // NPP_Destroy, and the browser invalidating the plug-in's objects the page
  // still holds, as a browser does when an instance ends.
  void endInstance() {
    if (!npp_) return;
    settle();
    FUZZ_CHECK(guarded([&] { return w_.plugin.destroy(npp_, nullptr); }) == NPERR_NO_ERROR);
    for (NPObject* object : pool_) {
      guarded([&] {
        object->_class->invalidate(object);
        return 0;
      });
    }
    w_.browser->destroyInstance(npp_);
    npp_ = nullptr;
    w_.browser->runPending();
  }

  // Time passes: runs end and the main-thread loop runs what they queued
  // (their outcomes), until all is quiet or for at most 50 turns: a page
  // whose handler records again after every failure is never quiet. True
  // when all is quiet.
  bool settle() {
    for (int turn = 0; turn < 50; ++turn) {
      FUZZ_CHECK(sirko_plugin::CaptureRuns::waitUntilNone(std::chrono::seconds(8)));
      if (w_.browser->runPending() == 0 && sirko_plugin::CaptureRuns::active() == 0) return true;
    }
    return false;
  }

  NPObject* target() { return pool_[input_.byte() % pool_.size()]; }

  NPIdentifier identifier() {
    const uint8_t kind = input_.byte();
    if (kind < 3 * kNameCount) return w_.table.getstringidentifier(kNames[kind % kNameCount]);
    if (kind < 240) {
      const std::string name = shortText(input_, 8);
      // The browser's identifiers are C strings.
      return w_.table.getstringidentifier(name.c_str());
    }
    // Read in turn: the order within one expression is the compiler's, and
    // a finding must replay alike in every build.
    const uint32_t low = input_.u16();
    const uint32_t high = input_.u16();
    const int32_t number = static_cast<int32_t>(low | high << 16);
    return w_.table.getintidentifier(number);
  }

  // One value as the browser would pass it; objects made for it are
  // released after the call.
  NPVariant value(std::vector<NPObject*>& made, std::vector<std::unique_ptr<char[]>>& texts) {
    NPVariant v;
    std::memset(&v, 0, sizeof v);
    switch (input_.byte() % 11) {
      case 0: v.type = NPVariantType_Void; break;
      case 1: v.type = NPVariantType_Null; break;
      case 2:
        v.type = NPVariantType_Bool;
        v.value.boolValue = input_.byte() & 1;
        break;
      case 3:
        v.type = NPVariantType_Int32;
        v.value.intValue = static_cast<int32_t>(input_.u64());
        break;
      case 4: {
        v.type = NPVariantType_Double;
        const uint64_t bits = input_.u64();
        std::memcpy(&v.value.doubleValue, &bits, sizeof bits);
        break;
      }
      case 5: {
        // Exactly as many bytes as the length says: a read past it, or a
        // search for a terminator, is an overflow.
        v.type = NPVariantType_String;
        const std::string text = shortText(input_, 48);
        if (!text.empty()) {
          texts.push_back(std::make_unique<char[]>(text.size()));
          std::memcpy(texts.back().get(), text.data(), text.size());
          v.value.stringValue.UTF8Characters = texts.back().get();
        }
        v.value.stringValue.UTF8Length = static_cast<uint32_t>(text.size());
        break;
      }
      case 6:
        v.type = NPVariantType_Object;
        v.value.objectValue = nullptr;
        break;
      case 7: {
        v.type = NPVariantType_Object;
        const uint8_t kind = input_.byte();
        NPObject* object = nullptr;
        switch (kind % 5) {
          case 0: object = w_.browser->newPageFunction("handler", std::string(), kind & 0x80); break;
          case 1: object = w_.browser->newPageObject(); break;
          case 2: object = w_.browser->newPageArray(); break;
          case 3: object = w_.table.retainobject(w_.browser->windowObject()); break;
          default: object = w_.table.retainobject(target()); break;
        }
        made.push_back(object);
        v.value.objectValue = object;
        break;
      }
      case 8:
        // A tag no browser sends: one past the last kind.
        v.type = static_cast<NPVariantType>(7);
        v.value.intValue = static_cast<int32_t>(input_.u64());
        break;
      default:
        v.type = NPVariantType_Object;
        v.value.objectValue = target();
        break;
    }
    return v;
  }

  // A callback's result: a kind the browser knows. The plug-in's objects
  // join the pool; anything else goes back (page objects too: their
  // callbacks are the browser's). After false the browser reads nothing, so
  // the result must still be undefined: anything put there would be lost.
  void keep(bool answered, NPVariant& result) {
    if (!answered) {
      FUZZ_CHECK(result.type == NPVariantType_Void);
      return;
    }
    FUZZ_CHECK(result.type <= NPVariantType_Object);
    if (result.type == NPVariantType_String) {
      FUZZ_CHECK(result.value.stringValue.UTF8Length == 0 ||
                 result.value.stringValue.UTF8Characters != nullptr);
    }
    if (result.type == NPVariantType_Object) {
      FUZZ_CHECK(result.value.objectValue != nullptr);
      if (pool_.size() < 16 &&
          FB::Npapi::NPJavascriptObject::isNPJavaScriptObject(result.value.objectValue)) {
        pool_.push_back(result.value.objectValue);
        return;
      }
    }
    w_.table.releasevariantvalue(&result);
  }

  void doStep() {
    std::vector<NPObject*> made;
    std::vector<std::unique_ptr<char[]>> texts;
    NPObject* object = target();
    NPClass* c = object->_class;
    FUZZ_CHECK(c != nullptr);
    NPVariant result;
    std::memset(&result, 0, sizeof result);
    result.type = NPVariantType_Void;
    auto arguments = [&] {
      std::vector<NPVariant> list(input_.byte() % 6);
      for (NPVariant& v : list) v = value(made, texts);
      return list;
    };

    switch (input_.byte() % 12) {
      case 0:
        if (c->hasMethod) guarded([&] { return c->hasMethod(object, identifier()); });
        break;
      case 1:
      case 2: {
        const NPIdentifier name = identifier();
        std::vector<NPVariant> list = arguments();
        if (c->invoke) {
          keep(guarded([&] {
                 return c->invoke(object, name, list.data(), static_cast<uint32_t>(list.size()),
                                  &result);
               }),
               result);
        }
        break;
      }
      case 3: {
        std::vector<NPVariant> list = arguments();
        if (c->invokeDefault) {
          keep(guarded([&] {
                 return c->invokeDefault(object, list.data(), static_cast<uint32_t>(list.size()),
                                         &result);
               }),
               result);
        }
        break;
      }
      case 4:
        if (c->hasProperty) guarded([&] { return c->hasProperty(object, identifier()); });
        break;
      case 5: {
        const NPIdentifier name = identifier();
        if (c->getProperty) {
          keep(guarded([&] { return c->getProperty(object, name, &result); }), result);
        }
        break;
      }
      case 6: {
        const NPIdentifier name = identifier();
        NPVariant v = value(made, texts);
        if (c->setProperty) guarded([&] { return c->setProperty(object, name, &v); });
        break;
      }
      case 7:
        if (c->removeProperty) guarded([&] { return c->removeProperty(object, identifier()); });
        break;
      case 8: {
        NPIdentifier* ids = nullptr;
        uint32_t count = 0;
        if (c->structVersion >= 2 && c->enumerate &&
            guarded([&] { return c->enumerate(object, &ids, &count); })) {
          FUZZ_CHECK(count == 0 || ids != nullptr);
          if (ids) w_.table.memfree(ids);
        }
        break;
      }
      case 9: {
        std::vector<NPVariant> list = arguments();
        if (c->structVersion >= 2 && c->construct) {
          keep(guarded([&] {
                 return c->construct(object, list.data(), static_cast<uint32_t>(list.size()),
                                     &result);
               }),
               result);
        }
        break;
      }
      case 10:
        // Time passes: runs end, their outcomes fire.
        settle();
        break;
      default:
        // The element leaves the page while script still holds its objects.
        endInstance();
        break;
    }
    for (NPObject* m : made) w_.table.releaseobject(m);
  }

  fuzz::Input& input_;
  World& w_;
  NPP npp_ = nullptr;
  // The plug-in's objects script holds, one reference each; the first is
  // the instance's scriptable object.
  std::vector<NPObject*> pool_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  Session(input).run();
  return 0;
}
