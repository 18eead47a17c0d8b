// Where the demodulator's own search gives up: a transmitter looping its
// frame, repeating it, a strong echo. Each recording goes through the live
// road (the capture window fed 2-second periods, as the recorder delivers
// them) and through the recording scan of `decode`, and must give exactly
// its message; noise alone must give none.
#include "varnel/SecondChance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "sound_scenes.h"
#include "varnel/CaptureWindow.h"
#include "varnel/DecoderException.h"
#include "varnel/HexUtils.h"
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

// Frames of the synthesizer through real channels, made by the channel
// bench (bench/channels/channels.py --seed 11 --keep DIR): headerless signed
// samples at 8000 per second. The demodulator decodes each; the evidence
// must not refuse it for the level a codec's frames or rumble give it.
struct ChannelCase {
  const char* name;
  const char* file;
  const char* message;
};

void PrintTo(const ChannelCase& channel, std::ostream* os) { *os << channel.name; }

const ChannelCase kChannels[] = {
    // sox, a .gsm round trip (full rate, 13 kbit/s): the level pumps
    // codec frame by codec frame.
    {"GsmRoundTrip", "gsm-round-trip.raw", "4d51e1f7017383dc5ca1"},
    // opusenc --bitrate 6 --speech, opusdec.
    {"Opus6kbitsSpeech", "opus-6-kbits-speech.raw", "38ee1c51cc70a8cdf374"},
    // sox's brown noise at -16 dB per-sample SNR over the whole band, the
    // sum peak-normalised: the window's level wanders with the rumble.
    {"BrownNoiseMinus16dB", "brown-noise-16-db.raw", "82688f3916deaf9ba2ff"},
};

class SecondChanceChannels : public testing::TestWithParam<ChannelCase> {
 protected:
  // The recording, then silence to a whole number of periods and one more,
  // as a recorder goes on delivering.
  static std::vector<unsigned char> stream() {
    const std::string path = std::string(SIRKO_CHANNEL_FIXTURES) + "/" + GetParam().file;
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> samples((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
    EXPECT_FALSE(samples.empty()) << "cannot read " << path;
    samples.resize((samples.size() / kPeriod + 2) * kPeriod, 0);
    return samples;
  }
  static RawMessage_t message() { return varnel::HexUtils::hex_to_binary(GetParam().message); }
};

TEST_P(SecondChanceChannels, LiveRoadGivesTheMessage) {
  const std::optional<RawMessage_t> found = live_road(stream(), SecondChance::locate_frame);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, message());
}

TEST_P(SecondChanceChannels, DecodeFindsOnlyTheMessage) {
  const varnel::RecordingScan scan = decode_road(stream(), SecondChance::locate_frame);
  ASSERT_FALSE(scan.frames.empty()) << scan.failure;
  for (const varnel::FoundFrame& frame : scan.frames) EXPECT_EQ(frame.message, message());
}

// The demodulator's own decode is the one taken: the evidence, not a wider
// search, decides these.
TEST_P(SecondChanceChannels, TheDemodulatorsDecodeIsTrusted) {
  const std::vector<unsigned char> samples =
      varnel::SampleConversion::signed_to_offset_binary(stream());
  EXPECT_EQ(varnel::AudioDecoder::locate_frame(samples).message, message());
  const SecondChance::Report report = SecondChance::examine(samples);
  ASSERT_TRUE(report.frame);
  EXPECT_EQ(report.found, SecondChance::Found::first_attempt);
  EXPECT_EQ(report.frame->message, message());
}

INSTANTIATE_TEST_SUITE_P(Recordings, SecondChanceChannels, testing::ValuesIn(kChannels),
                         [](const testing::TestParamInfo<ChannelCase>& info) {
                           return std::string(info.param.name);
                         });

// The confidence test over tables of scores made to order: a transmitter's
// tones at a level that wanders symbol by symbol (a codec's pumping, the
// block energy swinging with rumble) are trusted; noise whose level wanders
// alike, and a steady tone, are not.
struct TableCase {
  const char* name;
  std::function<float(int symbol, int tone, bool coded)> score;
  bool trusted;
  // Whether a transmitter's tones pump: the table's envelope shows it, the
  // band's takes it out.
  bool pumped;
};

void PrintTo(const TableCase& table, std::ostream* os) { *os << table.name; }

// Noise of its own for each (symbol, tone), 0 to 1.
float hiss(int symbol, int tone) {
  uint32_t x = static_cast<uint32_t>(symbol * 16 + tone) * 2654435761u;
  x ^= x >> 15;
  x *= 2246822519u;
  x ^= x >> 13;
  return static_cast<float>(x % 1000) / 1000.0f;
}

// Symbol by symbol, 0.1 to 1, as a codec's frames or a swinging energy give.
float pumping(int symbol) { return 0.1f + 0.9f * hiss(symbol, 99); }

const TableCase kTables[] = {
    {"SteadyTones", [](int j, int t, bool coded) { return coded ? 1.0f : 0.1f * hiss(j, t); },
     true, false},
    {"PumpedTones",
     [](int j, int t, bool coded) { return pumping(j) * (coded ? 1.0f : 0.15f * hiss(j, t)); },
     true, true},
    // A symbol here and there with nothing at all in it, a codec's silence,
    // which shows in both envelopes.
    {"PumpedTonesWithSilentSymbols",
     [](int j, int t, bool coded) {
       return j % 13 == 5 ? 0.0f : pumping(j) * (coded ? 1.0f : 0.15f * hiss(j, t));
     },
     true, false},
    {"PumpedNoise",
     [](int j, int t, bool coded) { return pumping(j) * ((coded ? 0.6f : 0.0f) + hiss(j, t)); },
     false, false},
    {"NoiseTheDecodeMerelyLikes",
     [](int j, int t, bool coded) { return (coded ? 0.3f : 0.0f) + hiss(j, t); }, false, false},
    // Tone 9 everywhere, as strong where it is coded as where it is not.
    {"SteadyTone",
     [](int j, int t, bool coded) { return t == 9 ? 1.0f : (coded ? 0.5f : 0.1f * hiss(j, t)); },
     false, false},
    {"Nothing", [](int, int, bool) { return 0.0f; }, false, false},
};

class SecondChanceEvidence : public testing::TestWithParam<TableCase> {};

TEST_P(SecondChanceEvidence, TrustedOnlyWhereATransmittersTonesStandOut) {
  std::vector<unsigned char> coded(SecondChance::kCodedSymbols);
  for (std::size_t j = 0; j < coded.size(); ++j) {
    coded[j] = static_cast<unsigned char>((j * 7 + j / 3) % 16);
  }
  std::vector<float> table(coded.size() * 16);
  for (int j = 0; j < SecondChance::kCodedSymbols; ++j) {
    for (int t = 0; t < 16; ++t) table[j * 16 + t] = GetParam().score(j, t, coded[j] == t);
  }
  const SecondChance::Evidence evidence = SecondChance::weigh(table.data(), coded.data());
  for (const frame_evidence& weighed : {evidence.table, evidence.band}) {
    EXPECT_FALSE(std::isnan(weighed.margin) || std::isnan(weighed.envelope) ||
                 std::isnan(weighed.contrast));
  }
  EXPECT_EQ(SecondChance::trusted(evidence), GetParam().trusted);
  if (GetParam().pumped) {
    EXPECT_GT(evidence.table.envelope, 3.0f * evidence.band.envelope);
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, SecondChanceEvidence, testing::ValuesIn(kTables),
                         [](const testing::TestParamInfo<TableCase>& info) {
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
