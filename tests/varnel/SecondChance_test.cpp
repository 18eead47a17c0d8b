// Where the demodulator's own search gives up: a transmitter looping its
// frame, repeating it, a strong echo. Each recording goes through the live
// road (the capture window fed 2-second periods, as the recorder delivers
// them) and through the recording scan of `decode`, and must give exactly
// its message; noise alone must give none.
#include "varnel/SecondChance.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sound_scenes.h"
#include "varnel/CaptureWindow.h"
#include "varnel/DecoderException.h"
#include "varnel/RecordingScanner.h"
#include "varnel/SampleConversion.h"

namespace {

using sound_scenes::Echo;
using sound_scenes::Playing;
using sound_scenes::Room;
using varnel::SecondChance;

constexpr std::size_t kPeriod = 16000;  // 2 seconds

struct SceneCase {
  const char* name;
  Playing playing;
  Room room;
  // Whether the demodulator's own search misses it on both roads.
  bool needs_second_chance;
};

// The message each scene carries; the rest of Playing is the case's.
const demod::MessageBytes kMessage = {0x5e, 0xc0, 0x4d, 0xc4, 0xa2, 0x7f, 0x00, 0x13, 0x88, 0xe1};

Playing played(double speed, double phase, int copies = 1, double gap = 0.0, double from = 0.0) {
  return Playing{kMessage, speed, phase, copies, gap, from};
}

Room room(double lead, double length, std::optional<double> snr_db, std::vector<Echo> echoes = {},
          uint32_t seed = 1) {
  return Room{lead, length, std::move(echoes), snr_db, seed};
}

void PrintTo(const SceneCase& scene, std::ostream* os) { *os << scene.name; }

// Fixed speeds, phases, starting points and noise seeds, at +6 dB and at
// -8 dB, where the frame alone always decodes: a loss is the search's. All
// but the last two defeat the demodulator's own search on both roads; those
// two it finds, and the second chance must not spoil them.
const SceneCase kScenes[] = {
    {"LoopOf5FromAQuarter", played(0.964, 3.3, 5, 0.0, 0.28), room(1.0, 8.0, 6.0, {}, 53), true},
    {"LoopOf5FromMidFrame", played(0.966, 2.5, 5, 0.0, 0.60), room(2.1, 8.0, 6.0, {}, 2), true},
    {"LoopOf4AtMinus8dB", played(0.978, 1.5, 4, 0.0, 0.56), room(3.0, 8.0, -8.0, {}, 5), true},
    {"LoopOf7AtMinus8dB", played(0.980, 1.2, 7, 0.0, 0.39), room(0.5, 10.0, -8.0, {}, 64), true},
    {"RepeatsNoGap", played(1.007, 0.3, 3), room(0.3, 6.0, 6.0, {}, 40), true},
    {"RepeatsGap20ms", played(0.995, 1.3, 3, 0.020), room(1.8, 6.0, 6.0, {}, 79), true},
    {"RepeatsGap20msAtMinus8dB", played(0.988, 2.9, 3, 0.020), room(2.1, 6.0, -8.0, {}, 19), true},
    {"RepeatsGap50ms", played(1.033, 1.6, 3, 0.050), room(2.0, 6.0, 6.0, {}, 33), true},
    {"Echo95At0_3s", played(1.002, 3.5), room(0.5, 6.0, 6.0, {{0.3, 0.95}}, 50), true},
    {"Echo95At0_7s", played(1.034, 1.0), room(2.1, 6.0, 6.0, {{0.7, 0.95}}, 45), true},
    {"Echo95At1_0s", played(0.963, 3.9), room(0.5, 6.0, 6.0, {{1.0, 0.95}}, 84), true},
    {"Echo95At1_04s", played(0.964, 5.9), room(1.7, 6.0, 6.0, {{1.04, 0.95}}, 1), true},
    {"Echo95At1_3s", played(1.018, 2.2), room(2.4, 6.0, 6.0, {{1.3, 0.95}}, 35), false},
    {"EchoTrain", played(0.977, 0.9),
     room(1.0, 6.0, 6.0, {{0.12, 0.5}, {0.33, 0.4}, {0.70, 0.3}}, 36), false},
};

// Whether the live road (the capture window fed 2-second periods) ends with
// a message, and which.
std::optional<RawMessage_t> live_road(const std::vector<unsigned char>& stream,
                                      const varnel::WindowDecoder& decoder) {
  varnel::CaptureWindow window(varnel::CaptureWindow::kDefaultCapacity, decoder);
  for (std::size_t start = 0; start + kPeriod <= stream.size(); start += kPeriod) {
    if (window.feed(stream.data() + start, kPeriod)) return window.raw_message();
  }
  return std::nullopt;
}

varnel::RecordingScan decode_road(const std::vector<unsigned char>& stream,
                                  const varnel::WindowDecoder& decoder) {
  return varnel::RecordingScanner::scan(varnel::SampleConversion::signed_to_offset_binary(stream),
                                        decoder);
}

class SecondChanceScenes : public testing::TestWithParam<SceneCase> {
 protected:
  std::vector<unsigned char> recording() const {
    return sound_scenes::record(GetParam().playing, GetParam().room);
  }
};

const RawMessage_t kRaw(kMessage.begin(), kMessage.end());

TEST_P(SecondChanceScenes, LiveRoadGivesTheMessage) {
  const std::optional<RawMessage_t> message = live_road(recording(), SecondChance::locate_frame);
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, kRaw);
}

TEST_P(SecondChanceScenes, DecodeFindsOnlyTheMessage) {
  const varnel::RecordingScan scan = decode_road(recording(), SecondChance::locate_frame);
  ASSERT_FALSE(scan.frames.empty()) << scan.failure;
  for (const varnel::FoundFrame& frame : scan.frames) {
    EXPECT_EQ(frame.message, kRaw) << "at sample " << frame.start_sample;
  }
}

// So that the table keeps testing what it says it tests.
TEST_P(SecondChanceScenes, TheFirstAttemptAloneFindsItOnlyWhereSaid) {
  const std::vector<unsigned char> stream = recording();
  const bool found = !GetParam().needs_second_chance;
  EXPECT_EQ(live_road(stream, varnel::AudioDecoder::locate_frame).has_value(), found);
  EXPECT_EQ(decode_road(stream, varnel::AudioDecoder::locate_frame).frames.empty(), !found);
}

INSTANTIATE_TEST_SUITE_P(Recordings, SecondChanceScenes, testing::ValuesIn(kScenes),
                         [](const testing::TestParamInfo<SceneCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(SecondChance, NoiseAloneGivesNoMessage) {
  for (sound_scenes::Noise noise : sound_scenes::every_noise()) {
    for (uint32_t seed : {1u, 2u}) {
      const std::vector<unsigned char> samples = varnel::SampleConversion::signed_to_offset_binary(
          sound_scenes::noise_recording(noise, varnel::CaptureWindow::kDefaultCapacity, seed));
      const SecondChance::Report report = SecondChance::examine(samples);
      EXPECT_FALSE(report.frame) << sound_scenes::noise_name(noise) << " seed " << seed;
      EXPECT_TRUE(report.second_chance);
    }
  }
}

// A frame the demodulator finds is its own result, unchanged, and the wider
// search does not run.
TEST(SecondChance, AFrameTheDemodulatorFindsIsItsResult) {
  const std::vector<unsigned char> samples = varnel::SampleConversion::signed_to_offset_binary(
      sound_scenes::record(played(1.021, 0.6), room(1.25, 4.0, -6.0)));
  const varnel::AudioDecoder::LocatedFrame plain = varnel::AudioDecoder::locate_frame(samples);
  const SecondChance::Report report = SecondChance::examine(samples);
  ASSERT_TRUE(report.frame);
  EXPECT_EQ(report.found, SecondChance::Found::first_attempt);
  EXPECT_FALSE(report.second_chance);
  EXPECT_EQ(report.frame->message, plain.message);
  EXPECT_EQ(report.frame->start_sample, plain.start_sample);
}

// Where it finds a loop, it says where a whole copy begins.
TEST(SecondChance, CopiesAreLocatedAtAWholeCopy) {
  const Playing playing = played(1.0, 1.0, 4, 0.0, 0.5);
  const std::vector<unsigned char> samples = varnel::SampleConversion::signed_to_offset_binary(
      sound_scenes::record(playing, room(0.5, 6.0, 6.0)));
  const SecondChance::Report report = SecondChance::examine(samples);
  ASSERT_TRUE(report.frame);
  const std::size_t frame = demod::frame_length_samples(playing.speed);
  // The sound begins half a frame in at 0.5 s; whole copies begin at
  // 0.5 s + half a frame, and every frame after.
  const std::size_t first_whole = 4000 + frame / 2;
  const std::size_t offset = (report.frame->start_sample + frame - first_whole % frame) % frame;
  EXPECT_LT(std::min(offset, frame - offset), std::size_t{demod::kSamplesPerSymbol})
      << report.frame->start_sample;
}

TEST(SecondChance, FailuresGiveTheDecodersMessages) {
  auto message_of = [](const std::vector<unsigned char>& samples) -> std::string {
    try {
      SecondChance::locate_frame(samples);
    } catch (const varnel::InvalidFrame& error) {
      return error.what();
    }
    return "decoded";
  };
  EXPECT_EQ(message_of({}), "AudioDecoder::decode_buffer : Unable to decode empty buffer");
  for (std::size_t count : {1u, 127u, 4000u, 16000u}) {
    EXPECT_EQ(message_of(std::vector<unsigned char>(count, 128)),
              "AudioDecoder::decode_buffer : No decodable data in buffer")
        << count;
  }
  EXPECT_FALSE(SecondChance::examine({}).frame);
}

}  // namespace
