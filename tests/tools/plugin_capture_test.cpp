// One capture through the plug-in's own run, as `listen` makes it, through
// test microphones in this process.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "demod/synth.h"
#include "test_microphone.h"
#include "tools/plugin_capture.h"

namespace {

using sirko_tool::CaptureOutcome;
using sirko_tool::capture_through_plugin;
using test_audio::Microphone;
using Samples = std::vector<unsigned char>;

// Serial 0bce2143 is 0x5e710a1a >> 3. otp1 804259847 is 010 from 0x1a, then ff 00 80, then 0111
// from 0x7f. otp2 999972 is 0xf4224: the low nibble of 0x7f, then 42 24.
const demod::MessageBytes kMessage = {0x5e, 0x71, 0x0a, 0x1a, 0xff, 0x00, 0x80, 0x7f, 0x42, 0x24};

TEST(PluginCapture, FrameGivesSuccessWithTheFieldsThePropertiesHold) {
  demod::SynthOptions options;
  // The frame starts 2.5 s in, and the resize pads with zero samples to four seconds, inside the
  // eight seconds passed to the capture below.
  options.lead_seconds = 2.5;
  Samples samples = demod::synthesize_frame(kMessage, options);
  samples.resize(4 * demod::kSampleRate, 0);
  // The microphone is held in a named local so that it lasts through the capture call.
  const auto microphone = Microphone::paced(samples);

  const sirko_tool::PluginCapture capture = capture_through_plugin(std::string("8"));
  EXPECT_EQ(capture.outcome, CaptureOutcome::success);
  EXPECT_EQ(capture.event, "oncapturesuccess");
  EXPECT_EQ(capture.text, "");
  EXPECT_EQ(capture.message, RawMessage_t(kMessage.begin(), kMessage.end()));
  EXPECT_EQ(capture.serial, "0bce2143");
  EXPECT_EQ(capture.otp1, 804259847u);
  EXPECT_EQ(capture.otp2, 999972u);
}

TEST(PluginCapture, SilenceTimesOutAfterTheParametersSeconds) {
  const auto microphone = Microphone::paced(Samples(8000, 0));
  const auto started = std::chrono::steady_clock::now();
  const sirko_tool::PluginCapture capture = capture_through_plugin(std::string("1"));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(capture.outcome, CaptureOutcome::timeout);
  EXPECT_EQ(capture.event, "ontimeout");
  EXPECT_EQ(capture.text, "");
  EXPECT_TRUE(capture.message.empty());
  EXPECT_EQ(capture.serial, "");
  EXPECT_EQ(capture.otp1, 0u);
  EXPECT_EQ(capture.otp2, 0u);
  // At least the one second asked for, with up to four more allowed around it.
  EXPECT_GE(took, std::chrono::seconds(1));
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(PluginCapture, MissingOrUnsuitableMicrophoneGivesTheRecordersText) {
  for (const auto& c : test_audio::refused_microphones()) {
    SCOPED_TRACE(c.name);
    const auto microphone = c.make();
    // No parameter is passed; the outcome comes from the microphone case alone, and text must
    // carry that case's own message.
    const sirko_tool::PluginCapture capture = capture_through_plugin(std::nullopt);
    EXPECT_EQ(capture.outcome, CaptureOutcome::audio_error);
    EXPECT_EQ(capture.event, "onaudioerror");
    EXPECT_EQ(capture.text, c.text);
  }
}

}  // namespace
