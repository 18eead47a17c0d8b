// Our scriptable objects as the page sees them (their browser objects'
// callbacks), and our handles on page objects, over the substitute browser.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge_fixture.h"

namespace FB::testing {
namespace {

using Npapi::NPJavascriptObject;
using Npapi::NPObjectAPI;

// Tests how the page sees our scriptable objects, by calling each face's callbacks through the
// host as the browser would, and how our handles on page objects read, write, call and fire events
// into the page. PageFaceTest makes a TestApi face in SetUp and releases it in TearDown unless a
// test took it over by setting face to null. Its read and call helpers turn the browser's replies
// into describe text, with "failed" or "no function" marking a refusal. Later tests check what
// happens once the object, the host or the instance has gone: the callbacks and handle methods
// tested must then answer false, empty or with a thrown error.
class PageFaceTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    api = std::make_shared<TestApi>();
    face = host->getJSAPIWrapper(api, false);
    ASSERT_NE(face, nullptr);
  }
  void TearDown() override {
    if (face) host->ReleaseObject(face);
    face = nullptr;
    BridgeTest::TearDown();
  }
  // The page reads a member of the face.
  std::string read(const char* name) {
    Value result(*host);
    // A refused read returns "failed", which describe never produces, so callers can tell a
    // refusal from a value.
    if (!host->GetProperty(face, id(name), result.get())) return "failed";
    return browser.describe(result.value);
  }
  // The page calls a function-valued member of the face.
  std::string call(const char* name, std::vector<NPVariant> args) {
    Value member(*host);
    // A function-valued member is read as a property, and the returned object is then invoked with
    // InvokeDefault, the way the page calls the function it got.
    if (!host->GetProperty(face, id(name), member.get()) ||
        member.value.type != NPVariantType_Object) {
      return "no function";
    }
    Value result(*host);
    if (!host->InvokeDefault(member.value.value.objectValue, args.data(),
                             static_cast<uint32_t>(args.size()), result.get())) {
      return "failed";
    }
    return browser.describe(result.value);
  }
  std::shared_ptr<TestApi> api;
  NPObject* face = nullptr;
};

TEST_F(PageFaceTest, ClassIsVersionThreeWithEveryCallback) {
  const NPClass& c = NPJavascriptObject::NPJavascriptObjectClass;
  // The class must declare struct version 3 with all twelve callbacks set. isNPJavaScriptObject
  // must not claim the browser's own window object.
  EXPECT_EQ(c.structVersion, 3u);
  for (const void* callback :
       {(const void*)c.allocate, (const void*)c.deallocate, (const void*)c.invalidate,
        (const void*)c.hasMethod, (const void*)c.invoke, (const void*)c.invokeDefault,
        (const void*)c.hasProperty, (const void*)c.getProperty, (const void*)c.setProperty,
        (const void*)c.removeProperty, (const void*)c.enumerate, (const void*)c.construct}) {
    EXPECT_NE(callback, nullptr);
  }
  EXPECT_FALSE(NPJavascriptObject::isNPJavaScriptObject(browser.windowObject()));
}

TEST_F(PageFaceTest, MethodObjectsReadAsFunctionValuedProperties) {
  // The default TestApi exposes echo as a method object, so it counts as a property holding an
  // object, not a method. toString stays a real method.
  EXPECT_TRUE(host->HasMethod(face, id("toString")));
  EXPECT_FALSE(host->HasMethod(face, id("echo")));
  EXPECT_TRUE(host->HasProperty(face, id("echo")));
  EXPECT_FALSE(host->HasProperty(face, id("toString")));
  EXPECT_EQ(read("echo"), "plugin object");
  NPVariant five;
  five.type = NPVariantType_Int32;
  five.value.intValue = 5;
  EXPECT_EQ(call("echo", {five}), "int 5");
  EXPECT_EQ(read("answer"), "int 42");
  // The three built-ins are also function-valued properties, not methods.
  for (const char* builtin : {"addEventListener", "removeEventListener", "getLastException"}) {
    EXPECT_TRUE(host->HasProperty(face, id(builtin))) << builtin;
    EXPECT_EQ(read(builtin), "plugin object") << builtin;
  }
}

TEST_F(PageFaceTest, PlainMethodsAreMethodsWhenNotMethodObjects) {
  // Built with false, TestApi exposes echo as a plain method: HasMethod is true and Invoke calls
  // it by name.
  auto plain = std::make_shared<TestApi>(false);
  NPObject* other = host->getJSAPIWrapper(plain, false);
  EXPECT_TRUE(host->HasMethod(other, id("echo")));
  EXPECT_FALSE(host->HasProperty(other, id("echo")));
  NPVariant text = textValue("hi");
  Value result(*host);
  EXPECT_TRUE(host->Invoke(other, id("echo"), &text, 1, result.get()));
  EXPECT_EQ(browser.describe(result.value), "\"hi\"");
  host->ReleaseObject(other);
}

TEST_F(PageFaceTest, AssigningToAMethodFailsAndSaysWhy) {
  NPVariant one;
  one.type = NPVariantType_Int32;
  one.value.intValue = 1;
  // Assigning to a method fails. The refusal reaches the browser as an exception, and
  // getLastException returns the same text afterwards.
  EXPECT_FALSE(host->SetProperty(face, id("echo"), &one));
  EXPECT_EQ(browser.lastException(), "This property cannot be changed");
  EXPECT_EQ(call("getLastException", {}), "\"This property cannot be changed\"");
  // Any other plug-in object in the process tells the same.
  auto other_api = std::make_shared<BareApi>();
  NPObject* other = host->getJSAPIWrapper(other_api, false);
  Value method(*host);
  // The last exception is not kept per object: a different face reports the same text.
  ASSERT_TRUE(host->GetProperty(other, id("getLastException"), method.get()));
  Value result(*host);
  ASSERT_TRUE(host->InvokeDefault(method.value.value.objectValue, nullptr, 0, result.get()));
  EXPECT_EQ(browser.describe(result.value), "\"This property cannot be changed\"");
  host->ReleaseObject(other);
}

TEST_F(PageFaceTest, EveryFailureIsFalseForTheBrowser) {
  // A script_error thrown by the member crosses to the page with its own message and becomes the
  // last exception.
  EXPECT_EQ(call("fail", {}), "failed");
  EXPECT_EQ(browser.lastException(), "broken on purpose");
  EXPECT_EQ(NPJavascriptObject::lastException().convert_cast<std::string>(), "broken on purpose");
  // Not a script error: nothing crosses, the page gets a generic text.
  EXPECT_EQ(call("boom", {}), "failed");
  EXPECT_EQ(NPJavascriptObject::lastException().convert_cast<std::string>(),
            "An unexpected error occurred in the plug-in");
  EXPECT_EQ(browser.lastException(), "An unexpected error occurred in the plug-in");
  // A member that does not exist.
  Value result(*host);
  EXPECT_FALSE(host->Invoke(face, id("nothing"), nullptr, 0, result.get()));
}

TEST_F(PageFaceTest, ObjectWithoutMembersEnumeratesTheThreeBuiltIns) {
  auto bare = std::make_shared<BareApi>();
  NPObject* other = host->getJSAPIWrapper(bare, false);
  NPIdentifier* ids = nullptr;
  uint32_t count = 0;
  // A BareApi has no members of its own, yet enumeration lists exactly the three built-ins in this
  // order. The identifier array is browser memory and is freed with MemFree.
  ASSERT_TRUE(host->Enumerate(other, &ids, &count));
  std::vector<std::string> names;
  for (uint32_t i = 0; i < count; ++i) names.push_back(host->StringFromIdentifier(ids[i]));
  host->MemFree(ids);
  EXPECT_EQ(names, (std::vector<std::string>{"addEventListener", "removeEventListener",
                                             "getLastException"}));
  EXPECT_TRUE(host->HasMethod(other, id("toString")));
  host->ReleaseObject(other);
}

TEST_F(PageFaceTest, ListenerForTypeXHearsEventOnX) {
  NPObject* listener = browser.newPageFunction("listener");
  NPVariant args[2] = {textValue("x"), objectValue(listener)};
  // Registering type "x" makes the listener hear event "onx". FireEvent only queues the call; the
  // page log fills once runPending runs it.
  EXPECT_EQ(call("addEventListener", {args[0], args[1]}), "undefined");
  api->FireEvent("onx", VariantList{variant(5), variant(VariantList{variant("a")})});
  EXPECT_TRUE(browser.pageLog().empty());  // from a page timer, later
  browser.runPending();
  EXPECT_EQ(browser.pageLog(), std::vector<std::string>{"listener(int 5, [\"a\"])"});
  // After removal, a later "onx" adds nothing to the log, which stays at one entry.
  EXPECT_EQ(call("removeEventListener", {args[0], args[1]}), "undefined");
  api->FireEvent("onx", VariantList{});
  browser.runPending();
  EXPECT_EQ(browser.pageLog().size(), 1u);
  // Two or three arguments only.
  EXPECT_EQ(call("addEventListener", {args[0]}), "failed");
  EXPECT_EQ(NPJavascriptObject::lastException().convert_cast<std::string>(), "Invalid Arguments");
  host->ReleaseObject(listener);
}

TEST_F(PageFaceTest, KeptListenerFunctionOutlivingItsObjectFailsCleanly) {
  Value add(*host);
  // The built-in function object is kept after its face is released.
  ASSERT_TRUE(host->GetProperty(face, id("addEventListener"), add.get()));
  host->ReleaseObject(face);
  face = nullptr;
  NPObject* listener = browser.newPageFunction("listener");
  NPVariant args[2] = {textValue("x"), objectValue(listener)};
  Value result(*host);
  // Called after the face has gone, the function fails with the same "Invalid Arguments" text a
  // wrong argument count gives.
  EXPECT_FALSE(host->InvokeDefault(add.value.value.objectValue, args, 2, result.get()));
  EXPECT_EQ(NPJavascriptObject::lastException().convert_cast<std::string>(), "Invalid Arguments");
  host->ReleaseObject(listener);
}

TEST_F(PageFaceTest, CallbacksAfterTheHostHasGoneAreRefused) {
  NPObject* kept = face;
  face = nullptr;
  // After endHost the kept face's callbacks return false and leave the result Void. Its last
  // reference then goes back through the module, since no host remains.
  endHost();
  NPVariant result;
  EXPECT_FALSE(NPJavascriptObject::InvokeDefault(kept, nullptr, 0, &result));
  EXPECT_FALSE(NPJavascriptObject::HasMethod(kept, nullptr));
  EXPECT_EQ(result.type, NPVariantType_Void);
  module->ReleaseObject(kept);
}

// ---- our handles on page objects

// Page objects stored on a built-in listener function whose face the page
// keeps past the instance (an attribute, and a listener of its own) go
// back as the host ends; the counts at tear-down tell.
TEST_F(PageFaceTest, PageObjectsOnAKeptListenerFunctionGoBackAsTheHostEnds) {
  // The built-in function face has its own addEventListener. Both a stored property and a listener
  // are attached to that function, and then the test's own references are released.
  NPVariant add;
  ASSERT_TRUE(host->GetProperty(face, id("addEventListener"), &add));
  NPObject* function = add.value.objectValue;
  NPVariant own_add;
  ASSERT_TRUE(host->GetProperty(function, id("addEventListener"), &own_add));

  NPObject* stored = browser.newPageFunction("stored");
  NPObject* listener = browser.newPageFunction("listener");
  NPVariant stored_value = objectValue(stored);
  EXPECT_TRUE(host->SetProperty(function, id("kept"), &stored_value));
  NPVariant args[2] = {textValue("x"), objectValue(listener)};
  NPVariant result;
  EXPECT_TRUE(host->InvokeDefault(own_add.value.objectValue, args, 2, &result));
  host->ReleaseObject(stored);
  host->ReleaseObject(listener);

  NPObject* kept_face = face;
  face = nullptr;
  // The host ends while the page still holds three faces. The module releases them afterwards, and
  // the fixture's counts at tear-down show whether the stored page objects were given back.
  endHost();
  module->ReleaseObject(own_add.value.objectValue);
  module->ReleaseObject(function);
  module->ReleaseObject(kept_face);
}

TEST_F(BridgeTest, HandleReadsAndWritesPageObjectsByNameAndIndex) {
  NPObject* page = browser.newPageObject();
  NPVariant in = objectValue(page);
  {
    const JSObjectPtr object = host->getVariant(&in).cast<JSObjectPtr>();
    // Numeric and named properties go through the same handle. Member names come back with "3"
    // before "a".
    object->SetProperty("a", variant(1));
    object->SetProperty(3, variant("three"));
    EXPECT_EQ(object->GetProperty("a").cast<int>(), 1);
    EXPECT_EQ(object->GetProperty(3).cast<std::string>(), "three");
    EXPECT_TRUE(object->HasProperty("a"));
    std::vector<std::string> names;
    object->getMemberNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"3", "a"}));
    EXPECT_EQ(object->getMemberCount(), 2u);
    object->RemoveProperty("a");
    EXPECT_FALSE(object->HasProperty("a"));
    // The event id is the page's NPObject itself, and the event context is the instance.
    EXPECT_EQ(object->getEventId(), page);
    EXPECT_EQ(object->getEventContext(), npp);
    try {
      // A refused call throws script_error carrying the method name, and a refused construct
      // carries "constructor".
      object->Invoke("missing", VariantList{});
      ADD_FAILURE() << "the page refused";
    } catch (const script_error& e) {
      EXPECT_STREQ(e.what(), "missing");
    }
    try {
      object->Construct(VariantList{});
      ADD_FAILURE() << "the page refused";
    } catch (const script_error& e) {
      EXPECT_STREQ(e.what(), "constructor");
    }
  }
  host->ReleaseObject(page);
}

TEST_F(BridgeTest, PageFunctionHandedInAndBackIsTheSameObject) {
  NPObject* function = browser.newPageFunction("f", "done");
  auto api = std::make_shared<TestApi>();
  NPObject* face = host->getJSAPIWrapper(api, false);
  NPVariant arg = objectValue(function);
  {
    Value result(*host);
    // echo returns its argument, so the page gets the same NPObject back. The result adds a
    // reference (2) until its Value goes away.
    ASSERT_TRUE(host->Invoke(face, id("echo"), &arg, 1, result.get()));
    EXPECT_EQ(result.value.value.objectValue, function);
    EXPECT_EQ(function->referenceCount, 2u);
  }
  EXPECT_EQ(function->referenceCount, 1u);
  // And our handle calls it as a function.
  const JSObjectPtr handle = host->getVariant(&arg).cast<JSObjectPtr>();
  // Invoking with an empty name calls the page function itself. It returns "done" and the call
  // appears in the page log.
  EXPECT_EQ(handle->Invoke("", VariantList{variant(1)}).cast<std::string>(), "done");
  EXPECT_EQ(browser.pageLog(), std::vector<std::string>{"f(int 1)"});
  host->ReleaseObject(face);
  host->ReleaseObject(function);
}

TEST_F(BridgeTest, OurOwnObjectHandedBackIsCalledWithoutTheBrowser) {
  auto api = std::make_shared<TestApi>();
  NPObject* face = host->getJSAPIWrapper(api, false);
  NPVariant in = objectValue(face);
  {
    const JSObjectPtr handle =
        std::static_pointer_cast<JSObject>(host->getVariant(&in).cast<JSObjectPtr>());
    const auto proxy = std::dynamic_pointer_cast<NPObjectAPI>(handle);
    ASSERT_TRUE(proxy);
    // A handle on one of our own faces resolves to the TestApi. The calls then go straight to it:
    // the browser's invoke counters do not move, and the api counts one call.
    EXPECT_EQ(proxy->getJSAPI(), api);
    const int invokes = browser.calls("invoke") + browser.calls("invokeDefault");
    EXPECT_EQ(proxy->Invoke("count", VariantList{}).cast<int>(), 1);
    EXPECT_EQ(proxy->GetProperty("answer").cast<int>(), 42);
    EXPECT_EQ(browser.calls("invoke") + browser.calls("invokeDefault"), invokes);
    EXPECT_EQ(api->calls, 1);
  }
  host->ReleaseObject(face);
}

TEST_F(BridgeTest, HandleKeptAfterTheInstanceEndedAnswersNeutrally) {
  NPObject* page = browser.newPageObject();
  NPVariant in = objectValue(page);
  const JSObjectPtr handle = host->getVariant(&in).cast<JSObjectPtr>();
  // The browser takes back what the instance held when it ends.
  host->deferred_release(page);
  endHost();
  // Once the instance has ended, the handle answers neutrally: false, empty, zero or a null
  // context. getHost throws bad_cast, and firing events throws script_error.
  EXPECT_FALSE(handle->isValid());
  EXPECT_FALSE(handle->HasMethod("x"));
  EXPECT_FALSE(handle->HasProperty(0));
  EXPECT_TRUE(handle->GetProperty("x").empty());
  EXPECT_EQ(handle->Invoke("x", VariantList{}).cast<bool>(), false);
  EXPECT_EQ(handle->getMemberCount(), 0u);
  EXPECT_EQ(handle->getEventContext(), nullptr);
  EXPECT_THROW(std::static_pointer_cast<NPObjectAPI>(handle)->getHost(), std::bad_cast);
  EXPECT_THROW(handle->callMultipleFunctions("onx", {}, {}, {}), script_error);
  module->ReleaseObject(page);
}

TEST_F(BridgeTest, EventReachesHandlersThenInterfacesThroughTheDelayedCall) {
  const PingListeners page = newPingListeners();
  {
    const JSObjectPtr h1 = handleOn(page.first);
    const JSObjectPtr h2 = handleOn(page.second);
    const JSObjectPtr i1 = handleOn(page.iface);
    // Handler and interface calls are queued as delayed calls, so nothing reaches the page log
    // until runPending.
    h1->callMultipleFunctions("onping", VariantList{variant(7)}, {h1, h2}, {i1});
    EXPECT_TRUE(browser.pageLog().empty());
    EXPECT_EQ(browser.delayedCalls(3), 2);
    EXPECT_EQ(browser.delayedCalls(4), 1);
    browser.runPending();
    EXPECT_EQ(browser.pageLog(), pingHeard());
  }
  release(page);
}

TEST_F(BridgeTest, OwnListenerThatFailsDoesNotKeepTheEventFromTheOthers) {
  auto failing = std::make_shared<TestApi>();
  // The default method throws, so our own listener fails when the event reaches it.
  failing->registerMethod("", [](const VariantList&) -> variant { throw script_error("no"); });
  NPObject* face = host->getJSAPIWrapper(failing, false);
  NPObject* page = browser.newPageFunction("page");
  NPVariant v1 = objectValue(face), v2 = objectValue(page);
  {
    const JSObjectPtr own = host->getVariant(&v1).cast<JSObjectPtr>();
    const JSObjectPtr other = host->getVariant(&v2).cast<JSObjectPtr>();
    // The failure does not escape callMultipleFunctions, and the page listener still receives the
    // event.
    EXPECT_NO_THROW(other->callMultipleFunctions("onx", VariantList{variant(1)}, {own, other}, {}));
    browser.runPending();
    EXPECT_EQ(browser.pageLog(), std::vector<std::string>{"page(int 1)"});
  }
  host->ReleaseObject(face);
  host->ReleaseObject(page);
}

TEST_F(BridgeTest, OwnObjectByIndexGoesToTheObjectItself) {
  auto api = std::make_shared<TestApi>();
  NPObject* face = host->getJSAPIWrapper(api, false);
  NPVariant in = objectValue(face);
  {
    const JSObjectPtr handle = host->getVariant(&in).cast<JSObjectPtr>();
    const int browser_reads = browser.calls("getproperty") + browser.calls("setproperty");
    // Index access on a handle to our own object goes to the TestApi directly: the value is
    // visible through the api and no browser getproperty or setproperty is counted.
    handle->SetProperty(4, variant("four"));
    EXPECT_EQ(handle->GetProperty(4).convert_cast<std::string>(), "four");
    EXPECT_EQ(api->GetProperty(4).convert_cast<std::string>(), "four");
    EXPECT_EQ(handle->HasProperty(4), api->HasProperty(4));
    EXPECT_EQ(browser.calls("getproperty") + browser.calls("setproperty"), browser_reads);
    // Once our object has gone, the handle answers for it neutrally.
    handle->invalidate();
    EXPECT_FALSE(handle->HasMethod("echo"));
    EXPECT_EQ(handle->Invoke("echo", VariantList{variant(1)}).cast<bool>(), false);
  }
  host->ReleaseObject(face);
}

TEST_F(BridgeTest, GoneObjectGetsAnUncachedFace) {
  std::weak_ptr<JSAPI> gone;
  {
    auto api = std::make_shared<TestApi>();
    gone = api;
  }
  // An expired weak pointer still gets a face, but it is not cached, and the page's calls on it
  // are refused.
  NPObject* face = host->getJSAPIWrapper(gone, false);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(host->wrapperCacheSize(), 0u);
  // The page's calls on it are refused.
  NPVariant result;
  EXPECT_FALSE(NPJavascriptObject::InvokeDefault(face, nullptr, 0, &result));
  host->ReleaseObject(face);
}

TEST(BridgeHostEnd, HostEndedWithoutShutdownGivesBackWhatItHeld) {
  // The static key's address identifies the module for GetModule and ReleaseModule.
  static int key = 0;
  SubstituteBrowser browser;
  NPNetscapeFuncs table = browser.fullTable();
  Npapi::NpapiPluginModule* module = Npapi::NpapiPluginModule::GetModule(&key);
  ASSERT_NE(module, nullptr);
  module->setNetscapeFuncs(&table);
  const long references = browser.totalReferences();
  NPP npp = browser.newInstance();
  {
    auto host = std::make_shared<Npapi::NpapiBrowserHost>(module, npp);
    host->setBrowserFuncs(&table);
    // The host takes browser references while it lives. Destroying it without shutdown must bring
    // the total back to the starting count before the instance is destroyed.
    EXPECT_GT(browser.totalReferences(), references);
  }
  EXPECT_EQ(browser.totalReferences(), references);
  browser.destroyInstance(npp);
  Npapi::NpapiPluginModule::ReleaseModule(&key);
}

}  // namespace
}  // namespace FB::testing
