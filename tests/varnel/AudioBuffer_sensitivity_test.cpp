// The live path's reach: quiet, loud, off-centre and noisy frames delivered
// in 2-second periods of signed samples, as the microphone stream gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "demod/synth.h"
#include "varnel/AudioBuffer.h"

namespace {

using varnel::AudioBuffer;
using Samples = std::vector<unsigned char>;

constexpr unsigned long kPeriod = 16000;  // 2 seconds
constexpr std::size_t kRecording = 3 * kPeriod;

struct Frame {
  demod::MessageBytes message;
  Samples stream;  // signed samples
};

// A 6-second recording with one frame; `offset` is added to every sample.
Frame recording(demod::SynthOptions options, const demod::MessageBytes& message, int offset = 0) {
  Frame frame{message, demod::synthesize_frame(message, options)};
  frame.stream.resize(kRecording, 0);
  for (unsigned char& sample : frame.stream) {
    const int value = std::clamp(static_cast<signed char>(sample) + offset, -128, 127);
    sample = static_cast<unsigned char>(static_cast<signed char>(value));
  }
  return frame;
}

// Whether the periods, delivered one by one, end the stream with the frame's message.
bool decodes(const Frame& frame) {
  AudioBuffer buffer(80000);
  for (std::size_t start = 0; start < frame.stream.size(); start += kPeriod) {
    if (buffer.recordCallback(frame.stream.data() + start, nullptr, kPeriod, nullptr, 0) ==
        paAbort) {
      return buffer.raw_message() == RawMessage_t(frame.message.begin(), frame.message.end());
    }
  }
  return false;
}

struct LevelCase {
  double amplitude;  // of the tones; above 127 they are clipped to square waves
  double speed;
};

std::string level_name(const ::testing::TestParamInfo<LevelCase>& info) {
  return "amplitude" + std::to_string(static_cast<int>(info.param.amplitude)) + "_speed" +
         std::to_string(static_cast<int>(std::lround(info.param.speed * 1000)));
}

class LevelAndSpeed : public ::testing::TestWithParam<LevelCase> {};

// A quiet frame's zero crossings and a clipped frame's full swings both
// reach the demodulator at their true level.
TEST_P(LevelAndSpeed, CleanFrameDecodes) {
  demod::SynthOptions options;
  options.amplitude = GetParam().amplitude;
  options.speed = GetParam().speed;
  options.lead_seconds = 1.3;
  options.phase = 1.0;
  EXPECT_TRUE(decodes(recording(options, {0x3c, 0x00, 0xff, 0x81, 0x7e, 0x12, 0x34, 0x56, 0x78, 0x9a})));
}

std::vector<LevelCase> level_cases() {
  std::vector<LevelCase> cases;
  for (double amplitude : {2.0, 3.0, 6.0, 20.0, 60.0, 127.0, 1270.0}) {
    for (double speed : {0.958, 0.979, 1.0, 1.021, 1.042}) cases.push_back({amplitude, speed});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(QuietToClipped, LevelAndSpeed, ::testing::ValuesIn(level_cases()),
                         level_name);

class ConstantOffset : public ::testing::TestWithParam<int> {};

// A microphone's own offset neither helps nor hurts a quiet frame.
TEST_P(ConstantOffset, QuietFrameDecodes) {
  for (double speed : {0.958, 1.0, 1.042}) {
    demod::SynthOptions options;
    options.amplitude = 3.0;
    options.speed = speed;
    options.lead_seconds = 2.2;
    EXPECT_TRUE(decodes(recording(options, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, GetParam()))) << speed;
  }
}

INSTANTIATE_TEST_SUITE_P(AroundSilence, ConstantOffset, ::testing::Values(-16, 16, 0));

// Frames in white noise at -8 dB per-sample SNR, at random speeds, leads and
// phases from a fixed seed: none is lost (the sensitivity bench measures the
// rate over many more).
TEST(NoisyFrames, EightDecibelsBelowTheNoiseDecode) {
  std::mt19937 engine(8);
  auto uniform = [&engine] { return engine() / 4294967296.0; };
  int lost = 0;
  constexpr int kFrames = 30;
  for (int index = 0; index < kFrames; ++index) {
    demod::MessageBytes message;
    for (unsigned char& byte : message) byte = static_cast<unsigned char>(engine());
    demod::SynthOptions options;
    options.speed = 0.958 + 0.084 * uniform();
    options.lead_seconds = 0.1 + 3.4 * uniform();
    options.phase = 6.283 * uniform();
    options.seed = engine();
    // Signal plus noise at about 32 of 127 RMS.
    options.snr_db = -8.0;
    const double ratio = std::pow(10.0, -0.8);
    options.amplitude = std::sqrt(2.0 * 32.0 * 32.0 * ratio / (1.0 + ratio));
    options.tail_seconds = 6.0;
    if (!decodes(recording(options, message))) ++lost;
  }
  EXPECT_EQ(lost, 0);
}

}  // namespace
