// Whole capture runs through the test microphones: PortAudio -> ALSA ->
// the accumulator's callback, the run's thread, events through the test
// host's queue to the page's handlers on the test's (main) thread.

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ScriptingCore/script_error.h"
#include "demod/synth.h"
#include "failing_stream_start.h"
#include "plugin/PluginFactory.h"
#include "plugin/capture_runs.h"
#include "plugin_page.h"
#include "process_figures.h"
#include "test_microphone.h"
#include "varnel/Base64Utils.h"
#include "varnel/HexUtils.h"
#include "varnel/MessageParser.h"

// ALSA's JACK plugin (the paced microphones' road) shares state between
// the streams of one process in ways ThreadSanitizer cannot see ordered,
// inside its own uninstrumented code: not this system's to check.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libasound_module_pcm_jack.so\n";
}

namespace {

using plugin_test::AudioLibrary;
using plugin_test::Clock;
using plugin_test::PluginPage;
using test_audio::Microphone;
using Samples = std::vector<unsigned char>;
using std::chrono::milliseconds;
using std::chrono::seconds;

const demod::MessageBytes kMessage = {0x5e, 0x71, 0x0a, 0x1a, 0xff, 0x00, 0x80, 0x7f, 0x42, 0x24};
constexpr milliseconds kPollPeriod(100);
// Room for a loaded machine: the stream's start counts against the time-out
// but can itself outlast it (seven streams open at once here), and then the
// road from the run's tick to the page's handler.
constexpr milliseconds kLateness(1500);

// The frame starting `lead_seconds` into a recording of `periods` 2-second
// periods.
Samples frame_in_periods(double lead_seconds, std::size_t periods) {
  demod::SynthOptions options;
  options.lead_seconds = lead_seconds;
  Samples samples = demod::synthesize_frame(kMessage, options);
  samples.resize(periods * 16000, 0);
  return samples;
}

// A frame starting at 2.6 s: the second 2-second period completes it, so
// the window that decodes holds the first period less its oldest eighth
// (2000 samples) and all of the second.
Samples frame_in_second_period() { return frame_in_periods(2.6, 2); }

// A frame early in the first period of a microphone that delivers as fast
// as it is asked: each run decodes at once and ends at its first tick.
Samples frame_in_first_period() { return frame_in_periods(0.3, 1); }

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

TEST(CaptureRun, PacedFrameGivesOneSuccessWithTheFramesFields) {
  const Samples samples = frame_in_second_period();
  const auto microphone = Microphone::paced(samples);
  AudioLibrary audio;
  test_audio::expect_default_input_is_alsa_default();
  {
    PluginPage page(FB::VariantMap{{"timeout", "8"}});
    const auto called = Clock::now();
    page.record();
    // The run lasts seconds; "record" only starts it.
    EXPECT_LT(Clock::now() - called, milliseconds(1000));
    EXPECT_TRUE(page.outcomes.empty()) << "an event before record returned";
    ASSERT_TRUE(page.waitForOutcomes(1, seconds(20)));
    page.pumpFor(milliseconds(300));
    ASSERT_EQ(page.outcomes.size(), 1u);
    EXPECT_EQ(page.outcomes[0].event, "oncapturesuccess");
    EXPECT_TRUE(page.outcomes[0].arguments.empty());

    const RawMessage_t raw(kMessage.begin(), kMessage.end());
    const varnel::Message expected = varnel::MessageParser::parse(raw);
    EXPECT_EQ(page.property("message"), varnel::HexUtils::binary_to_hex(raw));
    EXPECT_EQ(page.property("message"), "5e710a1aff00807f4224");
    EXPECT_EQ(page.property("serial"), expected.serial);
    EXPECT_EQ(page.api->GetProperty("otp1").convert_cast<unsigned long>(), expected.otps[0]);
    EXPECT_EQ(page.api->GetProperty("otp2").convert_cast<unsigned long>(), expected.otps[1]);
    EXPECT_EQ(varnel::Base64Utils::base64_to_binary(page.property("b64")),
              Samples(samples.begin() + 2000, samples.end()));

    // A time-out after the success: the record is emptied at the start,
    // the window on time-out; the raw message stays.
    page.plugin->setParams({{"timeout", "1"}});
    page.record();
    ASSERT_TRUE(page.waitForOutcomes(2, seconds(10)));
    EXPECT_EQ(page.outcomes[1].event, "ontimeout");
    EXPECT_TRUE(page.outcomes[1].arguments.empty());
    EXPECT_EQ(page.property("serial"), "");
    EXPECT_EQ(page.api->GetProperty("otp1").convert_cast<unsigned long>(), 0u);
    EXPECT_EQ(page.api->GetProperty("otp2").convert_cast<unsigned long>(), 0u);
    EXPECT_EQ(page.property("b64"), "");
    EXPECT_EQ(page.property("message"), "5e710a1aff00807f4224");
  }
  EXPECT_TRUE(sirko_plugin::CaptureRuns::waitUntilNone(seconds(2)));
}

TEST(CaptureRun, TimeoutParameterSetsTheRunsLength) {
  // Every row at once, each on a page of its own: the long ones cost their
  // ten seconds once, not once per row.
  const struct {
    const char* parameter;  // null: no parameter at all
    int seconds;
  } rows[] = {{nullptr, 10}, {"abc", 10}, {"0", 1}, {"3", 3}, {"25", 10}, {" 4", 4}, {"4s", 4}};
  const auto microphone = Microphone::paced(Samples(8000, 0));
  AudioLibrary audio;
  auto loop = std::make_shared<FB::testing::MainThreadLoop>();
  std::vector<std::unique_ptr<PluginPage>> pages;
  std::vector<Clock::time_point> started;
  for (const auto& row : rows) {
    FB::VariantMap params;
    if (row.parameter) params["timeout"] = row.parameter;
    pages.push_back(std::make_unique<PluginPage>(params, loop));
  }
  for (auto& page : pages) {
    started.push_back(Clock::now());
    page->record();
  }
  const auto all_heard = [&] {
    for (auto& page : pages) {
      if (page->host->window()) page->host->window()->advanceTime(0);
    }
    for (auto& page : pages) {
      if (page->outcomes.empty()) return false;
    }
    return true;
  };
  ASSERT_TRUE(loop->runUntil(all_heard, seconds(20)));
  for (std::size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(rows[i].parameter ? std::string("\"") + rows[i].parameter + "\"" : "absent");
    ASSERT_EQ(pages[i]->outcomes.size(), 1u);
    EXPECT_EQ(pages[i]->outcomes[0].event, "ontimeout");
    const double elapsed = seconds_between(started[i], pages[i]->outcomes[0].heard);
    EXPECT_GE(elapsed, rows[i].seconds);
    EXPECT_LE(elapsed, rows[i].seconds + std::chrono::duration<double>(kPollPeriod + kLateness).count());
  }
  pages.clear();
  EXPECT_TRUE(sirko_plugin::CaptureRuns::waitUntilNone(seconds(2)));
}

TEST(CaptureRun, MissingOrUnsuitableMicrophoneGivesOneAudioError) {
  for (const auto& c : test_audio::refused_microphones()) {
    SCOPED_TRACE(c.name);
    const auto microphone = c.make();
    AudioLibrary audio;
    PluginPage page;
    page.record();
    ASSERT_TRUE(page.waitForOutcomes(1, seconds(10)));
    // The run has ended: nothing else comes.
    EXPECT_TRUE(sirko_plugin::CaptureRuns::waitUntilNone(seconds(2)));
    page.pumpFor(milliseconds(200));
    ASSERT_EQ(page.outcomes.size(), 1u);
    EXPECT_EQ(page.outcomes[0].event, "onaudioerror");
    ASSERT_EQ(page.outcomes[0].arguments.size(), 1u);
    EXPECT_EQ(page.outcomes[0].arguments[0].convert_cast<std::string>(), c.text);
    // No stream was opened: no sample ever reached the accumulator.
    EXPECT_EQ(page.property("b64"), "");
  }
}

// The device is taken between the stream's open and its start: the page
// hears one "onaudioerror" with PortAudio's text, the stream is closed
// again, and the next "record" succeeds on a stream of its own.
TEST(CaptureRun, AStreamThatCannotStartGivesOneAudioErrorAndIsClosed) {
  const auto microphone = Microphone::fast(frame_in_first_period());
  AudioLibrary audio;
  PluginPage page(FB::VariantMap{{"timeout", "5"}});
  {
    const test_audio::FailingStreamStarts refusing(paDeviceUnavailable, 1);
    page.record();
    ASSERT_TRUE(page.waitForOutcomes(1, seconds(10)));
    EXPECT_EQ(refusing.refused(), 1);
  }
  EXPECT_TRUE(sirko_plugin::CaptureRuns::waitUntilNone(seconds(2)));
  EXPECT_EQ(test_audio::open_streams(), 0);
  ASSERT_EQ(page.outcomes.size(), 1u);
  EXPECT_EQ(page.outcomes[0].event, "onaudioerror");
  ASSERT_EQ(page.outcomes[0].arguments.size(), 1u);
  EXPECT_EQ(page.outcomes[0].arguments[0].convert_cast<std::string>(), "Device unavailable");

  page.record();
  ASSERT_TRUE(page.waitForOutcomes(2, seconds(10)));
  EXPECT_TRUE(sirko_plugin::CaptureRuns::waitUntilNone(seconds(2)));
  EXPECT_EQ(page.outcomes[1].event, "oncapturesuccess");
  EXPECT_EQ(page.property("message"), "5e710a1aff00807f4224");
  EXPECT_EQ(test_audio::open_streams(), 0);
}

TEST(CaptureRun, SecondRecordDuringARunIsAScriptErrorAndTheRunKeepsItsOneEvent) {
  const auto microphone = Microphone::paced(Samples(8000, 0));
  AudioLibrary audio;
  PluginPage page(FB::VariantMap{{"timeout", "1"}});
  page.record();
  try {
    page.record();
    FAIL() << "a second run started";
  } catch (const FB::script_error& failure) {
    EXPECT_STREQ(failure.what(), "A capture is already in progress");
  }
  ASSERT_TRUE(page.waitForOutcomes(1, seconds(10)));
  page.pumpFor(milliseconds(300));
  ASSERT_EQ(page.outcomes.size(), 1u);
  EXPECT_EQ(page.outcomes[0].event, "ontimeout");
  // Once the outcome is out, "record" starts a run again, here from the
  // page's own handler.
  page.on_outcome = [&](const plugin_test::Outcome&) {
    if (page.outcomes.size() == 2) page.record();
  };
  page.record();
  ASSERT_TRUE(page.waitForOutcomes(2, seconds(10)));
  // The run the handler started owns the pipeline, however the one before
  // it has ended meanwhile.
  page.pumpFor(milliseconds(300));
  EXPECT_THROW(page.record(), FB::script_error);
  ASSERT_TRUE(page.waitForOutcomes(3, seconds(10)));
  page.pumpFor(milliseconds(300));
  ASSERT_EQ(page.outcomes.size(), 3u);
  for (const auto& outcome : page.outcomes) EXPECT_EQ(outcome.event, "ontimeout");
}

enum class Ending { DestroyPlugin, ShutDownHost };

class RunWhosePageGoes : public ::testing::TestWithParam<Ending> {};

TEST_P(RunWhosePageGoes, EndsAtItsNextTickWithoutAnEvent) {
  const auto microphone = Microphone::paced(Samples(8000, 0));
  AudioLibrary audio;
  PluginPage page(FB::VariantMap{{"timeout", "10"}});
  const std::weak_ptr<sirko_audioAPI> api = page.api;
  page.record();
  page.pumpFor(milliseconds(500));  // recording by now
  ASSERT_EQ(sirko_plugin::CaptureRuns::active(), 1);
  const auto ended = std::chrono::steady_clock::now();
  if (GetParam() == Ending::DestroyPlugin) {
    page.destroyPlugin();
  } else {
    page.host->shutdown();
  }
  // One tick, then the stream's stop; generous for a loaded machine.
  EXPECT_TRUE(sirko_plugin::CaptureRuns::waitUntilNone(seconds(2)));
  const auto took = std::chrono::steady_clock::now() - ended;
  EXPECT_LT(took, milliseconds(1500));
  page.pumpFor(milliseconds(200));
  EXPECT_TRUE(page.outcomes.empty());
  if (GetParam() == Ending::DestroyPlugin) {
    EXPECT_TRUE(api.expired()) << "the run's reference outlived the run";
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, RunWhosePageGoes,
                         ::testing::Values(Ending::DestroyPlugin, Ending::ShutDownHost),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                           return info.param == Ending::DestroyPlugin ? "PluginDestroyed"
                                                                      : "HostShutDown";
                         });

void mark_alsa(const char*, int, const char*, int, const char*, ...) {}
void mark_jack(const char*) {}

TEST(CaptureRun, HostsAudioErrorHandlersAreLeftAlone) {
  // With a JACK server up, PortAudio's JACK host API installs its own error
  // handler as it starts; the module is a guest and puts the host's back.
  const auto microphone = Microphone::paced(frame_in_second_period());
  snd_lib_error_set_handler(mark_alsa);
  jack_set_error_function(mark_jack);
  jack_set_info_function(mark_jack);
  const auto expect_marks = [] {
    EXPECT_EQ(snd_lib_error, static_cast<snd_lib_error_handler_t>(mark_alsa));
    EXPECT_EQ(jack_error_callback, mark_jack);
    EXPECT_EQ(jack_info_callback, mark_jack);
  };
  getFactoryInstance()->globalPluginInitialize();
  expect_marks();
  {
    PluginPage page(FB::VariantMap{{"timeout", "8"}});
    page.record();
    ASSERT_TRUE(page.waitForOutcomes(1, seconds(20)));
    EXPECT_EQ(page.outcomes[0].event, "oncapturesuccess");
  }
  getFactoryInstance()->globalPluginDeinitialize();
  expect_marks();
  snd_lib_error_set_handler(nullptr);
  jack_set_error_function(nullptr);
  jack_set_info_function(nullptr);
}

TEST(CaptureRun, ManyRunsInARowEachGiveOneOutcomeAndLeaveNoThread) {
  // Four pages record at the same time, each starting its next run from
  // its success handler, while the page reads every property between
  // rounds.
  const auto microphone = Microphone::fast(frame_in_first_period());
  AudioLibrary audio;
  const int threads_before = test_process::thread_count();
  constexpr std::size_t kPages = 4;
  constexpr std::size_t kRunsEach = 50;
  auto loop = std::make_shared<FB::testing::MainThreadLoop>();
  std::vector<std::unique_ptr<PluginPage>> pages;
  for (std::size_t i = 0; i < kPages; ++i) {
    pages.push_back(std::make_unique<PluginPage>(FB::VariantMap{{"timeout", "5"}}, loop));
    PluginPage& page = *pages.back();
    page.on_outcome = [&page](const plugin_test::Outcome& outcome) {
      if (outcome.event == "oncapturesuccess" && page.outcomes.size() < kRunsEach) page.record();
    };
  }
  for (auto& page : pages) page->record();
  const auto read_everything = [&] {
    for (auto& page : pages) {
      for (const char* name : {"message", "b64", "serial", "otp1", "otp2"}) {
        (void)page->api->GetProperty(name);
      }
      if (page->host->window()) page->host->window()->advanceTime(0);
    }
  };
  const auto all_done = [&] {
    read_everything();
    for (auto& page : pages) {
      if (page->outcomes.size() < kRunsEach) return false;
    }
    return true;
  };
  ASSERT_TRUE(loop->runUntil(all_done, seconds(120)));
  EXPECT_TRUE(sirko_plugin::CaptureRuns::waitUntilNone(seconds(2)));
  for (std::size_t i = 0; i < 20; ++i) read_everything(), loop->runPending();
  for (auto& page : pages) {
    ASSERT_EQ(page->outcomes.size(), kRunsEach);
    for (const auto& outcome : page->outcomes) ASSERT_EQ(outcome.event, "oncapturesuccess");
    EXPECT_EQ(page->property("message"), "5e710a1aff00807f4224");
  }
  pages.clear();
  EXPECT_TRUE(test_process::wait_for_thread_count_at_most(threads_before, seconds(2)))
      << test_process::thread_count() << " threads, " << threads_before << " before";
}

}  // namespace
