// The module object: one per calling browser image, the factory's global
// initialise with the first and deinitialise after the last, the browser's
// version, the services that need no instance, and their fallbacks.

#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "NpapiCore/NpapiBrowserCalls.h"
#include "NpapiCore/NpapiPluginModule.h"
#include "counting_factory.h"
#include "substitute_browser.h"

namespace {

using FB::Npapi::NpapiPluginModule;
using FB::testing::CountingFactory;
using FB::testing::SubstituteBrowser;

// Two entry points of a pretend browser image (this test program): each
// finds its module the way the exported entry points do.
__attribute__((noinline)) NpapiPluginModule* enterGetEntryPoints() {
  // noinline keeps a real call frame, so the return address lies in the calling test inside this
  // program's image; moduleKey turns it into that image's load base, and all three entry helpers
  // therefore reach the same module.
  return NpapiPluginModule::GetModule(NpapiPluginModule::moduleKey(__builtin_return_address(0)));
}
__attribute__((noinline)) NpapiPluginModule* enterInitialize() {
  return NpapiPluginModule::GetModule(NpapiPluginModule::moduleKey(__builtin_return_address(0)));
}
__attribute__((noinline)) void enterShutdown() {
  NpapiPluginModule::ReleaseModule(NpapiPluginModule::moduleKey(__builtin_return_address(0)));
}

// Every test starts and ends with no module and a factory that works.
class ModuleTest : public ::testing::Test {
 protected:
  // The factory is one object for the whole program, so the counts are recorded here and each test
  // checks only the change since its start; a module left alive by an earlier test fails this
  // assertion.
  void SetUp() override {
    ASSERT_EQ(NpapiPluginModule::liveModules(), 0);
    factory.fail_initialise = false;
    initialised_before = factory.initialised;
    deinitialised_before = factory.deinitialised;
  }
  // Resets the failure switch even when a test stopped early, and checks that every module a test
  // got was released again.
  void TearDown() override {
    factory.fail_initialise = false;
    EXPECT_EQ(NpapiPluginModule::liveModules(), 0);
  }
  // Initialisations since SetUp, e.g. 3 before and 4 now gives 1.
  int initialised() const { return factory.initialised - initialised_before; }
  int deinitialised() const { return factory.deinitialised - deinitialised_before; }

  // The same singleton getFactoryInstance hands to the module, so its counts reflect the module's
  // calls.
  CountingFactory& factory = CountingFactory::get();
  int initialised_before = 0;
  int deinitialised_before = 0;
};

// The key for any address is the load base dladdr reports for the image holding it: two functions
// of this program share one key, a libc function gets another, non-null key, and a null address
// gives a null key.
TEST_F(ModuleTest, KeyIsTheLoadBaseOfTheCallersImage) {
  Dl_info self;
  ASSERT_NE(dladdr(reinterpret_cast<const void*>(&enterInitialize), &self), 0);
  EXPECT_EQ(NpapiPluginModule::moduleKey(reinterpret_cast<const void*>(&enterInitialize)),
            self.dli_fbase);
  EXPECT_EQ(NpapiPluginModule::moduleKey(reinterpret_cast<const void*>(&enterShutdown)),
            self.dli_fbase);
  // Another image, another key.
  const auto* in_libc = reinterpret_cast<const void*>(&gnu_get_libc_version);
  EXPECT_NE(NpapiPluginModule::moduleKey(in_libc), self.dli_fbase);
  EXPECT_NE(NpapiPluginModule::moduleKey(in_libc), nullptr);
  EXPECT_EQ(NpapiPluginModule::moduleKey(nullptr), nullptr);
}

// Two entry points called one after the other with the same image key get one module and one
// global initialise; the single shutdown removes it and deinitialises once.
TEST_F(ModuleTest, MacAndUnixStartOrdersReachOneModuleAndInitialiseOnce) {
  NpapiPluginModule* const first = enterGetEntryPoints();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(enterInitialize(), first);
  EXPECT_EQ(NpapiPluginModule::liveModules(), 1);
  EXPECT_EQ(initialised(), 1);
  EXPECT_EQ(deinitialised(), 0);

  enterShutdown();
  EXPECT_EQ(NpapiPluginModule::liveModules(), 0);
  EXPECT_EQ(deinitialised(), 1);
}

// Two distinct keys give two distinct modules, yet global initialise runs only with the first and
// deinitialise only when the second is released.
TEST_F(ModuleTest, FirstModuleStartsTheGlobalStateAndTheLastEndsIt) {
  static const char browser_a = 'a', browser_b = 'b';
  NpapiPluginModule* const a = NpapiPluginModule::GetModule(&browser_a);
  NpapiPluginModule* const b = NpapiPluginModule::GetModule(&browser_b);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(NpapiPluginModule::liveModules(), 2);
  EXPECT_EQ(initialised(), 1);

  NpapiPluginModule::ReleaseModule(&browser_a);
  EXPECT_EQ(deinitialised(), 0);
  NpapiPluginModule::ReleaseModule(&browser_b);
  EXPECT_EQ(deinitialised(), 1);

  // A second shutdown, and one whose module never existed, end nothing
  // more: the global state was ended once and is not running.
  NpapiPluginModule::ReleaseModule(&browser_b);
  // Releasing a key again, or one already gone, finds no module and so deinitialises nothing.
  NpapiPluginModule::ReleaseModule(&browser_a);
  EXPECT_EQ(deinitialised(), 1);

  // A later start starts it again.
  ASSERT_NE(NpapiPluginModule::GetModule(&browser_a), nullptr);
  // Once every module was released, the next GetModule counts as a first module and initialises
  // again.
  EXPECT_EQ(initialised(), 2);
  NpapiPluginModule::ReleaseModule(&browser_a);
  EXPECT_EQ(deinitialised(), 2);
}

// Releasing a key that never got a module must neither drop the live one nor end the global state.
TEST_F(ModuleTest, ReleaseOfAnUnknownKeyLeavesLiveModulesAlone) {
  static const char browser_a = 'a', stranger = 's';
  ASSERT_NE(NpapiPluginModule::GetModule(&browser_a), nullptr);
  NpapiPluginModule::ReleaseModule(&stranger);
  EXPECT_EQ(NpapiPluginModule::liveModules(), 1);
  EXPECT_EQ(deinitialised(), 0);
  NpapiPluginModule::ReleaseModule(&browser_a);
  EXPECT_EQ(deinitialised(), 1);
}

// The factory throws from initialise; GetModule still returns a module, a second GetModule returns
// the same one without retrying, and its release skips deinitialise because nothing was started.
TEST_F(ModuleTest, AFailedGlobalStartStillGivesAModuleAndIsNotEnded) {
  static const char browser_a = 'a';
  factory.fail_initialise = true;
  NpapiPluginModule* const module = NpapiPluginModule::GetModule(&browser_a);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(initialised(), 1);
  EXPECT_EQ(NpapiPluginModule::GetModule(&browser_a), module);
  EXPECT_EQ(initialised(), 1);
  NpapiPluginModule::ReleaseModule(&browser_a);
  EXPECT_EQ(deinitialised(), 0);

  // The next start tries again.
  factory.fail_initialise = false;
  // With the failure switched off the next first module initialises again, and this time its
  // release deinitialises: 2 initialisations, 1 deinitialisation.
  ASSERT_NE(NpapiPluginModule::GetModule(&browser_a), nullptr);
  EXPECT_EQ(initialised(), 2);
  NpapiPluginModule::ReleaseModule(&browser_a);
  EXPECT_EQ(deinitialised(), 1);
}

// isMainThread is true on the thread that called GetModule and false when asked from another
// thread.
TEST_F(ModuleTest, RemembersTheThreadThatMadeIt) {
  static const char browser_a = 'a';
  NpapiPluginModule* const module = NpapiPluginModule::GetModule(&browser_a);
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(module->isMainThread());
  bool elsewhere = true;
  std::thread([&] { elsewhere = module->isMainThread(); }).join();
  EXPECT_FALSE(elsewhere);
  NpapiPluginModule::ReleaseModule(&browser_a);
}

// The plug-in side is always 0.27; the browser version splits into high byte as major and low byte
// as minor, so 0x0113 gives 1 and 19 and 26 gives 0 and 26.
TEST_F(ModuleTest, VersionGivesOursAndTheBrowserTables) {
  static const char browser_a = 'a';
  SubstituteBrowser browser;
  NpapiPluginModule* const module = NpapiPluginModule::GetModule(&browser_a);
  ASSERT_NE(module, nullptr);
  struct Case {
    uint16_t version;
    int major;
    int minor;
  };
  for (const Case c : {Case{26, 0, 26}, Case{17, 0, 17}, Case{0x0113, 1, 19}}) {
    auto handed = browser.handOver(c.version, 448);
    module->setNetscapeFuncs(handed.get());
    int plugin_major = -1, plugin_minor = -1, browser_major = -1, browser_minor = -1;
    module->Version(&plugin_major, &plugin_minor, &browser_major, &browser_minor);
    EXPECT_EQ(plugin_major, 0);
    EXPECT_EQ(plugin_minor, 27);
    EXPECT_EQ(browser_major, c.major) << c.version;
    EXPECT_EQ(browser_minor, c.minor) << c.version;
  }
  // Null output pointers are allowed and the call writes nothing through them.
  module->Version(nullptr, nullptr, nullptr, nullptr);  // outputs not wanted
  NpapiPluginModule::ReleaseModule(&browser_a);
}

// Fixture: a module over the substitute browser's version-26 table.
class ModuleServices : public ModuleTest {
 protected:
  // Each test gets a module keyed by the address of key, fed the substitute browser's version-26
  // table of 448 bytes.
  void SetUp() override {
    ModuleTest::SetUp();
    module = NpapiPluginModule::GetModule(&key);
    ASSERT_NE(module, nullptr);
    auto handed = browser.handOver(26, 448);
    module->setNetscapeFuncs(handed.get());
  }
  // After release, every block the browser allocated must have been freed, and no free may have
  // hit a block the browser did not hand out.
  void TearDown() override {
    NpapiPluginModule::ReleaseModule(&key);
    EXPECT_EQ(browser.blocksOut(), 0u);
    EXPECT_EQ(browser.badFrees(), 0);
    ModuleTest::TearDown();
  }

  // Only its address matters: static storage gives it one fixed address that serves as the module
  // key.
  static constexpr char key = 'k';
  SubstituteBrowser browser;
  NpapiPluginModule* module = nullptr;
};

// The same name always yields the same identifier, a different name a different one; an integer
// identifier is not a string and reads back as an empty string. The batch call fills ids in order
// and reuses the existing identifier for a repeated name.
TEST_F(ModuleServices, IdentifiersOneNameOneIdentifier) {
  const NPIdentifier record = module->GetStringIdentifier("record");
  EXPECT_NE(record, nullptr);
  EXPECT_EQ(module->GetStringIdentifier("record"), record);
  EXPECT_NE(module->GetStringIdentifier("serial"), record);
  EXPECT_TRUE(module->IdentifierIsString(record));
  EXPECT_EQ(module->StringFromIdentifier(record), "record");

  const NPIdentifier seven = module->GetIntIdentifier(7);
  EXPECT_EQ(module->GetIntIdentifier(7), seven);
  EXPECT_FALSE(module->IdentifierIsString(seven));
  EXPECT_EQ(module->IntFromIdentifier(seven), 7);
  EXPECT_EQ(module->StringFromIdentifier(seven), "");

  const NPUTF8* names[] = {"otp1", "record", "otp2"};
  NPIdentifier ids[3] = {};
  module->GetStringIdentifiers(names, 3, ids);
  EXPECT_EQ(ids[1], record);
  EXPECT_EQ(module->StringFromIdentifier(ids[0]), "otp1");
  EXPECT_EQ(module->StringFromIdentifier(ids[2]), "otp2");
  // Every text the browser copied out was freed (checked in TearDown).
}

// MemAlloc goes through the browser, which then counts one outstanding block until MemFree; Retain
// and Release change the window's reference count by one each.
TEST_F(ModuleServices, MemoryAndReferenceCountsReachTheBrowser) {
  void* block = module->MemAlloc(16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(browser.blocksOut(), 1u);
  module->MemFree(block);
  EXPECT_EQ(module->MemFlush(100), 0u);

  NPObject* window = browser.windowObject();
  EXPECT_EQ(module->RetainObject(window), window);
  EXPECT_EQ(window->referenceCount, 2u);
  module->ReleaseObject(window);
  EXPECT_EQ(window->referenceCount, 1u);

  // A result variant's string and object go back to the browser.
  NPVariant text;
  // The string was allocated through the browser, so releasing the variant frees it there and the
  // variant becomes Void.
  text.type = NPVariantType_String;
  auto* chars = static_cast<NPUTF8*>(module->MemAlloc(4));
  std::memcpy(chars, "abc", 4);
  text.value.stringValue = NPString{chars, 3};
  module->ReleaseVariantValue(&text);
  EXPECT_EQ(text.type, NPVariantType_Void);

  NPVariant object;
  object.type = NPVariantType_Object;
  // The extra reference taken here is dropped again by ReleaseVariantValue, bringing the count
  // back to 1.
  object.value.objectValue = module->RetainObject(window);
  module->ReleaseVariantValue(&object);
  EXPECT_EQ(window->referenceCount, 1u);
}

// A second module that was never given a browser table answers each service with its fallback and
// calls nothing in the browser.
TEST_F(ModuleServices, AClearedTableGivesEveryFallback) {
  // The module's own wrappers over a browser that offers nothing.
  static const char bare_key = 'b';
  NpapiPluginModule* const bare = NpapiPluginModule::GetModule(&bare_key);
  ASSERT_NE(bare, nullptr);
  NPObject* window = browser.windowObject();
  const int calls_before = browser.calls("retainobject") + browser.calls("memalloc");

  EXPECT_EQ(bare->MemAlloc(8), nullptr);
  bare->MemFree(nullptr);
  EXPECT_EQ(bare->MemFlush(8), 0u);
  EXPECT_EQ(bare->GetStringIdentifier("record"), nullptr);
  const NPUTF8* names[] = {"a", "b"};
  // Both slots start non-null, so the nulls checked below show that the batch call wrote its
  // fallback into every slot.
  NPIdentifier ids[2] = {window, window};  // whatever was there before
  bare->GetStringIdentifiers(names, 2, ids);
  EXPECT_EQ(ids[0], nullptr);
  EXPECT_EQ(ids[1], nullptr);
  EXPECT_EQ(bare->GetIntIdentifier(3), nullptr);
  // The fallbacks for a null identifier are fixed values: it counts as a string, has no UTF-8 text
  // and an empty string, and its integer is 1.
  EXPECT_TRUE(bare->IdentifierIsString(nullptr));
  EXPECT_EQ(bare->UTF8FromIdentifier(nullptr), nullptr);
  EXPECT_EQ(bare->StringFromIdentifier(nullptr), "");
  EXPECT_EQ(bare->IntFromIdentifier(nullptr), 1);
  // Retain hands the object back without counting a reference, and release leaves it alone, so the
  // count stays at 1.
  EXPECT_EQ(bare->RetainObject(window), window);
  bare->ReleaseObject(window);
  NPVariant v;
  v.type = NPVariantType_Int32;
  v.value.intValue = 5;
  // With no browser, the variant keeps its type and value.
  bare->ReleaseVariantValue(&v);
  EXPECT_EQ(v.type, NPVariantType_Int32);
  EXPECT_EQ(window->referenceCount, 1u);
  EXPECT_EQ(browser.calls("retainobject") + browser.calls("memalloc"), calls_before);
  NpapiPluginModule::ReleaseModule(&bare_key);
}

// Every browser service over an empty table: its fallback, and no call.
TEST(BrowserServiceFallbacks, EveryEntryOfAnEmptyTable) {
  // The same fallbacks reached directly through the npn wrappers with a zeroed table: null or zero
  // for allocation and identifiers, false for scripting calls, NPERR_GENERIC_ERROR for value, URL
  // and stream calls, NPERR_INCOMPATIBLE_VERSION_ERROR for the per-URL and authentication calls.
  NPNetscapeFuncs f;
  std::memset(&f, 0, sizeof(f));
  namespace npn = FB::Npapi::npn;
  NPP_t instance{};
  NPP npp = &instance;
  NPObject object{nullptr, 1};
  NPVariant result;
  result.type = NPVariantType_Int32;  // untouched by a call never made
  NPIdentifier id = &object;
  NPString script{"1", 1};
  char* text = nullptr;
  uint32_t length = 0;
  NPIdentifier* ids = nullptr;
  uint32_t count = 0;

  struct Case {
    const char* entry;
    std::function<bool()> gives_fallback;
  };
  // Calls that return nothing use the comma operator to yield true, so they pass as long as they
  // return without touching their arguments.
  const std::vector<Case> cases = {
      {"memalloc", [&] { return npn::memalloc(f, 1) == nullptr; }},
      {"memfree", [&] { return npn::memfree(f, &object), true; }},
      {"memflush", [&] { return npn::memflush(f, 1) == 0; }},
      {"getstringidentifier", [&] { return npn::getstringidentifier(f, "x") == nullptr; }},
      {"getintidentifier", [&] { return npn::getintidentifier(f, 1) == nullptr; }},
      {"identifierisstring", [&] { return npn::identifierisstring(f, id); }},
      {"utf8fromidentifier", [&] { return npn::utf8fromidentifier(f, id) == nullptr; }},
      {"intfromidentifier", [&] { return npn::intfromidentifier(f, id) == 1; }},
      {"retainobject", [&] { return npn::retainobject(f, &object) == &object; }},
      {"releaseobject", [&] { return npn::releaseobject(f, &object), true; }},
      {"releasevariantvalue", [&] { return npn::releasevariantvalue(f, &result), true; }},
      {"createobject", [&] { return npn::createobject(f, npp, nullptr) == nullptr; }},
      {"invoke", [&] { return !npn::invoke(f, npp, &object, id, nullptr, 0, &result); }},
      {"invokeDefault", [&] { return !npn::invokeDefault(f, npp, &object, nullptr, 0, &result); }},
      {"evaluate", [&] { return !npn::evaluate(f, npp, &object, &script, &result); }},
      {"getproperty", [&] { return !npn::getproperty(f, npp, &object, id, &result); }},
      {"setproperty", [&] { return !npn::setproperty(f, npp, &object, id, &result); }},
      {"removeproperty", [&] { return !npn::removeproperty(f, npp, &object, id); }},
      {"hasproperty", [&] { return !npn::hasproperty(f, npp, &object, id); }},
      {"hasmethod", [&] { return !npn::hasmethod(f, npp, &object, id); }},
      {"enumerate", [&] { return !npn::enumerate(f, npp, &object, &ids, &count); }},
      {"construct", [&] { return !npn::construct(f, npp, &object, nullptr, 0, &result); }},
      {"setexception", [&] { return npn::setexception(f, &object, "boom"), true; }},
      {"getvalue",
       [&] { return npn::getvalue(f, npp, NPNVWindowNPObject, &text) == NPERR_GENERIC_ERROR; }},
      {"setvalue",
       [&] { return npn::setvalue(f, npp, NPPVpluginWindowBool, nullptr) == NPERR_GENERIC_ERROR; }},
      {"uagent", [&] { return npn::uagent(f, npp) == nullptr; }},
      {"geturl", [&] { return npn::geturl(f, npp, "u", nullptr) == NPERR_GENERIC_ERROR; }},
      {"geturlnotify",
       [&] { return npn::geturlnotify(f, npp, "u", nullptr, nullptr) == NPERR_GENERIC_ERROR; }},
      {"posturl",
       [&] { return npn::posturl(f, npp, "u", nullptr, 0, "", 0) == NPERR_GENERIC_ERROR; }},
      {"posturlnotify",
       [&] {
         return npn::posturlnotify(f, npp, "u", nullptr, 0, "", 0, nullptr) ==
                NPERR_GENERIC_ERROR;
       }},
      {"newstream",
       [&] { return npn::newstream(f, npp, nullptr, nullptr, nullptr) == NPERR_GENERIC_ERROR; }},
      {"destroystream",
       [&] { return npn::destroystream(f, npp, nullptr, NPRES_DONE) == NPERR_GENERIC_ERROR; }},
      {"requestread",
       [&] { return npn::requestread(f, nullptr, nullptr) == NPERR_GENERIC_ERROR; }},
      {"write", [&] { return npn::write(f, npp, nullptr, 4, nullptr) == 0; }},
      {"getvalueforurl",
       [&] {
         return npn::getvalueforurl(f, npp, NPNURLVProxy, "u", &text, &length) ==
                NPERR_INCOMPATIBLE_VERSION_ERROR;
       }},
      {"setvalueforurl",
       [&] {
         return npn::setvalueforurl(f, npp, NPNURLVCookie, "u", "c", 1) ==
                NPERR_INCOMPATIBLE_VERSION_ERROR;
       }},
      {"getauthenticationinfo",
       [&] {
         return npn::getauthenticationinfo(f, npp, "http", "h", 80, "basic", "r", &text, &length,
                                           &text, &length) == NPERR_INCOMPATIBLE_VERSION_ERROR;
       }},
      {"status", [&] { return npn::status(f, npp, "s"), true; }},
      {"invalidaterect", [&] { return npn::invalidaterect(f, npp, nullptr), true; }},
      {"invalidateregion", [&] { return npn::invalidateregion(f, npp, nullptr), true; }},
      {"forceredraw", [&] { return npn::forceredraw(f, npp), true; }},
      {"pushpopupsenabledstate", [&] { return npn::pushpopupsenabledstate(f, npp, 1), true; }},
      {"poppopupsenabledstate", [&] { return npn::poppopupsenabledstate(f, npp), true; }},
      {"scheduletimer", [&] { return npn::scheduletimer(f, npp, 10, 1, nullptr) == 0; }},
      {"unscheduletimer", [&] { return npn::unscheduletimer(f, npp, 1), true; }},
  };
  // The entry name is streamed with any failure, since one assertion covers every case.
  for (const Case& c : cases) EXPECT_TRUE(c.gives_fallback()) << c.entry;
  // Nothing was written through an output a call never made.
  EXPECT_EQ(result.type, NPVariantType_Int32);
  // getvalue, getvalueforurl and getauthenticationinfo all received these outputs; unchanged
  // values show no call reached them.
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(length, 0u);
  // retainobject and releaseobject fell back without changing the object's count.
  EXPECT_EQ(object.referenceCount, 1u);
}

}  // namespace
