// The capture window's live rules, over the table of period sequences in
// CaptureWindow_cases.json, which the web build replays too, and the
// window's own edges.
#include "varnel/CaptureWindow.h"

#include <gtest/gtest.h>

#include <fstream>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "demod/synth.h"
#include "varnel/HexUtils.h"

namespace {

using varnel::CaptureWindow;
using Json = nlohmann::json;
using Samples = std::vector<unsigned char>;

// The recording of a case: its parts, each the synthesizer's signed
// output for the options given (no message: silence, or noise alone), cut
// or padded with silence to the part's length.
Samples recording_of(const Json& parts) {
  Samples recording;
  for (const Json& part : parts) {
    demod::SynthOptions options;
    options.speed = part.value("speed", 1.0);
    options.amplitude = part.value("amplitude", 100.0);
    options.lead_seconds = part.value("lead_seconds", 0.0);
    options.phase = part.value("phase", 0.0);
    options.tail_seconds = part.value("tail_seconds", 0.0);
    if (part.contains("snr_db")) options.snr_db = part["snr_db"].get<double>();
    options.seed = part.value("seed", 1u);
    Samples samples;
    if (part.contains("message")) {
      const Samples bytes = varnel::HexUtils::hex_to_binary(part["message"].get<std::string>());
      demod::MessageBytes message{};
      std::copy(bytes.begin(), bytes.end(), message.begin());
      samples = demod::synthesize_frame(message, options);
    } else {
      samples = demod::synthesize_symbols({}, options);
    }
    samples.resize(part.at("length").get<std::size_t>(), 0);
    recording.insert(recording.end(), samples.begin(), samples.end());
  }
  return recording;
}

// 32-bit FNV-1a: the replay's check that it made the same recording.
std::string fnv1a(const Samples& samples) {
  uint32_t hash = 2166136261u;
  for (unsigned char sample : samples) hash = (hash ^ sample) * 16777619u;
  char text[11];
  std::snprintf(text, sizeof text, "0x%08x", hash);
  return text;
}

std::vector<Json> load_cases() {
  std::ifstream file(SIRKO_CAPTURE_WINDOW_CASES);
  if (!file) return {};
  const Json table = Json::parse(file);
  return table.at("cases").get<std::vector<Json>>();
}

class CaptureWindowCases : public testing::TestWithParam<Json> {};

TEST_P(CaptureWindowCases, GivesTheTablesOutcomes) {
  const Json& window_case = GetParam();
  const Samples recording = recording_of(window_case.at("recording"));
  ASSERT_EQ(fnv1a(recording), window_case.at("fnv1a").get<std::string>())
      << "the synthesizer no longer makes this case's recording";

  CaptureWindow window(window_case.at("capacity").get<std::size_t>());
  std::size_t position = 0;  // in the recording: where the next period starts
  std::string message;       // the last one decoded
  int index = 0;
  for (const Json& step : window_case.at("steps")) {
    SCOPED_TRACE("step " + std::to_string(index++) + ": " + step.dump());
    if (step.contains("clear")) {
      window.clear();
    } else {
      const std::size_t count = step.at("feed").get<std::size_t>();
      ASSERT_LE(position + count, recording.size());
      const bool decoded = window.feed(recording.data() + position, count);
      position += count;
      ASSERT_EQ(decoded, step.at("decoded").get<bool>());
      if (decoded) message = step.at("message").get<std::string>();
    }
    // The window: the samples that decoded, or none.
    if (step.contains("window")) {
      const std::size_t start = step["window"].at(0).get<std::size_t>();
      const std::size_t length = step["window"].at(1).get<std::size_t>();
      EXPECT_EQ(window.length(), length);
      EXPECT_EQ(window.samples(),
                Samples(recording.begin() + start, recording.begin() + start + length));
    } else {
      EXPECT_TRUE(window.empty());
      EXPECT_TRUE(window.samples().empty());
    }
    EXPECT_EQ(varnel::HexUtils::binary_to_hex(window.raw_message()), message);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CaptureWindowCases, testing::ValuesIn(load_cases()),
                         [](const testing::TestParamInfo<Json>& info) {
                           return info.param.at("name").get<std::string>();
                         });

TEST(CaptureWindowTable, IsThere) {
  EXPECT_FALSE(load_cases().empty()) << SIRKO_CAPTURE_WINDOW_CASES;
}

// A stand-in decoder: throws what it is told, or finds a frame when the
// window holds a sample of 0xff (offset binary).
struct StandIn {
  enum class Throw { nothing, no_frame, out_of_memory } next = Throw::nothing;
  std::vector<Samples> seen;

  varnel::WindowDecoder decoder() {
    return [this](const Samples& window) {
      seen.push_back(window);
      if (next == Throw::out_of_memory) throw std::bad_alloc();
      if (next == Throw::no_frame ||
          std::find(window.begin(), window.end(), 0xff) == window.end()) {
        throw varnel::InvalidFrame("no frame");
      }
      return varnel::AudioDecoder::LocatedFrame{RawMessage_t(10, 0x5a), 0};
    };
  }
};

TEST(CaptureWindow, DecodesAnOffsetBinaryCopyAndKeepsTheSignedBytes) {
  StandIn stand_in;
  CaptureWindow window(100, stand_in.decoder());
  const Samples period = {0x00, 0x01, 0x80, 0xff, 0x7f};
  ASSERT_TRUE(window.feed(period.data(), period.size()));
  EXPECT_EQ(stand_in.seen.back(), (Samples{0x80, 0x81, 0x00, 0x7f, 0xff}));
  EXPECT_EQ(window.samples(), period);
  EXPECT_EQ(window.raw_message(), RawMessage_t(10, 0x5a));
}

TEST(CaptureWindow, EmptyPeriodChangesNothing) {
  StandIn stand_in;
  CaptureWindow window(100, stand_in.decoder());
  const Samples period(16, 0x00);
  EXPECT_FALSE(window.feed(period.data(), period.size()));
  EXPECT_FALSE(window.feed(nullptr, 0));
  EXPECT_FALSE(window.feed(period.data(), 0));
  EXPECT_EQ(stand_in.seen.size(), 1u);
  EXPECT_THROW(window.feed(nullptr, 1), std::invalid_argument);
}

TEST(CaptureWindow, CapacityOfNoSamplesIsRefused) {
  EXPECT_THROW(CaptureWindow(0), std::invalid_argument);
  EXPECT_THROW(CaptureWindow(10, varnel::WindowDecoder()), std::invalid_argument);
  EXPECT_EQ(CaptureWindow().capacity(), 80000u);
}

TEST(CaptureWindow, FailureOtherThanNoFrameLeavesTheWindowEmptyAndTheSamplesKept) {
  StandIn stand_in;
  CaptureWindow window(100, stand_in.decoder());
  const Samples first(40, 0x01);
  const Samples second(40, 0x02);
  stand_in.next = StandIn::Throw::out_of_memory;
  EXPECT_THROW(window.feed(first.data(), first.size()), std::bad_alloc);
  EXPECT_TRUE(window.empty());
  // Nothing was dropped for the failed attempt: the next one sees both periods.
  stand_in.next = StandIn::Throw::no_frame;
  EXPECT_FALSE(window.feed(second.data(), second.size()));
  EXPECT_EQ(stand_in.seen.back().size(), 80u);
  EXPECT_TRUE(window.raw_message().empty());
}

}  // namespace
