#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "NpapiCore/NPJavascriptObject.h"
#include "NpapiCore/NPObjectAPI.h"
#include "NpapiCore/NpapiBrowserHost.h"
#include "NpapiCore/NpapiPluginModule.h"
#include "NpapiCore/OneShotManager.h"
#include "ScriptingCore/JSAPIAuto.h"
#include "ScriptingCore/script_error.h"
#include "substitute_browser.h"

namespace FB::testing {

// A scriptable object of our own for the page to use.
class TestApi : public JSAPIAuto {
 public:
  explicit TestApi(bool method_objects = true) {
    allow_method_objects_ = method_objects;
    registerMethod("echo", [](const VariantList& args) { return args.empty() ? variant() : args[0]; });
    registerMethod("fail", [](const VariantList&) -> variant { throw script_error("broken on purpose"); });
    registerMethod("boom", [](const VariantList&) -> variant { throw std::runtime_error("internal detail"); });
    registerMethod("count", [this](const VariantList&) { return variant(++calls); });
    registerAttribute("answer", variant(42), true);
  }
  int calls = 0;
};

// A scriptable object with no members at all.
class BareApi : public JSAPI {
 public:
  void invalidate() override {}
  using JSAPI::getMemberNames;
  using JSAPI::GetProperty;
  using JSAPI::HasMethod;
  using JSAPI::HasProperty;
  using JSAPI::Invoke;
  using JSAPI::RemoveProperty;
  using JSAPI::SetProperty;
  void getMemberNames(std::vector<std::string>&) const override {}
  std::size_t getMemberCount() const override { return 0; }
  bool HasMethod(const std::string&) const override { return false; }
  bool HasProperty(const std::string&) const override { return false; }
  bool HasProperty(int) const override { return false; }
  variant GetProperty(const std::string& name) override { throw invalid_member(name); }
  void SetProperty(const std::string& name, const variant&) override { throw invalid_member(name); }
  variant GetProperty(int) override { throw invalid_member("index"); }
  void SetProperty(int, const variant&) override { throw invalid_member("index"); }
  void RemoveProperty(const std::string& name) override { throw invalid_member(name); }
  void RemoveProperty(int) override { throw invalid_member("index"); }
  variant Invoke(const std::string& name, const VariantList&) override { throw invalid_member(name); }
  variant Construct(const VariantList&) override { throw invalid_member("constructor"); }
};

// One browser, one module, one instance with its host. Every reference the
// bridge takes must be given back by the end of the test: the browser's
// objects and references, and its memory, are counted before the host is
// made and after it is gone.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module = Npapi::NpapiPluginModule::GetModule(&module_key);
    ASSERT_NE(module, nullptr);
    table = browser.fullTable();
    module->setNetscapeFuncs(&table);
    objects_before = browser.liveObjects();
    references_before = browser.totalReferences();
    blocks_before = browser.blocksOut();
    npp = browser.newInstance();
    OneShotManager::getInstance().npp_register(npp);
    host = std::make_shared<Npapi::NpapiBrowserHost>(module, npp);
    host->setBrowserFuncs(&table);
  }

  void TearDown() override {
    endHost();
    browser.clearPageScripts();
    EXPECT_EQ(browser.liveObjects(), objects_before);
    EXPECT_EQ(browser.totalReferences(), references_before);
    EXPECT_EQ(browser.blocksOut(), blocks_before);
    EXPECT_EQ(browser.badFrees(), 0);
    Npapi::NpapiPluginModule::ReleaseModule(&module_key);
  }

  // NPP_Destroy's part: the host shuts down and goes, the instance ends.
  void endHost() {
    if (!host) return;
    host->shutdown();
    host.reset();
    OneShotManager::getInstance().npp_unregister(npp);
    browser.destroyInstance(npp);
    browser.runPending();
  }

  NPIdentifier id(const char* name) { return host->GetStringIdentifier(name); }

  // A page value, given back when the test is done with it.
  struct Value {
    explicit Value(Npapi::NpapiBrowserHost& h) : host(h) {
      value.type = NPVariantType_Void;
      value.value.objectValue = nullptr;
    }
    ~Value() { host.ReleaseVariantValue(&value); }
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    NPVariant* get() { return &value; }
    Npapi::NpapiBrowserHost& host;
    NPVariant value;
  };

  static NPVariant objectValue(NPObject* object) {
    NPVariant v;
    v.type = NPVariantType_Object;
    v.value.objectValue = object;
    return v;
  }
  static NPVariant textValue(const char* text) {
    NPVariant v;
    v.type = NPVariantType_String;
    v.value.stringValue.UTF8Characters = text;
    v.value.stringValue.UTF8Length = static_cast<uint32_t>(std::char_traits<char>::length(text));
    return v;
  }

  // Two page functions and an interface object whose "onping" is a third:
  // the listeners of an event, in the order they are to hear it.
  struct PingListeners {
    NPObject* first;
    NPObject* second;
    NPObject* iface;
    NPObject* method;
  };
  PingListeners newPingListeners() {
    PingListeners page{browser.newPageFunction("first"), browser.newPageFunction("second"),
                       browser.newPageObject(), browser.newPageFunction("iface.onping")};
    NPVariant method_value = objectValue(page.method);
    host->SetProperty(page.iface, id("onping"), &method_value);
    return page;
  }
  void release(const PingListeners& page) {
    for (NPObject* o : {page.first, page.second, page.iface, page.method}) host->ReleaseObject(o);
  }
  // Our handle on a page object.
  JSObjectPtr handleOn(NPObject* object) {
    NPVariant value = objectValue(object);
    return host->getVariant(&value).cast<JSObjectPtr>();
  }
  // What the page logs once each listener has heard "onping" with 7.
  static std::vector<std::string> pingHeard() {
    return {"first(int 7)", "second(int 7)", "iface.onping(int 7)"};
  }

  static inline int module_key = 0;
  SubstituteBrowser browser;
  NPNetscapeFuncs table{};
  Npapi::NpapiPluginModule* module = nullptr;
  NPP npp = nullptr;
  Npapi::NpapiBrowserHostPtr host;
  std::size_t objects_before = 0;
  long references_before = 0;
  std::size_t blocks_before = 0;
};

}  // namespace FB::testing
