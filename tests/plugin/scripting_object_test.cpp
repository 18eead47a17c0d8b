// The scripting object without a microphone: its members and properties,
// the "timeout" parameter, and runs that fail before they record.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScriptingCore/script_error.h"
#include "plugin/capture_runs.h"
#include "plugin_page.h"
#include "varnel/MessageParser.h"
#include "varnel/RecorderException.h"

namespace {

using plugin_test::PluginPage;

// With no run yet, the text properties read empty and the two numeric ones read as zero.
TEST(ScriptingObject, BeforeAnyRecordThePropertiesAreEmpty) {
  PluginPage page;
  EXPECT_EQ(page.property("version"), "1.3.0");
  for (const char* name : {"message", "b64", "serial"}) EXPECT_EQ(page.property(name), "") << name;
  EXPECT_EQ(page.api->GetProperty("otp1").convert_cast<unsigned long>(), 0u);
  EXPECT_EQ(page.api->GetProperty("otp2").convert_cast<unsigned long>(), 0u);
}

// Every property, numeric ones included, is offered a string; each must keep its earlier value,
// and the call must not throw.
TEST(ScriptingObject, AssigningAPropertyIsIgnoredWithoutError) {
  PluginPage page;
  const std::vector<std::string> names = {"version", "message", "b64", "serial", "otp1", "otp2"};
  std::vector<std::string> before;
  for (const std::string& name : names) before.push_back(page.property(name));
  for (const std::string& name : names) {
    EXPECT_NO_THROW(page.api->SetProperty(name, FB::variant("12345678"))) << name;
  }
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(page.property(names[i]), before[i]);
}

TEST(ScriptingObject, MembersThePageSees) {
  PluginPage page;
  for (const char* name : {"version", "message", "b64", "serial", "otp1", "otp2"}) {
    EXPECT_TRUE(page.api->HasProperty(name)) << name;
  }
  EXPECT_TRUE(page.api->HasMethod("record"));
  // toString answers with the scripting core's generic description, not with anything of the
  // plug-in's own.
  EXPECT_EQ(page.api->Invoke("toString", {}).convert_cast<std::string>(),
            "<JSAPI-Auto Javascript Object>");
}

// The local copy keeps the scripting object alive after destroyPlugin drops the page's references.
// getPlugin then has no plug-in to return and throws script_error with that text.
TEST(ScriptingObject, GetPluginFailsOnceThePluginHasGone) {
  PluginPage page;
  const auto api = page.api;
  EXPECT_EQ(api->getPlugin(), page.plugin);
  page.destroyPlugin();
  try {
    api->getPlugin();
    FAIL() << "no script_error";
  } catch (const FB::script_error& failure) {
    EXPECT_STREQ(failure.what(), "The plugin is invalid");
  }
}

// One timeout case: label names the test, an empty optional leaves the parameter out, and seconds
// is what getParamTimeout must return.
struct TimeoutCase {
  const char* label;
  std::optional<std::string> parameter;
  unsigned long seconds;
};

class TimeoutParameter : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(TimeoutParameter, ReadsAsSeconds) {
  FB::VariantMap params;
  if (GetParam().parameter) params["timeout"] = *GetParam().parameter;
  PluginPage page(params);
  EXPECT_EQ(page.api->getParamTimeout(), GetParam().seconds);
}

// Values from 1 to 10 are taken as given, and a leading blank or trailing letters around a number
// are tolerated (" 4" and "4s" both give 4). Zero becomes 1, while anything above 10, negative,
// empty or unreadable falls back to 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeoutParameter,
    ::testing::Values(TimeoutCase{"Absent", std::nullopt, 10}, TimeoutCase{"Abc", "abc", 10},
                      TimeoutCase{"Zero", "0", 1}, TimeoutCase{"Three", "3", 3},
                      TimeoutCase{"TwentyFive", "25", 10}, TimeoutCase{"BlankFour", " 4", 4},
                      TimeoutCase{"FourS", "4s", 4}, TimeoutCase{"Ten", "10", 10},
                      TimeoutCase{"Eleven", "11", 10}, TimeoutCase{"Empty", "", 10},
                      TimeoutCase{"Negative", "-5", 10},
                      TimeoutCase{"TooLarge", "99999999999999999999999", 10}),
    [](const ::testing::TestParamInfo<TimeoutCase>& info) { return info.param.label; });

// A plug-in whose "timeout" lookup throws what a test chooses: the run fails before
// it records anything.
class FailingParameterPlugin : public sirko_audio {
 public:
  explicit FailingParameterPlugin(std::function<void()> fail) : fail_(std::move(fail)) {}
  // Only the timeout lookup runs fail_; if fail_ returns instead of throwing, the base class
  // answers as usual.
  std::optional<std::string> getParam(const std::string& name) const override {
    if (name == "timeout") fail_();
    return sirko_audio::getParam(name);
  }

 private:
  std::function<void()> fail_;
};

// One thrown value, and the single event the page must hear for it, with its one text argument.
struct FailureCase {
  const char* label;
  std::function<void()> fail;
  std::string event;
  std::string text;
};

class RunFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RunFailure, BecomesOneEventWithItsText) {
  PluginPage page({}, nullptr, std::make_shared<FailingParameterPlugin>(GetParam().fail));
  page.record();
  // The test waits up to ten seconds for one outcome, then pumps a further 50 ms so that any
  // second event would fail the size check that follows.
  ASSERT_TRUE(page.waitForOutcomes(1, std::chrono::seconds(10)));
  page.pumpFor(std::chrono::milliseconds(50));
  ASSERT_EQ(page.outcomes.size(), 1u);
  EXPECT_EQ(page.outcomes[0].event, GetParam().event);
  ASSERT_EQ(page.outcomes[0].arguments.size(), 1u);
  EXPECT_EQ(page.outcomes[0].arguments[0].convert_cast<std::string>(), GetParam().text);
  // The failed run must also leave CaptureRuns with no run left within five seconds.
  EXPECT_TRUE(sirko_plugin::CaptureRuns::waitUntilNone(std::chrono::seconds(5)));
}

// A standard exception, a script_error and a non-standard value all become onunexpected with an
// internal-error prefix, and the non-standard value reads as unknown error. BadRawMessage goes to
// ondecodingerror and NoInputDevice to onaudioerror, each with only its own text.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunFailure,
    ::testing::Values(
        FailureCase{"StandardException", [] { throw std::runtime_error("boom"); }, "onunexpected",
                    "INTERNAL ERROR : Unhandled exception. boom"},
        // Not of the standard family at all: the host's process lives on.
        FailureCase{"AnythingElse", [] { throw 42; }, "onunexpected",
                    "INTERNAL ERROR : Unhandled exception. unknown error"},
        FailureCase{"ScriptError", [] { throw FB::script_error("page says no"); }, "onunexpected",
                    "INTERNAL ERROR : Unhandled exception. page says no"},
        FailureCase{"ShortRawMessage", [] { throw varnel::BadRawMessage("too short"); },
                    "ondecodingerror", "too short"},
        FailureCase{"Recorder", [] { throw varnel::NoInputDevice("no input"); }, "onaudioerror",
                    "no input"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.label; });

// Extra arguments to record are ignored: the call returns an empty variant, and the run still ends
// in its one outcome.
TEST(ScriptingObject, RecordWithArgumentsIsRecordWithout) {
  PluginPage page({}, nullptr,
                  std::make_shared<FailingParameterPlugin>([] { throw std::runtime_error("x"); }));
  EXPECT_TRUE(page.api->Invoke("record", FB::VariantList{1, "two", 3.0}).empty());
  ASSERT_TRUE(page.waitForOutcomes(1, std::chrono::seconds(10)));
  EXPECT_EQ(page.outcomes[0].event, "onunexpected");
}

}  // namespace
