// Copying a browser's function table, and filling the browser's plug-in
// table: which entries are taken at which version, nothing read or written
// past the size a browser reports (the tables handed over here are exactly
// that long, so AddressSanitizer catches a stray access).

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "NpapiCore/NpapiPluginModule.h"
#include "substitute_browser.h"

namespace {

using FB::Npapi::copyNPBrowserFuncs;
using FB::Npapi::NpapiPluginModule;
using FB::Npapi::storePluginFuncs;
using FB::testing::SubstituteBrowser;

// From which version the copy takes an entry; kNever for those it leaves.
constexpr int kAlways = 0;
// A version no browser table reaches, so an entry marked with it is never expected in the copy and
// must keep whatever the destination already held.
constexpr int kNever = 1000;

// One function-pointer slot of NPNetscapeFuncs: its name for failure messages, its byte offset,
// and the lowest browser version at which the copy is expected to take it.
struct Entry {
  const char* name;
  std::size_t offset;
  int from_version;
};

// Stringizes the field name and uses offsetof, so the test can walk every slot by offset instead
// of naming each field in the assertions.
#define ENTRY(name, from) Entry{#name, offsetof(NPNetscapeFuncs, name), from}

// The version thresholds the copy must honour: popup state from 16, enumerate from 18, the per-URL
// values and authentication from 21, timers from 23; the Java slots and everything after
// unscheduletimer are kNever.
const std::vector<Entry> kEntries = {
    ENTRY(geturl, kAlways),
    ENTRY(posturl, kAlways),
    ENTRY(requestread, kAlways),
    ENTRY(newstream, kAlways),
    ENTRY(write, kAlways),
    ENTRY(destroystream, kAlways),
    ENTRY(status, kAlways),
    ENTRY(uagent, kAlways),
    ENTRY(memalloc, kAlways),
    ENTRY(memfree, kAlways),
    ENTRY(memflush, kAlways),
    ENTRY(reloadplugins, kAlways),
    ENTRY(getJavaEnv, kNever),
    ENTRY(getJavaPeer, kNever),
    ENTRY(geturlnotify, kAlways),
    ENTRY(posturlnotify, kAlways),
    ENTRY(getvalue, kAlways),
    ENTRY(setvalue, kAlways),
    ENTRY(invalidaterect, kAlways),
    ENTRY(invalidateregion, kAlways),
    ENTRY(forceredraw, kAlways),
    ENTRY(getstringidentifier, kAlways),
    ENTRY(getstringidentifiers, kAlways),
    ENTRY(getintidentifier, kAlways),
    ENTRY(identifierisstring, kAlways),
    ENTRY(utf8fromidentifier, kAlways),
    ENTRY(intfromidentifier, kAlways),
    ENTRY(createobject, kAlways),
    ENTRY(retainobject, kAlways),
    ENTRY(releaseobject, kAlways),
    ENTRY(invoke, kAlways),
    ENTRY(invokeDefault, kAlways),
    ENTRY(evaluate, kAlways),
    ENTRY(getproperty, kAlways),
    ENTRY(setproperty, kAlways),
    ENTRY(removeproperty, kAlways),
    ENTRY(hasproperty, kAlways),
    ENTRY(hasmethod, kAlways),
    ENTRY(releasevariantvalue, kAlways),
    ENTRY(setexception, kAlways),
    ENTRY(pushpopupsenabledstate, 16),
    ENTRY(poppopupsenabledstate, 16),
    ENTRY(enumerate, 18),
    ENTRY(construct, kAlways),
    ENTRY(getvalueforurl, 21),
    ENTRY(setvalueforurl, 21),
    ENTRY(getauthenticationinfo, 21),
    ENTRY(scheduletimer, 23),
    ENTRY(unscheduletimer, 23),
    ENTRY(popupcontextmenu, kNever),
    ENTRY(convertpoint, kNever),
    ENTRY(handleevent, kNever),
    ENTRY(unfocusinstance, kNever),
    ENTRY(urlredirectresponse, kNever),
    ENTRY(initasyncsurface, kNever),
    ENTRY(finalizeasyncsurface, kNever),
    ENTRY(setcurrentasyncsurface, kNever),
};

#undef ENTRY

// Reads the pointer-sized slot at the given offset through memcpy, which avoids type punning; this
// relies on every listed slot being a function pointer as wide as void*.
void* entryAt(const NPNetscapeFuncs& table, std::size_t offset) {
  void* entry;
  std::memcpy(&entry, reinterpret_cast<const unsigned char*>(&table) + offset, sizeof(entry));
  return entry;
}

// Zero-filled, so a slot the copy skips reads back as nullptr in the comparison below.
NPNetscapeFuncs emptyTable() {
  NPNetscapeFuncs table;
  std::memset(&table, 0, sizeof(table));
  return table;
}

// The version and size the substitute browser reports for the table it hands over.
struct TableCase {
  uint16_t version;
  uint16_t size;
};

class BrowserTableCopy : public ::testing::TestWithParam<TableCase> {};

// A slot counts as reached only when its whole pointer lies within the reported size, and as taken
// only when the version is also high enough. Example, TableCase{17, full size}:
// pushpopupsenabledstate (from 16) is copied, enumerate (from 18) and scheduletimer (from 23) stay
// null.
TEST_P(BrowserTableCopy, TakesTheEntriesOfItsVersionWithinItsSize) {
  const TableCase c = GetParam();
  SubstituteBrowser browser;
  const NPNetscapeFuncs full = browser.fullTable();
  auto handed = browser.handOver(c.version, c.size);

  NPNetscapeFuncs copy = emptyTable();
  ASSERT_TRUE(copyNPBrowserFuncs(&copy, handed.get(), nullptr));

  // Size and version are copied exactly as reported, even when the size is shorter than the
  // struct; with TableCase{26, 4} no slot is reached, because the two 16-bit fields come first and
  // every pointer ends past byte 4.
  EXPECT_EQ(copy.size, c.size);
  EXPECT_EQ(copy.version, c.version);
  for (const Entry& e : kEntries) {
    const bool reached = e.offset + sizeof(void*) <= c.size;
    const bool taken = reached && c.version >= e.from_version;
    EXPECT_EQ(entryAt(copy, e.offset), taken ? entryAt(full, e.offset) : nullptr)
        << e.name << (taken ? " should be copied" : " should stay empty");
  }
  // Whatever the browser offers, thread-async calls go to the module.
  EXPECT_EQ(copy.pluginthreadasynccall, &NpapiPluginModule::scheduleAsyncCallback);
}

// Each case is run through the test above; the lambda names each instance after its version and
// size.
INSTANTIATE_TEST_SUITE_P(
    Versions, BrowserTableCopy,
    ::testing::Values(TableCase{17, SubstituteBrowser::kFullSize},  // no enumerate, no 21/23
                      TableCase{26, 448},  // QtWebKit's table: ends after urlredirectresponse
                      TableCase{15, SubstituteBrowser::kFullSize},
                      TableCase{16, SubstituteBrowser::kFullSize},
                      TableCase{18, SubstituteBrowser::kFullSize},
                      TableCase{21, SubstituteBrowser::kFullSize},
                      TableCase{23, SubstituteBrowser::kFullSize},
                      TableCase{27, SubstituteBrowser::kFullSize},
                      // A browser whose table is shorter than its version
                      // promises: entries past its end are not offered.
                      TableCase{26, 300}, TableCase{19, 352}, TableCase{26, 4}),
    [](const ::testing::TestParamInfo<TableCase>& info) {
      // Gives names such as "v26_size448"; googletest needs these to be unique, so no two cases
      // may share both version and size.
      return "v" + std::to_string(info.param.version) + "_size" +
             std::to_string(info.param.size);
    });

// The destination's Java and unfocusinstance slots are filled beforehand; the copy must leave
// kNever slots as they were rather than clear them.
TEST(BrowserTableCopyEdges, LeavesEntriesItNeverCopiesAsTheyWere) {
  SubstituteBrowser browser;
  auto handed = browser.handOver(26, 448);
  NPNetscapeFuncs copy = emptyTable();
  const NPNetscapeFuncs full = browser.fullTable();
  copy.getJavaEnv = full.getJavaEnv;
  copy.unfocusinstance = full.unfocusinstance;
  ASSERT_TRUE(copyNPBrowserFuncs(&copy, handed.get(), nullptr));
  EXPECT_EQ(copy.getJavaEnv, full.getJavaEnv);
  EXPECT_EQ(copy.unfocusinstance, full.unfocusinstance);
}

// With no source the copy reports failure and writes nothing, so the size and the async-call slot
// stay zero.
TEST(BrowserTableCopyEdges, NullSourceChangesNothing) {
  NPNetscapeFuncs copy = emptyTable();
  EXPECT_FALSE(copyNPBrowserFuncs(&copy, nullptr, nullptr));
  EXPECT_EQ(copy.pluginthreadasynccall, nullptr);
  EXPECT_EQ(copy.size, 0);
}

// A second copy taken from the module's copy must match it byte for byte, so the scheduler slot,
// size and version all carry over into each instance's table.
TEST(BrowserTableCopyEdges, CopyOfTheModulesCopyKeepsTheScheduler) {
  // Each instance copies the module's table, not the browser's.
  SubstituteBrowser browser;
  auto handed = browser.handOver(26, 448);
  NPNetscapeFuncs module_copy = emptyTable();
  NPNetscapeFuncs instance_copy = emptyTable();
  copyNPBrowserFuncs(&module_copy, handed.get(), nullptr);
  copyNPBrowserFuncs(&instance_copy, &module_copy, nullptr);
  EXPECT_EQ(std::memcmp(&module_copy, &instance_copy, sizeof(NPNetscapeFuncs)), 0);
}

// The plug-in table a browser hands over: exactly as long as it says.
class HandedPluginTable {
 public:
  // Allocates exactly the reported number of bytes, so any write past them is out of bounds;
  // javaClass is set to this object only when NP_TABLE_HOLDS says the field fits, giving a marker
  // storePluginFuncs must not overwrite.
  explicit HandedPluginTable(uint16_t size) : bytes_(new unsigned char[size]) {
    std::memset(bytes_.get(), 0, size);
    get()->size = size;
    get()->version = 26;
    if (NP_TABLE_HOLDS(get(), javaClass)) get()->javaClass = this;
  }
  // Views the raw bytes as the plug-in table; fields beyond the reported size lie outside the
  // allocation and must not be touched.
  NPPluginFuncs* get() { return reinterpret_cast<NPPluginFuncs*>(bytes_.get()); }

 private:
  std::unique_ptr<unsigned char[]> bytes_;
};

extern "C" {
// Do-nothing handlers whose distinct addresses show which handler landed in which slot.
NPError handlerNew(NPMIMEType, NPP, uint16_t, int16_t, char**, char**, NPSavedData*) {
  return NPERR_NO_ERROR;
}
NPError handlerDestroy(NPP, NPSavedData**) { return NPERR_NO_ERROR; }
NPError handlerSetWindow(NPP, NPWindow*) { return NPERR_NO_ERROR; }
NPError handlerNewStream(NPP, NPMIMEType, NPStream*, NPBool, uint16_t*) { return NPERR_NO_ERROR; }
NPError handlerDestroyStream(NPP, NPStream*, NPReason) { return NPERR_NO_ERROR; }
void handlerAsFile(NPP, NPStream*, const char*) {}
int32_t handlerWriteReady(NPP, NPStream*) { return 0; }
int32_t handlerWrite(NPP, NPStream*, int32_t, int32_t, void*) { return 0; }
void handlerPrint(NPP, NPPrint*) {}
int16_t handlerEvent(NPP, void*) { return 0; }
void handlerUrlNotify(NPP, const char*, NPReason, void*) {}
NPError handlerGetValue(NPP, NPPVariable, void*) { return NPERR_NO_ERROR; }
NPError handlerSetValue(NPP, NPNVariable, void*) { return NPERR_NO_ERROR; }
}

// Thirteen handlers in a zeroed table, so fields such as gotfocus stay null and must stay null in
// the browser's table too.
NPPluginFuncs handlers() {
  NPPluginFuncs h;
  std::memset(&h, 0, sizeof(h));
  h.newp = &handlerNew;
  h.destroy = &handlerDestroy;
  h.setwindow = &handlerSetWindow;
  h.newstream = &handlerNewStream;
  h.destroystream = &handlerDestroyStream;
  h.asfile = &handlerAsFile;
  h.writeready = &handlerWriteReady;
  h.write = &handlerWrite;
  h.print = &handlerPrint;
  h.event = &handlerEvent;
  h.urlnotify = &handlerUrlNotify;
  h.getvalue = &handlerGetValue;
  h.setvalue = &handlerSetValue;
  return h;
}

// A 160-byte table receives all thirteen handlers while its own size, version and javaClass marker
// are kept and gotfocus stays empty.
TEST(PluginTable, QtWebKitsTableGetsTheThirteenHandlersAndKeepsItsOwnFields) {
  HandedPluginTable table(160);
  ASSERT_TRUE(storePluginFuncs(table.get(), handlers()));
  NPPluginFuncs* t = table.get();
  EXPECT_EQ(t->size, 160);
  EXPECT_EQ(t->version, 26);
  EXPECT_EQ(t->javaClass, &table);
  EXPECT_EQ(t->newp, &handlerNew);
  EXPECT_EQ(t->destroy, &handlerDestroy);
  EXPECT_EQ(t->setwindow, &handlerSetWindow);
  EXPECT_EQ(t->newstream, &handlerNewStream);
  EXPECT_EQ(t->destroystream, &handlerDestroyStream);
  EXPECT_EQ(t->asfile, &handlerAsFile);
  EXPECT_EQ(t->writeready, &handlerWriteReady);
  EXPECT_EQ(t->write, &handlerWrite);
  EXPECT_EQ(t->print, &handlerPrint);
  EXPECT_EQ(t->event, &handlerEvent);
  EXPECT_EQ(t->urlnotify, &handlerUrlNotify);
  EXPECT_EQ(t->getvalue, &handlerGetValue);
  EXPECT_EQ(t->setvalue, &handlerSetValue);
  EXPECT_EQ(t->gotfocus, nullptr);
}

// Storing into a short table succeeds, fills only the slots that fit and keeps the reported size;
// a null table makes the store fail.
TEST(PluginTable, AShortTableGetsOnlyWhatItHolds) {
  HandedPluginTable table(60);  // reaches asfile (48..56), not writeready (56..64)
  ASSERT_TRUE(storePluginFuncs(table.get(), handlers()));
  EXPECT_EQ(table.get()->asfile, &handlerAsFile);
  EXPECT_EQ(table.get()->size, 60);
  EXPECT_FALSE(storePluginFuncs(nullptr, handlers()));
}

}  // namespace
