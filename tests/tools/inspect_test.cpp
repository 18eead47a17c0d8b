// `sirko-audio inspect` run as a user would run it: what it finds in
// recordings made by the synthesizer, its pictures, and its complaints.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "demod/demod.h"
#include "demod/synth.h"
#include "tool_test.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tool_test::joined;
using tool_test::json_lines;
using tool_test::ToolRun;
using tool_test::write_bytes;

// Sample rate used to turn sample counts into seconds, both for the expected frame and symbol
// times and for the hour-long silence below.
constexpr double kRate = demod::kSampleRate;

// Ten message bytes; a decoded frame reports them as 20 hex characters, so kFirst shows as
// "0123456789abcdef0123" in the text output.
const demod::MessageBytes kFirst = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23};
const demod::MessageBytes kSecond = {0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10, 0x5a, 0xa5};

// One frame as sent: its coded symbols, speed and where it starts.
struct Sent {
  // The coded symbols given to the synthesizer; the receiver's "tone" for each of the 52 symbols
  // is compared with them one by one.
  std::vector<unsigned char> symbols;
  // Each symbol lasts kSamplesPerSymbol / speed samples, so a speed above 1 gives shorter symbols.
  double speed;
  // Counted from the start of the whole recording, not from the start of this frame's stretch.
  double at_seconds;
};

// One synthesized stretch of a recording; the defaults give a clean kFirst frame at speed 1 with
// 0.6 s of lead and tail. The cases fill fields by position, so the order of the fields here is
// part of their meaning.
struct Stretch {
  demod::MessageBytes message = kFirst;
  double speed = 1.0;
  double lead_seconds = 0.6;
  double tail_seconds = 0.6;
  double amplitude = 100;
  std::optional<double> snr_db = std::nullopt;
  bool flip_crc_bit = false;  // passes the check only after a one-bit repair
  bool tones = true;          // false: noise alone, amplitude its RMS
};

// One recording, the options given to inspect, and what it should report.
struct InspectCase {
  std::string name;
  std::vector<Stretch> stretches;  // one after another
  std::vector<std::string> options;
  // Also fixes the expected exit status: 0 for "decoded", 1 for anything else.
  std::string result;              // of every entry of "frames"
  // That many entries are erased from the front of the sent list before comparing, since the
  // receiver is not shown those frames.
  std::size_t first_expected = 0;  // stretches before it are left out by the options
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const InspectCase& c, std::ostream* os) { *os << c.name; }

// The recording (signed samples, as `encode` writes them) and the frames in it.
std::vector<unsigned char> make_recording(const std::vector<Stretch>& stretches,
                                          std::vector<Sent>* sent) {
  // Stretches are appended in order, so each frame's start time adds the length of all the
  // stretches before it.
  std::vector<unsigned char> samples;
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    const Stretch& stretch = stretches[i];
    demod::SynthOptions options;
    options.speed = stretch.speed;
    options.lead_seconds = stretch.lead_seconds;
    options.tail_seconds = stretch.tail_seconds;
    options.amplitude = stretch.amplitude;
    options.snr_db = stretch.snr_db;
    // Seed and phase change with the stretch index, so two stretches in one recording differ in
    // noise and carrier phase.
    options.seed = static_cast<uint32_t>(7 + i);
    options.phase = 0.7 * static_cast<double>(i);
    std::vector<unsigned char> symbols = demod::frame_symbols(stretch.message);
    if (stretch.flip_crc_bit) {
      // Bit 1 of the first CRC symbol: a one-bit repair makes the check hold.
      std::vector<unsigned char> information = demod::information_symbols(stretch.message);
      // Flips bit 1 of information symbol 20, which is then coded again so the frame still holds
      // together.
      information[20] ^= 2;
      // The new coding is held by the unique_ptr, and only its first kFrameSymbols symbols replace
      // the frame.
      std::unique_ptr<unsigned char[]> coded(c_conv(information.data(), 24, 3));
      symbols.assign(coded.get(), coded.get() + demod::kFrameSymbols);
    }
    std::vector<unsigned char> part = demod::synthesize_symbols(symbols, options);
    // The noise replaces every sample of the synthesized part, so the stretch keeps the length it
    // would have had with tones. It adds nothing to sent, so no frame is expected there.
    if (!stretch.tones) {
      // The synthesizer's noise is relative to its tones: this stretch's own.
      std::mt19937 engine(static_cast<uint32_t>(11 + i));
      std::normal_distribution<double> noise(0.0, stretch.amplitude);
      for (unsigned char& sample : part) {
        // Clamped to -128..127 and stored through signed char, so each byte holds a signed sample
        // as `encode` writes it.
        sample = static_cast<unsigned char>(
            static_cast<signed char>(std::clamp(std::lround(noise(engine)), -128L, 127L)));
      }
    } else {
      // Example: for a second stretch, samples.size() is the first stretch's full length, and
      // frame_start_sample adds this stretch's own lead.
      sent->push_back(
          {symbols, stretch.speed,
           static_cast<double>(samples.size() + demod::frame_start_sample(options)) / kRate});
    }
    samples.insert(samples.end(), part.begin(), part.end());
  }
  return samples;
}

// The picture is a PNG of the stated size, as cairo reads it.
void expect_picture(const std::string& path) {
  // The surface is checked for status first, because a failed read still returns a surface to
  // destroy.
  cairo_surface_t* picture = cairo_image_surface_create_from_png(path.c_str());
  EXPECT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS) << path;
  EXPECT_EQ(cairo_image_surface_get_width(picture), 1600);
  EXPECT_EQ(cairo_image_surface_get_height(picture), 900);
  cairo_surface_destroy(picture);
}

class InspectTest : public tool_test::ToolTest {};

class InspectRecording : public InspectTest, public testing::WithParamInterface<InspectCase> {};

TEST_P(InspectRecording, FindsWhatWasSent) {
  const InspectCase& c = GetParam();
  std::vector<Sent> sent;
  write_bytes(path("recording.raw"), make_recording(c.stretches, &sent));
  // In "second_of_two_from_its_lead", --from 1.8 passes over the first frame, so its entry is
  // dropped and frame 0 of the output is kSecond.
  sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(c.first_expected));
  std::vector<std::string> arguments = {"inspect", "recording.raw", "--json", "-o", "picture.png"};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  const ToolRun run_result = run(arguments);
  EXPECT_EQ(run_result.status, c.result == "decoded" ? 0 : 1) << run_result.err;
  EXPECT_EQ(run_result.err, "");
  expect_picture(path("picture.png"));

  // Each file gives one JSON line.
  const std::vector<json> lines = json_lines(run_result.out);
  ASSERT_EQ(lines.size(), 1u);
  const json& line = lines[0];
  EXPECT_EQ(line["file"], "recording.raw");
  // Levels may be null instead of numbers.
  for (const char* level : {"peak_dbfs", "noise_dbfs"}) {
    EXPECT_TRUE(line[level].is_number() || line[level].is_null()) << level;
  }
  // Only the case named "clipped" drives its tones past full scale, so only it may report
  // clipping.
  EXPECT_EQ(line["clipped"], c.name == "clipped");
  const json& frames = line["frames"];
  // A rejected recording gives exactly one entry: 52 symbols when a placement was found, none for
  // "no placement".
  if (c.result != "decoded") {
    // The best placement the receiver rejected, without a message.
    ASSERT_EQ(frames.size(), 1u) << line;
    EXPECT_EQ(frames[0]["result"], c.result);
    EXPECT_FALSE(frames[0].contains("message"));
    EXPECT_EQ(frames[0]["symbols"].size(), c.result == "no placement" ? 0u : 52u);
  } else {
    ASSERT_EQ(frames.size(), sent.size()) << line;
  }
  // Where the tones were sent, the receiver's symbols.
  for (std::size_t f = 0; f < sent.size() && f < frames.size(); ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    const json& frame = frames[f];
    // Example: at speed 1.042, symbol 51 is expected 51 × kSamplesPerSymbol / 1.042 / kRate
    // seconds after the frame start, within 5 ms.
    const double symbol_seconds = demod::kSamplesPerSymbol / sent[f].speed / kRate;
    EXPECT_NEAR(frame["speed"].get<double>(), sent[f].speed, 0.002);
    EXPECT_NEAR(frame["at"].get<double>(), sent[f].at_seconds, 0.005);
    ASSERT_EQ(frame["symbols"].size(), 52u);
    for (std::size_t i = 0; i < 52; ++i) {
      const json& symbol = frame["symbols"][i];
      EXPECT_NEAR(symbol["at"].get<double>(), sent[f].at_seconds + i * symbol_seconds, 0.005) << i;
      EXPECT_EQ(symbol["tone"], sent[f].symbols[i]) << i;
      EXPECT_TRUE(symbol["margin_db"].is_number()) << i;
    }
    // Only decoded frames carry a message and the serial and otp fields.
    if (c.result == "decoded") {
      EXPECT_EQ(frame["result"], "decoded");
      EXPECT_EQ(frame["message"].get<std::string>().size(), 20u);
      for (const char* field : {"serial", "otp1", "otp2"}) EXPECT_TRUE(frame.contains(field));
    }
  }
}

// Speeds at the ends of the range; -8 dB per-sample SNR, the lowest at
// which the receiver loses no frame of the sensitivity bench's 200; tones
// 20 dB over full scale, clipped to square waves.
const InspectCase kInspectCases[] = {
    {"clean", {{}}, {}, "decoded"},
    {"minus_8_dB", {{kFirst, 0.98, 0.6, 0.6, 12, -8}}, {}, "decoded"},
    {"clipped", {{kFirst, 1.0, 0.6, 0.6, 1270}}, {}, "decoded"},
    {"slowest", {{kSecond, 0.958}}, {}, "decoded"},
    {"fastest", {{kSecond, 1.042}}, {}, "decoded"},
    {"two_frames", {{kFirst, 1.01, 0.5, 0.2}, {kSecond, 0.99, 0.3, 0.5}}, {}, "decoded"},
    {"second_of_two_from_its_lead",
     {{kFirst, 1.01, 0.5, 0.2}, {kSecond, 0.99, 0.3, 0.5}},
     {"--from", "1.8", "--to", "3.5"},
     "decoded",
     1},
    {"repaired", {{kFirst, 1.0, 0.6, 0.6, 100, {}, true}}, {}, "repaired"},
    {"no_frame", {{kFirst, 1.0, 1.0, 1.0, 20, {}, false, false}}, {}, "check failed"},
};

// Each case's name becomes the test's suffix, so names must be unique and valid identifiers.
INSTANTIATE_TEST_SUITE_P(Recordings, InspectRecording, testing::ValuesIn(kInspectCases),
                         [](const auto& info) { return info.param.name; });

// 100 zero samples are too short for any placement. Without -o, --json writes no picture at the
// name taken from the file, short.png.
TEST_F(InspectTest, TooShortForAnyPlacement) {
  write_bytes(path("short.raw"), std::vector<unsigned char>(100, 0));
  const ToolRun result = run({"inspect", "--json", "short.raw"});
  EXPECT_EQ(result.status, 1) << result.err;
  const std::vector<json> lines = json_lines(result.out);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0]["frames"].size(), 1u);
  EXPECT_EQ(lines[0]["frames"][0]["result"], "no placement");
  EXPECT_TRUE(lines[0]["frames"][0]["symbols"].empty());
  // --json alone draws nothing.
  EXPECT_FALSE(fs::exists(path("short.png")));
}

// The text with each speed ("speed 1.0123") as "speed S" and each time as T.
std::string with_numbers_masked(std::string text) {
  const std::string speed = "speed ";
  for (std::size_t at = text.find(speed); at != std::string::npos;
       at = text.find(speed, at + speed.size())) {
    text.replace(at + speed.size(), std::string("1.0000").size(), "S");
  }
  std::vector<double> times;
  // The times found are discarded; only the masked text is compared.
  return tool_test::with_times_masked(text, &times);
}

// One file decodes and the other does not, so the status is 1. Each picture takes the file's name
// with only its last extension replaced: noise.wav.raw gives noise.wav.png.
TEST_F(InspectTest, TellsWhatItFoundAndWhereThePictureWent) {
  std::vector<Sent> sent;
  write_bytes(path("frame.raw"), make_recording({{}}, &sent));
  write_bytes(path("noise.wav.raw"),
              make_recording({{kFirst, 1, 1, 1, 20, {}, false, false}}, &sent));
  const ToolRun result = run({"inspect", "frame.raw", "noise.wav.raw"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(with_numbers_masked(result.out),
            "frame.raw: frame at T s, speed S: 0123456789abcdef0123 (serial 002468ac, otp1 "
            "2023406814, otp2 983331)\n"
            "frame.raw: picture in frame.png\n"
            "noise.wav.raw: no frame decoded; best placement at T s, speed S: the check failed, "
            "also with every one-bit repair, here and at the 6 other placements tried, whole "
            "symbols either side\n"
            "noise.wav.raw: picture in noise.wav.png\n");
  expect_picture(path("frame.png"));
  expect_picture(path("noise.wav.png"));
}

// "-" reads the standard input and is reported under the file name "-". It needs -o, as the
// "standard_input_unnamed" complaint shows.
TEST_F(InspectTest, ReadsTheStandardInput) {
  std::vector<Sent> sent;
  write_bytes(path("frame.raw"), make_recording({{}}, &sent));
  const ToolRun result = run({"inspect", "-", "-o", "picture.png", "--json"}, path("frame.raw"));
  EXPECT_EQ(result.status, 0) << result.err;
  const std::vector<json> lines = json_lines(result.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["file"], "-");
  EXPECT_EQ(lines[0]["frames"].size(), 1u);
  expect_picture(path("picture.png"));
}

// --- complaints ----------------------------------------------------------------

struct Complaint {
  std::string name;
  // Every argument list is run after a default frame.raw is written.
  std::vector<std::string> arguments;  // run in a directory holding frame.raw
  // Compared byte for byte, including the trailing newline.
  std::string err;                     // exactly
};

void PrintTo(const Complaint& c, std::ostream* os) { *os << joined(c.arguments); }

class InspectComplaint : public InspectTest, public testing::WithParamInterface<Complaint> {};

// Every complaint ends with status 2.
TEST_P(InspectComplaint, NamesWhatWentWrong) {
  std::vector<Sent> sent;
  write_bytes(path("frame.raw"), make_recording({{}}, &sent));
  const ToolRun result = run(GetParam().arguments);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, GetParam().err);
}

// The default recording is 2.240 s long, as the "from_past_the_end" message states.
const Complaint kComplaints[] = {
    {"missing",
     {"inspect", "missing.raw"},
     "sirko-audio: cannot open missing.raw: No such file or directory\n"},
    {"unwritable",
     {"inspect", "frame.raw", "-o", "no/such/dir.png"},
     "sirko-audio: cannot write no/such/dir.png: No such file or directory\n"},
    {"from_past_the_end",
     {"inspect", "frame.raw", "--from", "10"},
     "sirko-audio: frame.raw: --from 10 s is not before the end of the recording, at 2.240 s\n"},
    {"to_before_from",
     {"inspect", "frame.raw", "--from", "2", "--to", "1"},
     "sirko-audio: inspect: --to: 1 is not after --from 2 (see sirko-audio inspect --help)\n"},
    {"one_picture_for_two",
     {"inspect", "frame.raw", "frame.raw", "-o", "x.png"},
     "sirko-audio: inspect: -o: one picture, but 2 files (see sirko-audio inspect --help)\n"},
    {"standard_input_unnamed",
     {"inspect", "-"},
     "sirko-audio: inspect: -o: the standard input has no name to give the picture; name it "
     "with -o (see sirko-audio inspect --help)\n"},
};

INSTANTIATE_TEST_SUITE_P(Inspect, InspectComplaint, testing::ValuesIn(kComplaints),
                         [](const auto& info) { return info.param.name; });

TEST_F(InspectTest, LongerThanAnHourNeedsAPartChosen) {
  // An hour and a second of silence, and a frame at its very end.
  std::vector<unsigned char> samples(static_cast<std::size_t>(3601 * kRate), 0);
  std::vector<Sent> sent;
  const std::vector<unsigned char> frame = make_recording({{}}, &sent);
  samples.insert(samples.end(), frame.begin(), frame.end());
  write_bytes(path("long.raw"), samples);

  // The whole file is refused with status 2. The same reason goes to standard error and, with
  // --json, into a line holding only "file" and "error".
  const ToolRun whole = run({"inspect", "--json", "long.raw"});
  EXPECT_EQ(whole.status, 2);
  const std::string why =
      "long.raw: the recording is 1 h 1 min long; inspect takes at most an hour at once: choose "
      "the part with --from and --to";
  EXPECT_EQ(whole.err, "sirko-audio: " + why + "\n");
  const std::vector<json> refused = json_lines(whole.out);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0], json({{"file", "long.raw"}, {"error", why}}));

  // Starting at 3599 s leaves well under an hour to inspect.
  const ToolRun end = run({"inspect", "--json", "long.raw", "--from", "3599", "-o", "end.png"});
  EXPECT_EQ(end.status, 0) << end.err;
  const std::vector<json> lines = json_lines(end.out);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0]["frames"].size(), 1u);
  // Times count from the start of the recording.
  EXPECT_NEAR(lines[0]["frames"][0]["at"].get<double>(), 3601 + sent[0].at_seconds, 0.005);
  expect_picture(path("end.png"));
}

}  // namespace
