// The capture plug-in's module in the browser engine: a page embeds it,
// calls "record" and hears the outcome, through the test microphones (the
// runner inherits this process's ALSA and JACK settings).
#include <cstdlib>
#include <string>
#include <vector>

#include "demod/synth.h"
#include "page_harness.h"
#include "test_microphone.h"
#include "varnel/Base64Utils.h"
#include "varnel/MessageParser.h"

namespace page_test {
namespace {

using test_audio::Microphone;
using Samples = std::vector<unsigned char>;

const demod::MessageBytes kMessage = {0x5e, 0x71, 0x0a, 0x1a, 0xff, 0x00, 0x80, 0x7f, 0x42, 0x24};
const char kOnload[] = "onload version 1.3.0, record is a function";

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

// A frame early in one period: the first a fast microphone delivers decodes.
Samples frame_in_first_period() { return frame_in_periods(0.3, 1); }

class CapturePage : public PageTest {
 protected:
  void SetUp() override {
    plugins_ = SIRKO_AUDIO_PLUGINS;
    PageTest::SetUp();
  }

  PageRun capture(const std::string& query) const {
    return run({"--timeout", "40", "file://" + page("capture.html") + "?" + query});
  }
};

TEST_F(CapturePage, SuccessHandsThePageTheFramesFields) {
  const Samples samples = frame_in_second_period();
  const auto microphone = Microphone::paced(samples);
  const PageRun result = capture("timeout=8");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> lines = lines_of(result.out);
  ASSERT_EQ(lines.size(), 3u) << result.out << result.err;
  EXPECT_EQ(lines[0], kOnload);

  const RawMessage_t raw(kMessage.begin(), kMessage.end());
  const varnel::Message expected = varnel::MessageParser::parse(raw);
  EXPECT_EQ(lines[1], "capturesuccess serial " + expected.serial + " otp1 " +
                          std::to_string(expected.otps[0]) + " otp2 " +
                          std::to_string(expected.otps[1]) + " message 5e710a1aff00807f4224");
  const std::string prefix = "b64 ";
  ASSERT_EQ(lines[2].compare(0, prefix.size(), prefix), 0);
  EXPECT_EQ(varnel::Base64Utils::base64_to_binary(lines[2].substr(prefix.size())),
            Samples(samples.begin() + 2000, samples.end()));
}

TEST_F(CapturePage, SilentMicrophoneTimesOutAfterTheParameter) {
  const auto microphone = Microphone::paced(Samples(8000, 0));
  const PageRun result = capture("timeout=1");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> lines = lines_of(result.out);
  ASSERT_EQ(lines.size(), 2u) << result.out << result.err;
  EXPECT_EQ(lines[0], kOnload);
  const std::string prefix = "timeout after ";
  ASSERT_EQ(lines[1].compare(0, prefix.size(), prefix), 0) << lines[1];
  const long ms = std::strtol(lines[1].c_str() + prefix.size(), nullptr, 10);
  // One second, plus at most one 100 ms poll, and room for a loaded machine:
  // the stream's start, which can outlast the time-out, and the road to the
  // page's timer.
  EXPECT_GE(ms, 1000);
  EXPECT_LE(ms, 1100 + 1500);
}

TEST_F(CapturePage, NoMicrophoneGivesOneAudioError) {
  const auto microphone = Microphone::none();
  const PageRun result = capture("timeout=2");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, std::string(kOnload) + "\naudioerror Unable to find a microphone\n")
      << result.err;
}

// The element goes while its capture runs: the engine ends the instance
// there and then (the module's own count of its instances drops to none
// within the page's removeChild; the run lets go of the host at its next
// tick), no event reaches the page afterwards, and the runner exits
// cleanly.
TEST_F(CapturePage, ElementRemovedDuringACaptureReachesNppDestroyAndFiresNothing) {
  const auto microphone = Microphone::paced(Samples(8000, 0));
  const PageRun result = capture("timeout=3&remove=500");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, std::string(kOnload) +
                            "\nremoved; the module's instances 1 -> 0\n"
                            "the module's hosts 1 -> 0\n")
      << result.err;
}

// "onload" is due 250 ms after the instance starts; the page measures from
// its first read of a member, which makes the engine start the plug-in at
// once (a few milliseconds after the instance began).
TEST_F(CapturePage, OnloadComesAQuarterSecondAfterTheElementIsReady) {
  const auto microphone = Microphone::none();
  const PageRun result = run({"--timeout", "20", "file://" + page("onload_delay.html")});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> lines = lines_of(result.out);
  ASSERT_EQ(lines.size(), 2u) << result.out << result.err;
  EXPECT_EQ(lines[0], "ready: version 1.3.0");
  const std::string prefix = "onload after ";
  ASSERT_EQ(lines[1].compare(0, prefix.size(), prefix), 0) << lines[1];
  const long ms = std::strtol(lines[1].c_str() + prefix.size(), nullptr, 10);
  EXPECT_GE(ms, 200) << lines[1];
  EXPECT_LE(ms, 600) << lines[1];
  EXPECT_TRUE(contains(lines[1], " ms, version 1.3.0")) << lines[1];
}

// Two embeds, each with its own time-out: two outcomes, each on its own
// time. (Which order their onload lines come in is the engine's.)
TEST_F(CapturePage, TwoEmbedsHaveIndependentOutcomes) {
  const auto microphone = Microphone::paced(Samples(8000, 0));
  const PageRun result = capture("timeout=1&embeds=2&second_timeout=3");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> lines = lines_of(result.out);
  ASSERT_EQ(lines.size(), 4u) << result.out << result.err;
  long first = -1;
  long second = -1;
  for (const std::string& line : lines) {
    if (line.rfind("[0] timeout after ", 0) == 0) first = std::strtol(line.c_str() + 18, nullptr, 10);
    if (line.rfind("[1] timeout after ", 0) == 0) second = std::strtol(line.c_str() + 18, nullptr, 10);
  }
  EXPECT_TRUE(contains(result.out, std::string("[0] ") + kOnload)) << result.out;
  EXPECT_TRUE(contains(result.out, std::string("[1] ") + kOnload)) << result.out;
  EXPECT_GE(first, 1000) << result.out;
  EXPECT_LE(first, 1100 + 1500) << result.out;
  EXPECT_GE(second, 3000) << result.out;
  EXPECT_LE(second, 3100 + 1500) << result.out;
}

// Fifty pages in a row in one runner, each embedding the plug-in and
// recording a frame (every stream reads the fast microphone's recording
// from its start): every instance ends with its page, the module (still
// loaded) holds nothing of any of them, and the runner (which waits for
// the last instance's end) exits cleanly.
TEST_F(CapturePage, FiftyPagesInARow) {
  const auto microphone = Microphone::fast(frame_in_first_period());
  const PageRun result = run({"--timeout", "100", "--module-counts",
                              "file://" + page("pages_in_a_row.html") + "?n=1&of=50"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "page 50: done\n") << result.err;
  EXPECT_TRUE(contains(result.err,
                       "\nsirko-page: after the page, libsirko_audio.so: 0 scriptable objects, "
                       "0 browser objects, 0 page objects held, 0 hosts, 0 plug-in cores, "
                       "1 module objects\n"))
      << result.err;
}

}  // namespace
}  // namespace page_test
