// The module as a browser drives it: the exported entry points, the plug-in
// table they fill and the instance handlers behind it, over the substitute
// browser with the capture plug-in's own factory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstddef>
#include <deque>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "NpapiCore/ModuleCounts.h"
#include "NpapiCore/NPJavascriptObject.h"
#include "NpapiCore/NpapiPluginEntry.h"
#include "NpapiCore/NpapiPluginModule.h"
#include "PluginAuto/X11/NpapiPluginX11.h"
#include "PluginAuto/X11/np_x11main.h"
#include "PluginCore/PluginCore.h"
#include "ScriptingCore/BrowserHost.h"
#include "substitute_browser.h"

namespace {

using FB::Npapi::NpapiPluginModule;
using FB::testing::SubstituteBrowser;

char kMime[] = "application/x-sirko_audio";

// Zeroes the whole table and sets its size to the full struct, so each handler slot starts null
// and the tests can see which slots an entry point filled; the version is set here so a later test
// can check that it survives untouched.
NPPluginFuncs emptyPluginTable() {
  NPPluginFuncs table;
  std::memset(&table, 0, sizeof table);
  table.size = sizeof table;
  table.version = 27;
  return table;
}

// Before any module exists: what a browser asks while it lists plug-ins.
TEST(EntryPointsBeforeAnyInstance, NameAndDescriptionKeepTheirTextPointer) {
  // The name is asked twice through the exported entry and once through the instance handler with
  // a null instance. All three answers must be the same pointer, so the text lives in storage that
  // outlasts each call rather than being built per call.
  const char* first = nullptr;
  ASSERT_EQ(NP_GetValue(nullptr, NPPVpluginNameString, &first), NPERR_NO_ERROR);
  EXPECT_STREQ(first, "sirko_audio");
  const char* again = nullptr;
  ASSERT_EQ(NP_GetValue(nullptr, NPPVpluginNameString, &again), NPERR_NO_ERROR);
  EXPECT_EQ(first, again);
  const char* through_handler = nullptr;
  ASSERT_EQ(FB::Npapi::NPP_GetValue(nullptr, NPPVpluginNameString, &through_handler),
            NPERR_NO_ERROR);
  EXPECT_EQ(first, through_handler);

  const char* description = nullptr;
  ASSERT_EQ(NP_GetValue(nullptr, NPPVpluginDescriptionString, &description), NPERR_NO_ERROR);
  EXPECT_STREQ(description, "Sirko sound capture plugin");
  const char* description_again = nullptr;
  ASSERT_EQ(FB::Npapi::NPP_GetValue(nullptr, NPPVpluginDescriptionString, &description_again),
            NPERR_NO_ERROR);
  EXPECT_EQ(description, description_again);

  // With no instance there is no scriptable object, so the call fails and the out-pointer stays
  // null; a null out-pointer for the name is refused outright.
  NPObject* object = nullptr;
  EXPECT_EQ(NP_GetValue(nullptr, NPPVpluginScriptableNPObject, &object), NPERR_GENERIC_ERROR);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(NP_GetValue(nullptr, NPPVpluginNameString, nullptr), NPERR_INVALID_PARAM);

  EXPECT_STREQ(NP_GetMIMEDescription(), "application/x-sirko_audio::Sirko sound capture plugin");
  // None of the queries above may leave a module or a browser host behind.
  EXPECT_EQ(NpapiPluginModule::liveModules(), 0);
  EXPECT_EQ(FB::BrowserHost::getInstanceCount(), 0);
}

TEST(EntryPointsBeforeAnyInstance, NullTablesAreRefused) {
  // Each call gets one good table and one null table; each is refused with
  // NPERR_INVALID_FUNCTABLE_ERROR.
  NPPluginFuncs plugin = emptyPluginTable();
  SubstituteBrowser browser;
  NPNetscapeFuncs table = browser.fullTable();
  EXPECT_EQ(NP_Initialize(nullptr, &plugin), NPERR_INVALID_FUNCTABLE_ERROR);
  EXPECT_EQ(NP_Initialize(&table, nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
  EXPECT_EQ(NP_GetEntryPoints(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
  // Checks that the refused call wrote nothing into the good plug-in table, and that no module was
  // left live.
  EXPECT_EQ(plugin.newp, nullptr);
  EXPECT_EQ(NpapiPluginModule::liveModules(), 0);
}

// An instance the browser asks for before NP_Initialize gave it a table:
// there is no browser to build a host on, and nothing is stored.
TEST(EntryPointsBeforeAnyInstance, NewWithoutModuleStoresNothing) {
  // The instance starts with null private data; a refused NPP_New must leave it null, because the
  // handlers treat null pdata as "not ours".
  NPP_t instance{nullptr, nullptr};
  EXPECT_EQ(FB::Npapi::NPP_New(kMime, &instance, NP_EMBED, 0, nullptr, nullptr, nullptr),
            NPERR_GENERIC_ERROR);
  EXPECT_EQ(instance.pdata, nullptr);
  // A null instance gets a different error from a missing module, so a browser can tell the two
  // failures apart.
  EXPECT_EQ(FB::Npapi::NPP_New(kMime, nullptr, NP_EMBED, 0, nullptr, nullptr, nullptr),
            NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(NpapiPluginModule::liveModules(), 0);
}

// Sets size to this build's struct so the entry point accepts the layout. It uses EXPECT rather
// than ASSERT, because ASSERT cannot be used in a function that returns a value.
FB::Npapi::ModuleCounts askedCounts() {
  FB::Npapi::ModuleCounts counts{};
  counts.size = sizeof counts;
  EXPECT_EQ(NP_GetValue(nullptr, static_cast<NPPVariable>(FB::Npapi::kModuleCountsVariable), &counts),
            NPERR_NO_ERROR);
  return counts;
}

// Each test runs on one module initialized from the substitute browser's full table. Tests that
// destroy their own instances leave pdata null, and TearDown skips those to avoid a second
// destroy, then checks that modules, hosts and plug-in cores are all back to zero.
class LoadedModule : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = browser_.fullTable();
    plugin_ = emptyPluginTable();
    ASSERT_EQ(NP_Initialize(&table_, &plugin_), NPERR_NO_ERROR);
    ASSERT_EQ(NpapiPluginModule::liveModules(), 1);
  }

  void TearDown() override {
    for (NPP npp : instances_) {
      if (npp->pdata) plugin_.destroy(npp, nullptr);
    }
    EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);
    EXPECT_EQ(NpapiPluginModule::liveModules(), 0);
    EXPECT_EQ(FB::BrowserHost::getInstanceCount(), 0);
    EXPECT_EQ(FB::PluginCore::getActivePluginCount(), 0);
  }

  // Makes an instance through the filled newp handler, keeping its argument arrays alive for the
  // instance's life.
  NPP newInstance(std::vector<std::pair<const char*, const char*>> params = {}) {
    NPP npp = browser_.newInstance();
    instances_.push_back(npp);
    // Deques keep earlier vectors at stable addresses when new ones are appended, so the char*
    // arrays handed to newp for earlier instances stay valid.
    names_.emplace_back();
    values_.emplace_back();
    // The const_cast is needed because NPP_New takes char** arrays. With no parameters, data() may
    // be null and argc is 0.
    for (auto& [name, value] : params) {
      names_.back().push_back(const_cast<char*>(name));
      values_.back().push_back(const_cast<char*>(value));
    }
    const NPError result =
        plugin_.newp(kMime, npp, NP_EMBED, static_cast<int16_t>(params.size()),
                     names_.back().data(), values_.back().data(), nullptr);
    EXPECT_EQ(result, NPERR_NO_ERROR);
    return npp;
  }

  SubstituteBrowser browser_;
  NPNetscapeFuncs table_;
  NPPluginFuncs plugin_;
  std::vector<NPP> instances_;
  std::deque<std::vector<char*>> names_;
  std::deque<std::vector<char*>> values_;
};

// Initialization must fill all thirteen handler slots and leave the caller's size and version as
// they were; javaClass stays null.
TEST_F(LoadedModule, InitializeFillsTheThirteenHandlersAndKeepsTheHeader) {
  EXPECT_EQ(plugin_.size, sizeof(NPPluginFuncs));
  EXPECT_EQ(plugin_.version, 27);
  EXPECT_EQ(plugin_.newp, &FB::Npapi::NPP_New);
  EXPECT_EQ(plugin_.destroy, &FB::Npapi::NPP_Destroy);
  EXPECT_EQ(plugin_.setwindow, &FB::Npapi::NPP_SetWindow);
  EXPECT_EQ(plugin_.newstream, &FB::Npapi::NPP_NewStream);
  EXPECT_EQ(plugin_.destroystream, &FB::Npapi::NPP_DestroyStream);
  EXPECT_EQ(plugin_.asfile, &FB::Npapi::NPP_StreamAsFile);
  EXPECT_EQ(plugin_.writeready, &FB::Npapi::NPP_WriteReady);
  EXPECT_EQ(plugin_.write, &FB::Npapi::NPP_Write);
  EXPECT_EQ(plugin_.print, &FB::Npapi::NPP_Print);
  EXPECT_EQ(plugin_.event, &FB::Npapi::NPP_HandleEvent);
  EXPECT_EQ(plugin_.urlnotify, &FB::Npapi::NPP_URLNotify);
  EXPECT_EQ(plugin_.getvalue, &FB::Npapi::NPP_GetValue);
  EXPECT_EQ(plugin_.setvalue, &FB::Npapi::NPP_SetValue);
  EXPECT_EQ(plugin_.javaClass, nullptr);
}

// The Mac road's NP_GetEntryPoints reaches the same module and table.
TEST_F(LoadedModule, GetEntryPointsReachesTheSameModuleAndTable) {
  NPPluginFuncs other = emptyPluginTable();
  ASSERT_EQ(NP_GetEntryPoints(&other), NPERR_NO_ERROR);
  EXPECT_EQ(NpapiPluginModule::liveModules(), 1);
  // A second table gets byte-for-byte the same contents, and no second module is made.
  EXPECT_EQ(0, std::memcmp(&other, &plugin_, sizeof other));
  // A table shorter than ours gets only what it reaches.
  NPPluginFuncs short_table = emptyPluginTable();
  // The size is cut at the offset of write, so writeready, which lies before it, is filled, while
  // write and every slot after it stay null.
  short_table.size = offsetof(NPPluginFuncs, write);
  ASSERT_EQ(NP_GetEntryPoints(&short_table), NPERR_NO_ERROR);
  EXPECT_EQ(short_table.writeready, &FB::Npapi::NPP_WriteReady);
  EXPECT_EQ(short_table.write, nullptr);
  EXPECT_EQ(short_table.setvalue, nullptr);
}

TEST_F(LoadedModule, AnInstanceLivesAndEndsCleanly) {
  // Baselines are taken first, so the test checks this instance's own balance rather than absolute
  // counts left by the browser.
  const std::size_t objects_before = browser_.liveObjects();
  const int setvalue_before = browser_.calls("setvalue");
  NPP npp = newInstance();
  ASSERT_NE(npp->pdata, nullptr);
  EXPECT_EQ(FB::BrowserHost::getInstanceCount(), 1);
  // Windowless asked for while the instance is made.
  EXPECT_EQ(browser_.calls("setvalue"), setvalue_before + 1);

  // The call with a window and the call with a null window both succeed.
  NPWindow window{};
  EXPECT_EQ(plugin_.setwindow(npp, &window), NPERR_NO_ERROR);
  EXPECT_EQ(plugin_.setwindow(npp, nullptr), NPERR_NO_ERROR);

  NPObject* first = nullptr;
  NPObject* second = nullptr;
  ASSERT_EQ(plugin_.getvalue(npp, NPPVpluginScriptableNPObject, &first), NPERR_NO_ERROR);
  ASSERT_NE(first, nullptr);
  // Each fetch of the scriptable object adds one reference that the browser owns; that is why both
  // fetched pointers are released below.
  const uint32_t count_once = first->referenceCount;
  ASSERT_EQ(plugin_.getvalue(npp, NPPVpluginScriptableNPObject, &second), NPERR_NO_ERROR);
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->referenceCount, count_once + 1);
  // The browser's own references go when the page lets go of them.
  table_.releaseobject(first);
  table_.releaseobject(second);

  const char* name = nullptr;
  EXPECT_EQ(plugin_.getvalue(npp, NPPVpluginNameString, &name), NPERR_NO_ERROR);
  EXPECT_STREQ(name, "sirko_audio");
  int unknown = 0;
  // An unknown variable is refused, a browser setting is accepted, and an event is reported
  // unhandled with 0.
  EXPECT_EQ(plugin_.getvalue(npp, NPPVpluginWindowSize, &unknown), NPERR_GENERIC_ERROR);
  EXPECT_EQ(plugin_.setvalue(npp, NPNVprivateModeBool, nullptr), NPERR_NO_ERROR);
  EXPECT_EQ(plugin_.event(npp, nullptr), 0);

  // No stream of ours: the browser is told to stop sending.
  NPStream stream{};
  uint16_t stype = 0;
  // The stream is refused and the browser is told to write nothing with -1. destroystream still
  // succeeds. The three handlers that return nothing are only called here on a live instance.
  EXPECT_EQ(plugin_.newstream(npp, kMime, &stream, 0, &stype), NPERR_GENERIC_ERROR);
  EXPECT_EQ(plugin_.writeready(npp, &stream), -1);
  EXPECT_EQ(plugin_.write(npp, &stream, 0, 0, nullptr), -1);
  EXPECT_EQ(plugin_.destroystream(npp, &stream, NPRES_DONE), NPERR_NO_ERROR);
  plugin_.asfile(npp, &stream, "/nonexistent");
  plugin_.print(npp, nullptr);
  plugin_.urlnotify(npp, "about:blank", NPRES_DONE, nullptr);

  // Destroy clears pdata and drops the host and plug-in core counts to zero. runPending lets
  // queued work finish, and clearPageScripts drops page-side references before the browser's
  // object count is compared with its baseline.
  EXPECT_EQ(plugin_.destroy(npp, nullptr), NPERR_NO_ERROR);
  EXPECT_EQ(npp->pdata, nullptr);
  EXPECT_EQ(FB::BrowserHost::getInstanceCount(), 0);
  EXPECT_EQ(FB::PluginCore::getActivePluginCount(), 0);
  browser_.runPending();
  browser_.clearPageScripts();
  EXPECT_EQ(browser_.liveObjects(), objects_before);
  // A second destroy finds nothing to end.
  EXPECT_EQ(plugin_.destroy(npp, nullptr), NPERR_INVALID_INSTANCE_ERROR);
}

// A capture run holds the scriptable object until its next tick, so the
// object may outlive its instance; the page objects it holds (an event
// attribute, a listener) still go back as the instance ends, and the
// module's own counts (asked as a program that only loaded it asks) follow.
TEST_F(LoadedModule, PageObjectsOfAScriptableObjectOutlivingItsInstanceGoBack) {
  // Total references are taken as well as object count, so a leaked reference on a surviving
  // object is also caught.
  const std::size_t objects_before = browser_.liveObjects();
  const long references_before = browser_.totalReferences();
  NPP npp = newInstance();
  NPObject* face = nullptr;
  ASSERT_EQ(plugin_.getvalue(npp, NPPVpluginScriptableNPObject, &face), NPERR_NO_ERROR);
  // The test's reference stands for the run's.
  FB::JSAPIPtr kept = static_cast<FB::Npapi::NPJavascriptObject*>(face)->getAPI();

  // The handler is set through the object's class functions, as the browser calls them: once as
  // the event attribute and once as a listener argument.
  NPObject* handler = browser_.newPageFunction("handler");
  NPVariant handler_value;
  handler_value.type = NPVariantType_Object;
  handler_value.value.objectValue = handler;
  EXPECT_TRUE(face->_class->setProperty(face, table_.getstringidentifier("onaudioerror"),
                                        &handler_value));
  NPVariant add;
  ASSERT_TRUE(face->_class->getProperty(face, table_.getstringidentifier("addEventListener"), &add));
  NPVariant args[2];
  args[0].type = NPVariantType_String;
  // The string value is the characters plus their length, 7 = strlen("timeout"), with no
  // terminator relied on.
  args[0].value.stringValue = {"timeout", 7};
  args[1] = handler_value;
  NPVariant result;
  EXPECT_TRUE(add.value.objectValue->_class->invokeDefault(add.value.objectValue, args, 2, &result));
  // The test drops its own references to the getter result and the handler, so any that remain are
  // held by the plug-in.
  table_.releasevariantvalue(&add);
  table_.releaseobject(handler);
  // While the instance lives there is one host, one plug-in core and one browser object.
  const FB::Npapi::ModuleCounts living = askedCounts();
  EXPECT_EQ(living.hosts, 1);
  EXPECT_EQ(living.plugin_cores, 1);
  EXPECT_EQ(living.browser_objects, 1);
  // The two handlers, and the window and what else the host keeps.
  EXPECT_GE(living.page_objects, 2);
  // The two handlers plus whatever the host keeps give at least 2 page objects. Scriptable objects
  // are expected to outnumber them.
  EXPECT_GT(living.scriptable_objects, living.page_objects);

  // After destroy and the browser's release, the browser's counts return to baseline even though
  // kept still holds the object.
  EXPECT_EQ(plugin_.destroy(npp, nullptr), NPERR_NO_ERROR);
  table_.releaseobject(face);
  browser_.runPending();
  browser_.clearPageScripts();
  EXPECT_EQ(browser_.liveObjects(), objects_before);
  EXPECT_EQ(browser_.totalReferences(), references_before);
  // The run's reference keeps the object and, through it, the host that
  // has shut down; nothing of the page.
  const FB::Npapi::ModuleCounts kept_only = askedCounts();
  // With kept alone holding on, no plug-in core, browser object or page object may be counted.
  EXPECT_EQ(kept_only.plugin_cores, 0);
  EXPECT_EQ(kept_only.browser_objects, 0);
  EXPECT_EQ(kept_only.page_objects, 0);
  // Releasing the last reference brings scriptable objects and hosts to zero, so the host was held
  // only through the object.
  kept.reset();
  const FB::Npapi::ModuleCounts after = askedCounts();
  EXPECT_EQ(after.scriptable_objects, 0);
  EXPECT_EQ(after.hosts, 0);
}

TEST_F(LoadedModule, TwoInstancesAreIndependent) {
  NPP one = newInstance({{"timeout", "3"}});
  // A parameter with a null value is passed as it stands; the instance must still be made.
  NPP two = newInstance({{"timeout", "5"}, {"ignored", nullptr}});
  NPObject* face_one = nullptr;
  NPObject* face_two = nullptr;
  ASSERT_EQ(plugin_.getvalue(one, NPPVpluginScriptableNPObject, &face_one), NPERR_NO_ERROR);
  ASSERT_EQ(plugin_.getvalue(two, NPPVpluginScriptableNPObject, &face_two), NPERR_NO_ERROR);
  EXPECT_NE(face_one, face_two);
  EXPECT_EQ(FB::BrowserHost::getInstanceCount(), 2);
  // Destroying one instance leaves the other's host counted, and its object keeps the same
  // pointer.
  EXPECT_EQ(plugin_.destroy(one, nullptr), NPERR_NO_ERROR);
  table_.releaseobject(face_one);
  EXPECT_EQ(FB::BrowserHost::getInstanceCount(), 1);
  NPObject* again = nullptr;
  ASSERT_EQ(plugin_.getvalue(two, NPPVpluginScriptableNPObject, &again), NPERR_NO_ERROR);
  EXPECT_EQ(again, face_two);
  table_.releaseobject(face_two);
  table_.releaseobject(again);
}

// What a program that only loaded the module can ask it, before any
// instance; a caller of another layout is refused and its memory left alone.
TEST_F(LoadedModule, TheEntryPointAnswersTheModulesCounts) {
  const FB::Npapi::ModuleCounts before = askedCounts();
  EXPECT_EQ(before.modules, 1);
  EXPECT_EQ(before.hosts, 0);
  EXPECT_EQ(before.scriptable_objects, 0);
  // The size is 4 bytes short of this layout, so the request is refused.
  FB::Npapi::ModuleCounts other_layout{};
  other_layout.size = sizeof other_layout - 4;
  EXPECT_EQ(NP_GetValue(nullptr, static_cast<NPPVariable>(FB::Npapi::kModuleCountsVariable),
                        &other_layout),
            NPERR_INVALID_PARAM);
  // The modules field is still 0, which shows the refused call wrote nothing into the caller's
  // memory.
  EXPECT_EQ(other_layout.modules, 0);
}

// Every handler for an instance the module does not hold: a null NPP, and
// one whose private data is null.
TEST_F(LoadedModule, HandlersAnswerInvalidInstances) {
  // The instance carries null private data, like one already destroyed.
  NPP_t no_data{nullptr, nullptr};
  for (NPP npp : {static_cast<NPP>(nullptr), &no_data}) {
    SCOPED_TRACE(npp ? "null pdata" : "null instance");
    NPWindow window{};
    NPStream stream{};
    uint16_t stype = 0;
    char buffer[4] = {};
    EXPECT_EQ(plugin_.destroy(npp, nullptr), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(plugin_.setwindow(npp, &window), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(plugin_.event(npp, nullptr), 0);
    EXPECT_EQ(plugin_.setvalue(npp, NPNVprivateModeBool, nullptr), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(plugin_.newstream(npp, kMime, &stream, 0, &stype), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(plugin_.destroystream(npp, &stream, NPRES_DONE), NPERR_INVALID_INSTANCE_ERROR);
    // For invalid instances, writeready and write answer 0, unlike the -1 a live instance gives
    // for a stream it does not take.
    EXPECT_EQ(plugin_.writeready(npp, &stream), 0);
    EXPECT_EQ(plugin_.write(npp, &stream, 0, sizeof buffer, buffer), 0);
    plugin_.asfile(npp, &stream, "/nonexistent");
    plugin_.print(npp, nullptr);
    plugin_.urlnotify(npp, "about:blank", NPRES_DONE, nullptr);
    NPObject* object = nullptr;
    EXPECT_EQ(plugin_.getvalue(npp, NPPVpluginScriptableNPObject, &object), NPERR_GENERIC_ERROR);
    EXPECT_EQ(object, nullptr);
    const char* name = nullptr;
    // The name needs no instance, so it is answered even here.
    EXPECT_EQ(plugin_.getvalue(npp, NPPVpluginNameString, &name), NPERR_NO_ERROR);
    EXPECT_STREQ(name, "sirko_audio");
  }
  // newp with a null instance is refused before anything is built, and no host is counted
  // afterwards.
  EXPECT_EQ(plugin_.newp(kMime, nullptr, NP_EMBED, 0, nullptr, nullptr, nullptr),
            NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(FB::BrowserHost::getInstanceCount(), 0);
}

TEST_F(LoadedModule, TheModulePathIsFoundOnce) {
  newInstance();
  char self[PATH_MAX] = {};
  // readlink does not null-terminate, so one byte is kept spare and the returned length is used to
  // build the string.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  const std::string& path = FB::Npapi::NpapiPluginX11::modulePath();
  char resolved[PATH_MAX] = {};
  ASSERT_NE(realpath(path.c_str(), resolved), nullptr) << path;
  // The module's path, once resolved, must be the running executable's path.
  EXPECT_EQ(std::string(resolved), std::string(self, static_cast<std::size_t>(length)));
  // Two calls returning the same reference show that the path is computed once and kept.
  EXPECT_EQ(&path, &FB::Npapi::NpapiPluginX11::modulePath());
  EXPECT_EQ(FB::BrowserPlugin::fileSystemPath, path);
}

}  // namespace
