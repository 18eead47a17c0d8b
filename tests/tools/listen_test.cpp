// `listen` through test microphones: the tool, a child of this process,
// inherits the environment that points ALSA (and JACK) at them. Its standard
// error must hold its own lines only, none of the audio libraries' probing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "demod/synth.h"
#include "test_microphone.h"
#include "tool_test.h"

namespace {

using test_audio::Microphone;
using tool_test::ToolRun;
using Samples = std::vector<unsigned char>;

const demod::MessageBytes kMessage = {0x5e, 0x71, 0x0a, 0x1a, 0xff, 0x00, 0x80, 0x7f, 0x42, 0x24};

std::string listening_for(int seconds) {
  return "sirko-audio: listening on the default microphone for " + std::to_string(seconds) + " s\n";
}

class ListenTest : public tool_test::ToolTest {};

TEST_F(ListenTest, FrameInTheSecondPeriodDecodesWithItsFields) {
  // The first 2-second period ends inside the frame; the second completes it.
  demod::SynthOptions options;
  options.lead_seconds = 2.5;
  Samples samples = demod::synthesize_frame(kMessage, options);
  samples.resize(4 * demod::kSampleRate, 0);
  const auto microphone = Microphone::paced(samples);

  const ToolRun heard = run({"listen", "--json", "--timeout", "8"});
  EXPECT_EQ(heard.status, 0);
  EXPECT_EQ(heard.out, R"({"message":"5e710a1aff00807f4224","serial":"0bce2143","otp1":804259847,)"
                       R"("otp2":999972})"
                       "\n");
  EXPECT_EQ(heard.err, listening_for(8));
}

TEST_F(ListenTest, NoisyQuietFrameDecodesThroughTheLiveRoad) {
  // Noise 10 dB above the tones, at a level a microphone without gain
  // control gives (signal plus noise about 32 of 127 RMS). Read as unsigned,
  // these signed samples fold at every zero crossing and no frame is found.
  demod::SynthOptions options;
  options.amplitude = 14;
  options.speed = 0.97;
  options.lead_seconds = 1.2;
  options.snr_db = -10.0;
  options.seed = 7;
  Samples samples = demod::synthesize_frame(kMessage, options);
  samples.resize(4 * demod::kSampleRate, 0);
  const auto microphone = Microphone::paced(samples);

  const ToolRun heard = run({"listen", "--json", "--timeout", "8"});
  EXPECT_EQ(heard.status, 0) << heard.err;
  EXPECT_NE(heard.out.find(R"("message":"5e710a1aff00807f4224")"), std::string::npos) << heard.out;
}

TEST_F(ListenTest, SilenceTimesOut) {
  const auto microphone = Microphone::paced(Samples(3 * demod::kSampleRate, 0));
  const ToolRun heard = run({"listen", "--timeout", "2"});
  EXPECT_EQ(heard.status, 1);
  EXPECT_EQ(heard.out, "no frame within 2 s\n");
  EXPECT_EQ(heard.err, listening_for(2));
}

TEST_F(ListenTest, MissingOrUnsuitableMicrophoneGivesTheRecordersMessage) {
  for (const auto& c : test_audio::refused_microphones()) {
    SCOPED_TRACE(c.name);
    const auto microphone = c.make();
    const ToolRun heard = run({"listen"});
    EXPECT_EQ(heard.status, 3);
    EXPECT_EQ(heard.out, "");
    EXPECT_EQ(heard.err, listening_for(10) + "sirko-audio: " + c.text + "\n");
  }
}

}  // namespace
