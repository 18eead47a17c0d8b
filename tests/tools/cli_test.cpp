// The built sirko-audio binary, run as a user would run it.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "demod/synth.h"
#include "sound_files.h"
#include "tool_test.h"

namespace {

namespace fs = std::filesystem;

// Twenty hex digits, the ten bytes of kMessageBytes written out; encode takes it as MESSAGE_HEX.
const std::string kMessage = "0123456789abcdef0123";
// The same message as bytes, handed to the synthesizer directly to build the expected output.
const demod::MessageBytes kMessageBytes = {0x01, 0x23, 0x45, 0x67, 0x89,
                                           0xab, 0xcd, 0xef, 0x01, 0x23};
// kMessage as decode prints it, plain and in JSON.
const std::string kMessageText = kMessage + " (serial 002468ac, otp1 2023406814, otp2 983331)";
// The library's texts, which --json gives as the reason for no frame.
const std::string kNoData = "AudioDecoder::decode_buffer : No decodable data in buffer";
// decode's JSON error for a file with no samples at all, as opposed to kNoData for samples that
// hold no frame.
const std::string kEmpty = "AudioDecoder::decode_buffer : Unable to decode empty buffer";

using nlohmann::json;
using tool_test::joined;
using tool_test::json_lines;
using tool_test::read_bytes;
using tool_test::ToolRun;
using tool_test::with_times_masked;
using tool_test::write_bytes;

// The tests use its path() for files in the test's directory and run() to start the tool; the
// ToolRun it returns carries status, out and err.
class CliTest : public tool_test::ToolTest {};

// A file's one JSON line holds this one frame, found near `at_seconds`.
void expect_one_frame(const json& line, const std::string& file, double at_seconds) {
  // The file name is compared as it appears in the JSON, which may differ from the bytes given
  // (see the non-UTF-8 test).
  EXPECT_EQ(line["file"], file);
  ASSERT_EQ(line["frames"].size(), 1u) << line;
  const json& frame = line["frames"][0];
  // Within a symbol of where the frame was put.
  EXPECT_NEAR(frame["at"].get<double>(), at_seconds, 0.02);
  EXPECT_EQ(frame["message"], kMessage);
  EXPECT_EQ(frame["serial"], "002468ac");
  // otp1 and otp2 are JSON numbers, while serial is a zero-padded hex string.
  EXPECT_EQ(frame["otp1"], 2023406814);
  EXPECT_EQ(frame["otp2"], 983331);
  // Exactly two keys, file and frames, so an error key can never sit beside a found frame.
  EXPECT_EQ(line.size(), 2u) << line;
}

// --- encode then decode ------------------------------------------------------

struct RoundTrip {
  // Appended after "encode MESSAGE -o FILE", so each case can add any flags.
  std::vector<std::string> encode_options;
  // Where decode must report the frame, within 0.02 s; it matches the --lead given to encode.
  double at_seconds;
  std::vector<std::string> decode_options;
  // Chooses which of decode's two output forms is parsed and checked.
  bool json;
};

// Google Test uses this overload to show a parameter in test names and failure messages.
void PrintTo(const RoundTrip& trip, std::ostream* os) {
  *os << "encode " << joined(trip.encode_options) << ", decode " << joined(trip.decode_options);
}

class CliRoundTrip : public CliTest, public testing::WithParamInterface<RoundTrip> {};

TEST_P(CliRoundTrip, DecodesWhatItEncoded) {
  const RoundTrip& trip = GetParam();
  const std::string frame = path("frame.raw");
  std::vector<std::string> encode = {"encode", kMessage, "-o", frame};
  encode.insert(encode.end(), trip.encode_options.begin(), trip.encode_options.end());
  const ToolRun encoded = run(encode);
  ASSERT_EQ(encoded.status, 0) << encoded.err;
  // A successful encode writes nothing to either stream.
  EXPECT_EQ(encoded.out + encoded.err, "");

  std::vector<std::string> decode = {"decode", frame};
  decode.insert(decode.end(), trip.decode_options.begin(), trip.decode_options.end());
  const ToolRun decoded = run(decode);
  // Only status and err are checked here; what follows depends on the output form.
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.err, "");
  if (trip.json) {
    const std::vector<json> lines = json_lines(decoded.out);
    ASSERT_EQ(lines.size(), 1u);
    expect_one_frame(lines[0], frame, trip.at_seconds);
    return;
  }
  std::vector<double> times;
  // with_times_masked replaces each time with T and collects the times, so the text compares
  // exactly while the times are checked with a tolerance.
  EXPECT_EQ(with_times_masked(decoded.out, &times),
            frame + ": frame at T s: " + kMessageText + "\n");
  ASSERT_EQ(times.size(), 1u);
  // Within a symbol of where the frame was put.
  EXPECT_NEAR(times[0], trip.at_seconds, 0.02);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, CliRoundTrip,
    testing::Values(
        RoundTrip{{"--lead", "1.3", "--tail", "0.5", "--snr", "20"}, 1.3, {}, false},
        RoundTrip{{"--lead", "1.3", "--tail", "0.5", "--snr", "20"}, 1.3, {"--json"}, true},
        // Past the accumulator's 10 s window, in offset-binary samples.
        RoundTrip{
            {"--lead=23.5", "--unsigned", "--speed", "0.97"}, 23.5, {"--json", "--unsigned"}, true},
        // Signed samples as the stream delivers them, in noise that folded
        // samples (-1 read as 255) would not survive.
        RoundTrip{{"--lead", "0.8", "--snr", "-8", "--seed", "3"}, 0.8, {}, false}));

// --- encode writes the synthesizer's samples -----------------------------------

struct EncodeOptions {
  std::vector<std::string> arguments;
  demod::SynthOptions options;
};

// Every field is set explicitly, so each case states what the tool must pass to the synthesizer,
// defaults included.
demod::SynthOptions synth_options(double speed, double amplitude, double lead, double tail,
                                  std::optional<double> snr, uint32_t seed,
                                  demod::SampleEncoding encoding) {
  demod::SynthOptions options;
  options.speed = speed;
  options.amplitude = amplitude;
  options.lead_seconds = lead;
  options.tail_seconds = tail;
  options.snr_db = snr;
  options.seed = seed;
  options.encoding = encoding;
  return options;
}

void PrintTo(const EncodeOptions& encode, std::ostream* os) {
  *os << "encode " << joined(encode.arguments);
}

class CliEncode : public CliTest, public testing::WithParamInterface<EncodeOptions> {};

TEST_P(CliEncode, WritesTheSynthesizersSamples) {
  const std::string frame = path("frame.raw");
  std::vector<std::string> arguments = {"encode", kMessage, "-o", frame};
  arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  const ToolRun encoded = run(arguments);
  ASSERT_EQ(encoded.status, 0) << encoded.err;
  // Byte-for-byte equality: the tool must hand its options to the same synthesizer and add nothing
  // of its own.
  EXPECT_EQ(read_bytes(frame), demod::synthesize_frame(kMessageBytes, GetParam().options));
}

constexpr auto kSigned = demod::SampleEncoding::signed8;
constexpr auto kUnsigned = demod::SampleEncoding::unsigned8;

// The first case records encode's defaults: speed 1.0, amplitude 100, no lead or tail, no noise,
// seed 1, signed samples.
INSTANTIATE_TEST_SUITE_P(
    Options, CliEncode,
    testing::Values(EncodeOptions{{}, synth_options(1.0, 100, 0, 0, std::nullopt, 1, kSigned)},
                    EncodeOptions{{"--speed", "0.958", "--amplitude", "60", "--lead", "0.25",
                                   "--tail", "0.1"},
                                  synth_options(0.958, 60, 0.25, 0.1, std::nullopt, 1, kSigned)},
                    EncodeOptions{{"--snr", "10", "--seed", "7", "--unsigned"},
                                  synth_options(1.0, 100, 0, 0, 10.0, 7, kUnsigned)},
                    EncodeOptions{{"--snr=-3", "--speed=1.042", "--amplitude", "127"},
                                  synth_options(1.042, 127, 0, 0, -3.0, 1, kSigned)}));

// --- decode's lines and exit status over several files ----------------------------

enum class FileKind { frame, silence, empty, missing, directory };

// status is the exit code the whole run must end with, decided by the worst file.
struct DecodeCase {
  const char* name;
  std::vector<FileKind> files;
  int status;
};

void PrintTo(const DecodeCase& decode, std::ostream* os) { *os << decode.name; }

class CliDecode : public CliTest, public testing::WithParamInterface<DecodeCase> {
 protected:
  // Makes the files; gives their names.
  std::vector<std::string> make_files() {
    std::vector<std::string> files;
    for (std::size_t i = 0; i < GetParam().files.size(); ++i) {
      // Files are named by position (file0.raw, file1.raw, ...) so that expectations can be built
      // from the same index.
      const std::string file = path("file" + std::to_string(i) + ".raw");
      files.push_back(file);
      switch (GetParam().files[i]) {
        case FileKind::frame:
          write_bytes(file, demod::synthesize_frame(kMessageBytes));
          break;
        case FileKind::silence:
          // 16000 zero bytes: two seconds of signed silence at 8000 samples a second.
          write_bytes(file, std::vector<unsigned char>(16000, 0));
          break;
        case FileKind::empty:
          write_bytes(file, {});
          break;
        case FileKind::missing:
          // The name is passed to decode, but nothing is created under it.
          break;
        case FileKind::directory:
          fs::create_directory(file);
          break;
      }
    }
    return files;
  }

  // The two system error texts decode must repeat after the file name.
  static std::string cannot_open(const std::string& file, FileKind kind) {
    return "cannot open " + file + ": " +
           (kind == FileKind::missing ? "No such file or directory" : "Is a directory");
  }
};

// Each case checks both streams and the exit code. For {frame, missing, silence}: one frame line
// and one "no frame found" line on stdout, the missing file on stderr, and status 2, the worst of
// 0, 2 and 1.
TEST_P(CliDecode, ReportsEveryFileAndTheWorstOutcome) {
  const std::vector<std::string> files = make_files();
  std::vector<std::string> arguments = {"decode"};
  arguments.insert(arguments.end(), files.begin(), files.end());
  // Built in argument order, because decode reports the files in the order given.
  std::string expected_out;  // times masked
  std::string expected_err;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FileKind kind = GetParam().files[i];
    switch (kind) {
      case FileKind::frame:
        expected_out += files[i] + ": frame at T s: " + kMessageText + "\n";
        break;
      case FileKind::silence:
        expected_out += files[i] + ": no frame found\n";
        break;
      case FileKind::empty:
        expected_out += files[i] + ": no frame found (no samples)\n";
        break;
      case FileKind::missing:
      case FileKind::directory:
        // Files that cannot be opened are reported on stderr only, with the program's name in
        // front.
        expected_err += "sirko-audio: " + cannot_open(files[i], kind) + "\n";
        break;
    }
  }
  const ToolRun decoded = run(arguments);
  EXPECT_EQ(decoded.status, GetParam().status);
  std::vector<double> times;
  EXPECT_EQ(with_times_masked(decoded.out, &times), expected_out);
  EXPECT_EQ(decoded.err, expected_err);
}

TEST_P(CliDecode, JsonGivesEveryFileExactlyOneLine) {
  const std::vector<std::string> files = make_files();
  std::vector<std::string> arguments = {"decode", "--json"};
  arguments.insert(arguments.end(), files.begin(), files.end());
  const ToolRun decoded = run(arguments);
  EXPECT_EQ(decoded.status, GetParam().status);
  const std::vector<json> lines = json_lines(decoded.out);
  // One line per file, errors included, so a reader can match lines to files by position.
  ASSERT_EQ(lines.size(), files.size()) << decoded.out;
  std::string expected_err;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FileKind kind = GetParam().files[i];
    SCOPED_TRACE(files[i]);
    switch (kind) {
      case FileKind::frame:
        // The frame is synthesized with no lead, so it is expected at about 0 s.
        expect_one_frame(lines[i], files[i], 0);
        break;
      case FileKind::silence:
        EXPECT_EQ(lines[i], (json{{"file", files[i]}, {"error", kNoData}}));
        break;
      case FileKind::empty:
        EXPECT_EQ(lines[i], (json{{"file", files[i]}, {"error", kEmpty}}));
        break;
      case FileKind::missing:
      case FileKind::directory:
        // The error key holds the same text that goes to stderr, without the program-name prefix.
        EXPECT_EQ(lines[i], (json{{"file", files[i]}, {"error", cannot_open(files[i], kind)}}));
        expected_err += "sirko-audio: " + cannot_open(files[i], kind) + "\n";
        break;
    }
  }
  // A person watching still sees why.
  EXPECT_EQ(decoded.err, expected_err);
}

// The name function gives each case a readable name instead of an index.
INSTANTIATE_TEST_SUITE_P(
    Files, CliDecode,
    testing::Values(DecodeCase{"OneFrame", {FileKind::frame}, 0},
                    DecodeCase{"TwoFrames", {FileKind::frame, FileKind::frame}, 0},
                    DecodeCase{"Silence", {FileKind::silence}, 1},
                    DecodeCase{"FrameAndSilence", {FileKind::frame, FileKind::silence}, 1},
                    DecodeCase{"EmptyFileIsNoFrame", {FileKind::empty}, 1},
                    DecodeCase{"Missing", {FileKind::missing}, 2},
                    DecodeCase{"Directory", {FileKind::directory}, 2},
                    // The others are still decoded.
                    DecodeCase{"MissingAmongOthers",
                               {FileKind::frame, FileKind::missing, FileKind::silence},
                               2}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST_F(CliTest, RecordingWithTwoFramesIsOneJsonLine) {
  demod::SynthOptions options;
  options.lead_seconds = 0.5;
  options.tail_seconds = 1.0;
  std::vector<unsigned char> samples = demod::synthesize_frame(kMessageBytes, options);
  // The first recording's byte count is where the second one starts: 0.5 s lead, the frame, 1.0 s
  // tail.
  const std::size_t second = samples.size();
  const std::vector<unsigned char> again = demod::synthesize_frame(kMessageBytes, options);
  samples.insert(samples.end(), again.begin(), again.end());
  write_bytes(path("two.raw"), samples);
  const ToolRun decoded = run({"decode", "--json", path("two.raw")});
  EXPECT_EQ(decoded.status, 0);
  const std::vector<json> lines = json_lines(decoded.out);
  ASSERT_EQ(lines.size(), 1u) << decoded.out;
  ASSERT_EQ(lines[0]["frames"].size(), 2u) << decoded.out;
  EXPECT_NEAR(lines[0]["frames"][0]["at"].get<double>(), 0.5, 0.02);
  // At 8000 samples a second, the second frame lies at the first recording's length in seconds
  // plus its own 0.5 s lead.
  EXPECT_NEAR(lines[0]["frames"][1]["at"].get<double>(), second / 8000.0 + 0.5, 0.02);
}

TEST_F(CliTest, JsonEscapesTheFileName) {
  // The test's directory must hold no quote or backslash, so that any escaping in the expected
  // line comes from the file name alone.
  ASSERT_EQ(dir_.string().find_first_of("\"\\"), std::string::npos);
  const std::string file = path("we\"ird\\name\t.raw");
  write_bytes(file, std::vector<unsigned char>(16000, 0));
  const ToolRun decoded = run({"decode", "--json", file});
  // Silence, so status 1 and an error line rather than frames.
  EXPECT_EQ(decoded.status, 1);
  EXPECT_EQ(decoded.out, "{\"file\":\"" + dir_.string() +
                             "/we\\\"ird\\\\name\\t.raw\",\"error\":\"" + kNoData + "\"}\n");
}

TEST_F(CliTest, FileNamesThatAreNotUtf8KeepTheJsonValid) {
  // 0xff and 0xfe are not valid UTF-8 bytes; decode must still open the file by its real name.
  const std::string file = path("rec\xff\xfe.raw");
  const std::string shown = path("rec\xef\xbf\xbd\xef\xbf\xbd.raw");  // U+FFFD twice
  write_bytes(file, demod::synthesize_frame(kMessageBytes));
  const ToolRun decoded = run({"decode", "--json", file, path("missing\xff")});
  // Status 2 comes from the missing second file, whose name also holds an invalid byte.
  EXPECT_EQ(decoded.status, 2);
  const std::vector<json> lines = json_lines(decoded.out);
  ASSERT_EQ(lines.size(), 2u) << decoded.out;
  expect_one_frame(lines[0], shown, 0);
  EXPECT_EQ(lines[1]["error"],
            "cannot open " + path("missing\xef\xbf\xbd") + ": No such file or directory");
}

// --- decode - reads the standard input ------------------------------------------

TEST_F(CliTest, DashReadsTheStandardInput) {
  demod::SynthOptions options;
  options.lead_seconds = 0.6;
  write_bytes(path("frame.raw"), demod::synthesize_frame(kMessageBytes, options));
  // The same frame, also made by the tool as a WAV file; both the raw file and the WAV file must
  // decode at 0.6 s from the standard input.
  ASSERT_EQ(run({"encode", kMessage, "--wav", "--lead", "0.6", "-o", path("frame.wav")}).status, 0);
  for (const std::string& input : {path("frame.raw"), path("frame.wav")}) {
    SCOPED_TRACE(input);
    // The second argument names the file given to the tool as its standard input.
    const ToolRun decoded = run({"decode", "--json", "-"}, input);
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.err, "");
    const std::vector<json> lines = json_lines(decoded.out);
    ASSERT_EQ(lines.size(), 1u);
    // The file name reported for the standard input is "-".
    expect_one_frame(lines[0], "-", 0.6);
  }
  // Nothing on it, or a file literally named "-" reached by its path.
  const ToolRun empty = run({"decode", "-"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.out, "-: no frame found (no samples)\n");
  write_bytes(path("-"), demod::synthesize_frame(kMessageBytes));
  const ToolRun named = run({"decode", "./-"});
  EXPECT_EQ(named.status, 0);
  // rfind from position 0 tests only for a prefix, since the time follows.
  EXPECT_EQ(named.out.rfind("./-: frame at ", 0), 0u) << named.out;
}

// Once the command is named, words that name commands are its arguments.
TEST_F(CliTest, FilesNamedLikeCommandsAreFiles) {
  write_bytes(path("encode"), demod::synthesize_frame(kMessageBytes));
  // "help" names no file, so status 2, while the file named "encode" still decodes.
  const ToolRun decoded = run({"decode", "encode", "help"});
  EXPECT_EQ(decoded.status, 2);
  std::vector<double> times;
  EXPECT_EQ(with_times_masked(decoded.out, &times), "encode: frame at T s: " + kMessageText + "\n");
  EXPECT_EQ(decoded.err, "sirko-audio: cannot open help: No such file or directory\n");
}

// --- decode reads audio files of any format, rate and channel count ----------

struct AudioFileCase {
  const char* name;
  // A libsndfile container format ORed with a sample encoding.
  int format;
  int rate;
  // The frame on the left channel only, the right one silent: mixing to
  // mono halves its level, which must still decode.
  bool stereo;
};

class CliAudioFile : public CliTest, public testing::WithParamInterface<AudioFileCase> {};

TEST_P(CliAudioFile, DecodesTheFrameAtItsTime) {
  const AudioFileCase& audio = GetParam();
  constexpr double kLead = 0.7;
  // The frame synthesized as floats at the case's rate, with 0.7 s before it and 0.4 s after it.
  const std::vector<float> frame =
      tool_test::frame_at_rate(kMessageBytes, audio.rate, kLead, /*tail_seconds=*/0.4);
  const std::vector<float> samples =
      audio.stereo ? tool_test::interleave({frame, std::vector<float>(frame.size(), 0.0f)}) : frame;
  // The header tells the format, whatever the name says.
  const std::string file = path("recording.dat");
  // write_sound_file reports false when this libsndfile build lacks the format, so the case is
  // skipped rather than failed.
  if (!tool_test::write_sound_file(file, audio.format, audio.rate, audio.stereo ? 2 : 1, samples)) {
    GTEST_SKIP() << "libsndfile here cannot write " << audio.name;
  }
  const ToolRun decoded = run({"decode", "--json", file});
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.err, "");
  const std::vector<json> lines = json_lines(decoded.out);
  ASSERT_EQ(lines.size(), 1u);
  expect_one_frame(lines[0], file, kLead);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CliAudioFile,
    testing::Values(
        AudioFileCase{"Wav44100", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, false},
        AudioFileCase{"Wav48000Stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, true},
        AudioFileCase{"WavFloat22050", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, false},
        AudioFileCase{"WavUnsigned8At8000", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, false},
        AudioFileCase{"Flac44100", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, false},
        AudioFileCase{"OggVorbis48000", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, false}),
    [](const testing::TestParamInfo<AudioFileCase>& info) { return std::string(info.param.name); });

TEST_F(CliTest, BrokenAudioHeaderIsAFailureNamingTheFile) {
  const std::string file = path("cut.wav");
  ASSERT_TRUE(tool_test::write_sound_file(file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1,
                                          std::vector<float>(8000, 0.0f)));
  std::vector<unsigned char> bytes = read_bytes(file);
  // After the cut, libsndfile cannot read the header, and decode must treat that as a failure.
  bytes.resize(20);  // within the format chunk
  write_bytes(file, bytes);
  const ToolRun decoded = run({"decode", file});
  EXPECT_EQ(decoded.status, 2);
  EXPECT_EQ(decoded.out, "");
  // Only the prefix is checked, because libsndfile's own reason follows the colon.
  EXPECT_EQ(decoded.err.rfind("sirko-audio: cannot read " + file + ": ", 0), 0u) << decoded.err;
}

// --- weak and noisy frames in 16-bit WAV files -------------------------------
//
// Audio files go straight to the decoder's offset binary (128 = silence).
// Made into the signed bytes a microphone delivers and handed over as they
// are, a sample just below silence (-1) would be read as 255 and one just
// above as 1: noise around zero folds into full-scale swings, and a frame at
// -8 dB per-sample SNR (noise of about six times the tones' power) is lost
// nearly every time, while the same audio in offset binary keeps it.

struct WeakFrame {
  const char* name;
  std::vector<std::string> encode_options;
};

void PrintTo(const WeakFrame& frame, std::ostream* os) { *os << frame.name; }

class CliWeakFrame : public CliTest, public testing::WithParamInterface<WeakFrame> {};

TEST_P(CliWeakFrame, DecodesFromA16BitWavFile) {
  const std::string file = path("weak.wav");
  // Lead and tail are fixed at 0.5 s; the case adds only the noise, speed, seed or amplitude
  // flags.
  std::vector<std::string> encode = {"encode", kMessage, "--wav", "--lead", "0.5",
                                     "--tail", "0.5",    "-o",    file};
  encode.insert(encode.end(), GetParam().encode_options.begin(), GetParam().encode_options.end());
  ASSERT_EQ(run(encode).status, 0);
  const ToolRun decoded = run({"decode", "--json", file});
  EXPECT_EQ(decoded.status, 0) << decoded.out;
  const std::vector<json> lines = json_lines(decoded.out);
  ASSERT_EQ(lines.size(), 1u);
  expect_one_frame(lines[0], file, 0.5);
}

// Each noisy case has its own seed, so every run gets the same noise.
INSTANTIATE_TEST_SUITE_P(
    Frames, CliWeakFrame,
    testing::Values(
        WeakFrame{"Minus8dBSlowest", {"--snr", "-8", "--speed", "0.958", "--seed", "11"}},
        WeakFrame{"Minus8dB", {"--snr", "-8", "--seed", "12"}},
        WeakFrame{"Minus8dBFastest", {"--snr", "-8", "--speed", "1.042", "--seed", "13"}},
        // Tones of 2 in 127 (-36 dBFS): a distant phone, a microphone
        // without gain control; 128 around them must not drown them.
        WeakFrame{"Amplitude2Slowest", {"--amplitude", "2", "--speed", "0.958"}},
        WeakFrame{"Amplitude2", {"--amplitude", "2"}},
        WeakFrame{"Amplitude2Fastest", {"--amplitude", "2", "--speed", "1.042"}}),
    [](const testing::TestParamInfo<WeakFrame>& info) { return std::string(info.param.name); });

// --- encode from the three fields, and to WAV ----------------------------------

struct FieldsCase {
  std::vector<std::string> fields;  // --serial, --otp1, --otp2
  demod::MessageBytes message;
  std::string printed;  // decode's fields
};

void PrintTo(const FieldsCase& fields, std::ostream* os) { *os << joined(fields.fields); }

class CliEncodeFields : public CliTest, public testing::WithParamInterface<FieldsCase> {};

TEST_P(CliEncodeFields, WritesTheFrameOfThePackedMessage) {
  const FieldsCase& fields = GetParam();
  const std::string frame = path("frame.raw");
  // The three fields in order: serial, otp1, otp2.
  const ToolRun encoded = run({"encode", "--serial", fields.fields[0], "--otp1", fields.fields[1],
                               "--otp2", fields.fields[2], "-o", frame});
  ASSERT_EQ(encoded.status, 0) << encoded.err;
  // The serial, otp1 and otp2 take 29, 31 and 20 bits, 80 in all, filling the ten bytes exactly;
  // this is why the maxima 1fffffff, 2147483647 and 1048575 give all 0xff.
  EXPECT_EQ(read_bytes(frame), demod::synthesize_frame(fields.message));
  const ToolRun decoded = run({"decode", frame});
  EXPECT_EQ(decoded.status, 0);
  // Only the fields' part of decode's line is looked for, since the time varies.
  EXPECT_NE(decoded.out.find(fields.printed), std::string::npos) << decoded.out;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, CliEncodeFields,
    testing::Values(FieldsCase{{"0", "0", "0"}, {}, "(serial 00000000, otp1 0, otp2 0)"},
                    FieldsCase{{"1fffffff", "2147483647", "1048575"},
                               {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
                               "(serial 1fffffff, otp1 2147483647, otp2 1048575)"},
                    // Short and upper-case hexadecimal is the same serial.
                    FieldsCase{{"2468AC", "2023406814", "983331"},
                               kMessageBytes,
                               "(serial 002468ac, otp1 2023406814, otp2 983331)"}));

TEST_F(CliTest, WavFileHoldsTheFrameAt16BitsAndDecodes) {
  const std::string file = path("frame.wav");
  const ToolRun encoded =
      run({"encode", kMessage, "--wav", "--lead", "0.4", "--snr", "30", "-o", file});
  ASSERT_EQ(encoded.status, 0) << encoded.err;

  SF_INFO info{};
  SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
  ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(info.samplerate, 8000);
  EXPECT_EQ(info.channels, 1);
  // Sized from the frame count in the header, so the comparison below also checks the length.
  std::vector<short> wide(static_cast<std::size_t>(info.frames));
  EXPECT_EQ(sf_read_short(sound, wide.data(), info.frames), info.frames);
  sf_close(sound);
  demod::SynthOptions options;
  options.lead_seconds = 0.4;
  options.snr_db = 30.0;
  std::vector<short> expected;
  for (unsigned char sample : demod::synthesize_frame(kMessageBytes, options)) {
    // Each signed 8-bit sample is widened by multiplying by 256; for example, byte 0xff (-1)
    // becomes -256 and 0x7f (127) becomes 32512.
    expected.push_back(static_cast<short>(static_cast<signed char>(sample) * 256));
  }
  EXPECT_EQ(wide, expected);

  const ToolRun decoded = run({"decode", file});
  EXPECT_EQ(decoded.status, 0);
  std::vector<double> times;
  EXPECT_EQ(with_times_masked(decoded.out, &times),
            file + ": frame at T s: " + kMessageText + "\n");
}

// --- usage errors and help ------------------------------------------------------

struct UsageCase {
  // "@out" is replaced before the run, because the path is known only once the test has its
  // directory.
  std::vector<std::string> arguments;  // "@out" stands for a file in the test's directory
  std::string names;                   // must appear in the one-line error
};

void PrintTo(const UsageCase& usage, std::ostream* os) {
  *os << "sirko-audio " << joined(usage.arguments);
}

class CliUsage : public CliTest, public testing::WithParamInterface<UsageCase> {};

TEST_P(CliUsage, OneLineNamingTheArgument) {
  std::vector<std::string> arguments = GetParam().arguments;
  for (std::string& argument : arguments) {
    // A real path inside the test's directory, so that the check that no file was created means
    // something.
    if (argument == "@out") argument = path("out.raw");
  }
  const ToolRun result = run(arguments);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.rfind("sirko-audio: ", 0), 0u) << result.err;
  // Exactly one newline: the whole error fits on one line.
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_NE(result.err.find(GetParam().names), std::string::npos) << result.err;
  // A usage error must never create the output file.
  EXPECT_FALSE(fs::exists(path("out.raw")));
}

std::vector<std::string> encode_with(std::vector<std::string> options) {
  // Options go after the valid base command, so each case has only the one mistake it names.
  std::vector<std::string> arguments = {"encode", kMessage, "-o", "@out"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return arguments;
}

// Encode from the three fields instead of MESSAGE_HEX, with the output at "@out".
std::vector<std::string> encode_fields(const std::string& serial, const std::string& otp1,
                                       const std::string& otp2) {
  return {"encode", "--serial", serial, "--otp1", otp1, "--otp2", otp2, "-o", "@out"};
}

INSTANTIATE_TEST_SUITE_P(
    Mistakes, CliUsage,
    testing::Values(
        UsageCase{{}, "no command given"}, UsageCase{{"bogus"}, "unknown command 'bogus'"},
        UsageCase{{"decode"}, "FILE"},
        UsageCase{{"decode", "--jsn", "x.raw"}, "decode: unknown option '--jsn'"},
        UsageCase{{"--bogus"}, "unknown option '--bogus'"},
        UsageCase{{"decode", "x.raw", "--json=1"}, "--json: takes no value"},
        UsageCase{{"help", "bogus"}, "COMMAND: bogus"},
        UsageCase{{"encode", "-o", "@out"}, "MESSAGE_HEX"},
        UsageCase{{"encode", "0123", "-o", "@out"}, "MESSAGE_HEX: '0123'"},
        UsageCase{{"encode", "0123456789abcdef012g", "-o", "@out"}, "MESSAGE_HEX"},
        UsageCase{{"encode", kMessage}, "-o is required"},
        UsageCase{{"encode", kMessage, "-o", ""}, "-o: empty file name"},
        UsageCase{{"encode", kMessage, "-o"}, "-o: 1 required FILE missing"},
        UsageCase{{"encode", kMessage, kMessage, "-o", "@out"}, "unexpected argument '" + kMessage},
        UsageCase{encode_with({"--speed", "1", "--speed", "1"}), "--speed: At Most 1"},
        UsageCase{encode_with({"--speed", "1.05"}), "--speed: 1.05 is outside [0.958, 1.042]"},
        UsageCase{encode_with({"--speed", "0.95"}), "--speed"},
        UsageCase{encode_with({"--speed", "1.0x"}), "--speed: '1.0x' is not a number"},
        UsageCase{encode_with({"--amplitude", "0"}), "--amplitude: 0 is outside (0, 127]"},
        UsageCase{encode_with({"--amplitude", "127.5"}), "--amplitude"},
        UsageCase{encode_with({"--lead", "-0.1"}), "--lead"},
        UsageCase{encode_with({"--tail", "601"}), "--tail"},
        UsageCase{encode_with({"--snr", "nan"}), "--snr: 'nan' is not a number"},
        UsageCase{encode_with({"--seed", "4294967296"}), "--seed"},
        UsageCase{encode_with({"--unsigned=yes"}), "--unsigned: takes no value"},
        UsageCase{encode_with({"--wav", "--unsigned"}), "--wav excludes --unsigned"},
        UsageCase{encode_with({"--serial", "1"}), "MESSAGE_HEX excludes --serial"},
        UsageCase{{"encode", "--serial", "1", "--otp1", "2", "-o", "@out"},
                  "--serial requires --otp2"},
        UsageCase{{"encode", "--otp2", "2", "-o", "@out"}, "--otp2 requires --serial"},
        UsageCase{encode_fields("20000000", "0", "0"),
                  "--serial: 20000000 does not fit in 29 bits"},
        UsageCase{encode_fields("000000001", "0", "0"), "--serial: '000000001'"},
        UsageCase{encode_fields("0x1f", "0", "0"), "--serial: '0x1f'"},
        UsageCase{encode_fields("-1", "0", "0"), "--serial: '-1'"},
        UsageCase{encode_fields("", "0", "0"), "--serial: ''"},
        UsageCase{encode_fields("0", "2147483648", "0"),
                  "--otp1: 2147483648 does not fit in 31 bits"},
        UsageCase{encode_fields("0", "99999999999999999999999", "0"),
                  "--otp1: 99999999999999999999999"},
        UsageCase{encode_fields("0", "0", "1048576"), "--otp2: 1048576 does not fit in 20 bits"},
        UsageCase{encode_fields("0", "0", "+5"), "--otp2: '+5'"},
        UsageCase{encode_fields("0", "0", "5 "), "--otp2: '5 '"},
        UsageCase{{"listen", "--timeout", "0"},
                  "--timeout: '0' is not a whole number from 1 to 10"},
        UsageCase{{"listen", "--timeout", "11"}, "--timeout: '11'"},
        UsageCase{{"listen", "--timeout", "2.5"}, "--timeout: '2.5'"},
        UsageCase{{"listen", "--timeout=abc"}, "--timeout: 'abc'"},
        UsageCase{{"listen", "--timeout"}, "--timeout: 1 required S missing"},
        UsageCase{{"listen", "now"}, "unexpected argument 'now'"}));

TEST_F(CliTest, HelpOnTheToolAndEachCommand) {
  const struct {
    std::vector<std::string> arguments;
    std::string usage;
    std::vector<std::string> tells;  // among what the help says
  } cases[] = {
      {{"--help"},
       "Usage: sirko-audio [OPTIONS] COMMAND",
       {"decode", "encode", "listen", "--version"}},
      {{"help"}, "Usage: sirko-audio [OPTIONS] COMMAND", {"decode", "encode", "listen"}},
      {{"decode", "--help"},
       "Usage: sirko-audio decode [OPTIONS] FILE...",
       {"--json", "--unsigned", "- is the standard input",
        "Headerless files hold signed samples (0 is silence)",
        "offset-binary samples (128 is silence)", "Exit status"}},
      {{"help", "decode"}, "Usage: sirko-audio decode [OPTIONS] FILE...", {"--unsigned"}},
      {{"encode", "--help"},
       "Usage: sirko-audio encode [OPTIONS] [MESSAGE_HEX]",
       {"--serial", "--speed", "0.958 to 1.042", "--wav"}},
      {{"listen", "--help"}, "Usage: sirko-audio listen [OPTIONS]", {"--timeout", "--json"}},
      // Help wins over mistakes in the rest of the line.
      {{"encode", "--bogus", "-h"}, "Usage: sirko-audio encode", {}},
      {{"encode", "--speed", "5", "-h"}, "Usage: sirko-audio encode", {}},
  };
  // Each help request must succeed with status 0, write its usage to stdout and leave stderr
  // empty.
  for (const auto& help : cases) {
    SCOPED_TRACE(joined(help.arguments));
    const ToolRun result = run(help.arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find(help.usage), std::string::npos) << result.out;
    for (const std::string& told : help.tells) {
      EXPECT_NE(result.out.find(told), std::string::npos) << told;
    }
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(CliTest, VersionIsTheProjects) {
  const ToolRun result = run({"--version"});
  EXPECT_EQ(result.status, 0);
  // The printed version must be the SIRKO_VERSION this test is compiled with.
  EXPECT_EQ(result.out, std::string("sirko-audio ") + SIRKO_VERSION + "\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(CliTest, UnwritableOutputFileIsAFailure) {
  // The parent directory does not exist, so opening the output fails with "No such file or
  // directory".
  const std::string file = path("no-such-dir/out.raw");
  const ToolRun result = run({"encode", kMessage, "-o", file});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "sirko-audio: cannot write " + file + ": No such file or directory\n");
}

}  // namespace
