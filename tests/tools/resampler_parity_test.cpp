// The capture library's resampler against the tool's (soxr) on the same
// recordings: frames made by the synthesizer at 8000 per second, with
// noise, taken up to the rates recordings have, then decoded through each.
// The frames and their times must be the same, to the sample.
#include <gtest/gtest.h>
#include <soxr.h>

#include <cmath>
#include <string>
#include <vector>

#include "demod/synth.h"
#include "tools/resampler.h"
#include "varnel/RecordingScanner.h"
#include "varnel/SampleConversion.h"

namespace {

using varnel::FoundFrame;
using varnel::RecordingScan;

const demod::MessageBytes kFirst = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23};
const demod::MessageBytes kSecond = {0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10, 0x5a, 0xa5};
const demod::MessageBytes kThird = {0x5e, 0x71, 0x0a, 0x1a, 0xff, 0x00, 0x80, 0x7f, 0x42, 0x24};

struct Part {
  demod::MessageBytes message;
  double speed;
  double lead_seconds;
  double tail_seconds;
};

struct Recording {
  const char* name;
  std::vector<Part> parts;
  double snr_db;  // per sample at 8000 per second, noise all through
};

// The synthesizer's signed samples as audio at full scale +-1, 8000 per second.
std::vector<float> at_8000(const Recording& recording) {
  std::vector<float> samples;
  uint32_t seed = 11;
  for (const Part& part : recording.parts) {
    demod::SynthOptions options;
    options.speed = part.speed;
    options.lead_seconds = part.lead_seconds;
    options.tail_seconds = part.tail_seconds;
    options.amplitude = 40;  // room for the noise below full scale
    options.snr_db = recording.snr_db;
    options.seed = seed++;
    for (unsigned char sample : demod::synthesize_frame(part.message, options)) {
      samples.push_back(static_cast<signed char>(sample) / 128.0f);
    }
  }
  return samples;
}

// Up to `rate` as a recording made there would hold the same sound: no
// energy above 4 kHz.
std::vector<float> upsampled(const std::vector<float>& samples, double rate) {
  std::vector<float> output(static_cast<std::size_t>(std::ceil(samples.size() * rate / 8000)) + 16);
  std::size_t made = 0;
  const soxr_error_t error =
      soxr_oneshot(8000, rate, 1, samples.data(), samples.size(), nullptr, output.data(),
                   output.size(), &made, nullptr, nullptr, nullptr);
  EXPECT_EQ(error, nullptr);
  output.resize(made);
  return output;
}

// The tool's road: soxr, then the decoder's bytes.
RecordingScan through_soxr(const std::vector<float>& samples, double rate) {
  sirko_tool::Resampler resampler(rate);
  std::vector<float> output;
  resampler.push(samples.data(), samples.size(), output);
  resampler.finish(output);
  return varnel::RecordingScanner::scan(
      varnel::SampleConversion::float_to_offset_binary(output.data(), output.size()));
}

std::vector<FoundFrame> expected_frames(const Recording& recording) {
  std::vector<FoundFrame> frames;
  std::size_t start = 0;
  for (const Part& part : recording.parts) {
    const std::size_t lead = static_cast<std::size_t>(std::lround(part.lead_seconds * 8000));
    frames.push_back({RawMessage_t(part.message.begin(), part.message.end()), start + lead});
    start += lead + demod::frame_length_samples(part.speed) +
             static_cast<std::size_t>(std::lround(part.tail_seconds * 8000));
  }
  return frames;
}

struct ParityCase {
  Recording recording;
  double rate;
};

void PrintTo(const ParityCase& c, std::ostream* os) { *os << c.recording.name << " at " << c.rate; }

class ResamplerParity : public testing::TestWithParam<ParityCase> {};

TEST_P(ResamplerParity, SameFramesAtTheSameTimesAsSoxr) {
  const ParityCase& c = GetParam();
  const std::vector<float> recording = upsampled(at_8000(c.recording), c.rate);
  const RecordingScan ours =
      varnel::RecordingScanner::scan_audio(recording.data(), recording.size(), c.rate);
  const RecordingScan soxr = through_soxr(recording, c.rate);

  // Below 8000 per second the top tones are gone; the receiver may refuse
  // every frame there (their tones no longer stand evenly above the noise),
  // but both roads must still agree.
  if (c.rate >= 8000) {
    ASSERT_FALSE(ours.frames.empty());
  }
  ASSERT_EQ(ours.frames.size(), soxr.frames.size());
  for (std::size_t i = 0; i < ours.frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(ours.frames[i].message, soxr.frames[i].message);
    EXPECT_EQ(ours.frames[i].start_sample, soxr.frames[i].start_sample);
  }
  // From 8000 up every frame decodes, where it was put.
  if (c.rate < 8000) return;
  const std::vector<FoundFrame> expected = expected_frames(c.recording);
  ASSERT_EQ(ours.frames.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(ours.frames[i].message, expected[i].message) << i;
    EXPECT_NEAR(static_cast<double>(ours.frames[i].start_sample),
                static_cast<double>(expected[i].start_sample), demod::kSamplesPerSymbol)
        << i;
  }
}

// Speeds across the transmitters' +-4.2 %; noise from clean-ish to -8 dB,
// where single frames still decode on every road.
const Recording kThreeFrames = {
    "ThreeFrames",
    {{kFirst, 0.958, 0.7, 0.5}, {kSecond, 1.0, 0.9, 0.3}, {kThird, 1.042, 0.4, 0.8}},
    6.0};
const Recording kTwoFramesAt0dB = {
    "TwoFramesAt0dB", {{kSecond, 0.972, 1.3, 0.6}, {kFirst, 1.031, 2.5, 0.4}}, 0.0};
const Recording kOneFrameAtMinus8dB = {"OneFrameAtMinus8dB", {{kThird, 1.021, 1.1, 0.9}}, -8.0};

std::vector<ParityCase> parity_cases() {
  std::vector<ParityCase> cases;
  for (double rate : {44100.0, 48000.0}) {
    for (const Recording& recording : {kThreeFrames, kTwoFramesAt0dB, kOneFrameAtMinus8dB}) {
      cases.push_back({recording, rate});
    }
  }
  for (double rate : {6000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44123.7, 96000.0}) {
    cases.push_back({kThreeFrames, rate});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Recordings, ResamplerParity, testing::ValuesIn(parity_cases()),
                         [](const testing::TestParamInfo<ParityCase>& info) {
                           std::string rate = std::to_string(info.param.rate);
                           rate = rate.substr(0, rate.find('.')) +
                                  (info.param.rate == std::floor(info.param.rate) ? "" : "_7");
                           return std::string(info.param.recording.name) + "_" + rate;
                         });

}  // namespace
