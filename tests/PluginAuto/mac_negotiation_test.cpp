// The Mac instance object's negotiation of its drawing and event models,
// against a substitute browser that supports and accepts what each case
// says.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "NpapiCore/NpapiPluginEntry.h"
#include "NpapiCore/NpapiPluginModule.h"
#include "PluginAuto/Mac/NpapiPluginMac.h"
#include "substitute_browser.h"

namespace {

using FB::Npapi::NpapiPluginModule;
using FB::testing::SubstituteBrowser;

// What the browser says in this case; written by the test before the
// instance starts, read by the table's entries.
struct Browser {
  // Every flag defaults to true, so a case written as {} gets a browser that supports and accepts
  // both models.
  bool core_graphics = true;
  bool takes_drawing = true;
  bool cocoa = true;
  bool takes_event = true;
  std::vector<std::string> set;  // what the plug-in asked for, in order
};
// These are globals because the table entries are plain function pointers with no user data; each
// case overwrites answers before its instance starts.
Browser answers;
NPN_GetValueProcPtr substitute_getvalue = nullptr;

// The two support questions are answered from answers, and every other variable goes to the
// substitute browser's own entry.
NPError getvalue(NPP npp, NPNVariable variable, void* value) {
  if (variable == NPNVsupportsCoreGraphicsBool || variable == NPNVsupportsCocoaBool) {
    const bool yes = variable == NPNVsupportsCoreGraphicsBool ? answers.core_graphics : answers.cocoa;
    *static_cast<NPBool*>(value) = yes ? 1 : 0;
    return NPERR_NO_ERROR;
  }
  return substitute_getvalue(npp, variable, value);
}

NPError setvalue(NPP, NPPVariable variable, void* value) {
  // The requested model number arrives cast into the pointer argument, so it is read back as an
  // integer for the record.
  const long number = static_cast<long>(reinterpret_cast<intptr_t>(value));
  if (variable == NPPVpluginDrawingModel) {
    answers.set.push_back("drawing " + std::to_string(number));
    // The request is recorded even when refused, so the list shows what was asked as well as what
    // was taken.
    return answers.takes_drawing ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
  }
  if (variable == NPPVpluginEventModel) {
    answers.set.push_back("event " + std::to_string(number));
    return answers.takes_event ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
  }
  return NPERR_NO_ERROR;
}

struct NegotiationCase {
  const char* name;
  Browser browser;
  const char* drawingmodel;  // the parameter; null: none
  // drawing and event are the models read back after init, with -1 meaning none was agreed.
  int drawing;
  int event;
  std::vector<std::string> set;
};

class MacNegotiation : public ::testing::TestWithParam<NegotiationCase> {};

TEST_P(MacNegotiation, ModelsAreAgreedOrStayUnset) {
  const NegotiationCase& c = GetParam();
  answers = c.browser;
  SubstituteBrowser browser;
  NPNetscapeFuncs table = browser.fullTable();
  substitute_getvalue = table.getvalue;
  table.getvalue = &getvalue;
  table.setvalue = &setvalue;
  // A static gives a key address that stays stable for the module; it is released at the end of
  // the case.
  static int key_anchor = 0;
  NpapiPluginModule* module = NpapiPluginModule::GetModule(&key_anchor);
  ASSERT_NE(module, nullptr);
  module->setNetscapeFuncs(&table);
  {
    NPP npp = browser.newInstance();
    auto host = FB::Npapi::createBrowserHost(module, npp);
    ASSERT_TRUE(host);
    auto plugin = std::make_shared<FB::Npapi::NpapiPluginMac>(host, "application/x-sirko_audio");
    std::vector<char*> names;
    std::vector<char*> values;
    if (c.drawingmodel) {
      names.push_back(const_cast<char*>("drawingmodel"));
      values.push_back(const_cast<char*>(c.drawingmodel));
    }
    // showdrawingmodel is always passed as "0", and showsDrawingModel must then report false.
    names.push_back(const_cast<char*>("showdrawingmodel"));
    values.push_back(const_cast<char*>("0"));
    char mime[] = "application/x-sirko_audio";
    plugin->init(mime, static_cast<int16_t>(names.size()), names.data(), values.data());
    EXPECT_EQ(plugin->drawingModel(), c.drawing);
    EXPECT_EQ(plugin->eventModel(), c.event);
    EXPECT_EQ(answers.set, c.set);
    EXPECT_FALSE(plugin->showsDrawingModel());
    // No window adapter here: windows are taken, the layer is refused.
    NPWindow window{};
    EXPECT_EQ(plugin->SetWindow(&window), NPERR_NO_ERROR);
    EXPECT_EQ(plugin->SetWindow(nullptr), NPERR_NO_ERROR);
    void* layer = nullptr;
    EXPECT_EQ(plugin->GetValue(NPPVpluginCoreAnimationLayer, &layer), NPERR_GENERIC_ERROR);
    EXPECT_EQ(plugin->HandleEvent(nullptr), 0);
    // The host is shut down before the plug-in object.
    host->shutdown();
    plugin->shutdown();
  }
  NpapiPluginModule::ReleaseModule(&key_anchor);
}

// When a support question is answered no or a request is refused, later requests are skipped:
// without core graphics nothing is asked, and a refused drawing model means no event model is
// asked. A name other than the accepted one asks for nothing. The case name becomes the test's
// suffix.
INSTANTIATE_TEST_SUITE_P(
    Browsers, MacNegotiation,
    ::testing::Values(
        NegotiationCase{"everything", {}, nullptr, 1, 1, {"drawing 1", "event 1"}},
        NegotiationCase{"asked_by_name", {}, "NPDrawingModelCoreGraphics", 1, 1,
                        {"drawing 1", "event 1"}},
        NegotiationCase{"no_core_graphics", {false, true, true, true, {}}, nullptr, -1, -1, {}},
        NegotiationCase{"drawing_refused", {true, false, true, true, {}}, nullptr, -1, -1,
                        {"drawing 1"}},
        NegotiationCase{"no_cocoa", {true, true, false, true, {}}, nullptr, 1, -1, {"drawing 1"}},
        NegotiationCase{"event_refused", {true, true, true, false, {}}, nullptr, 1, -1,
                        {"drawing 1", "event 1"}},
        NegotiationCase{"other_model_asked", {}, "NPDrawingModelOpenGL", -1, -1, {}}),
    [](const ::testing::TestParamInfo<NegotiationCase>& info) { return info.param.name; });

}  // namespace
