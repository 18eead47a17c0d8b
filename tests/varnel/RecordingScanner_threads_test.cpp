// The recording scan with windows decoded ahead on other threads finds
// exactly what the scan on one thread finds. Runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "demod/synth.h"
#include "varnel/CaptureWindow.h"
#include "varnel/DecoderException.h"
#include "varnel/RecordingScanner.h"

namespace {

constexpr std::size_t kRate = demod::kSampleRate;
const std::size_t kWindow = varnel::CaptureWindow::kDefaultCapacity;

struct Frame {
  double seconds;
  double speed;
  bool damaged;  // first half of one message, second half of another
};

// Quiet noise throughout, so that windows without a frame go through the
// second chance too, and frames laid across the places where windows meet.
std::vector<unsigned char> recording(double seconds, const std::vector<Frame>& frames) {
  std::vector<unsigned char> samples(static_cast<std::size_t>(seconds * kRate));
  std::uint32_t state = 12345;
  for (unsigned char& sample : samples) {
    state = state * 1664525u + 1013904223u;
    sample = static_cast<unsigned char>(126 + (state >> 30));
  }
  std::uint8_t serial = 1;
  for (const Frame& frame : frames) {
    demod::SynthOptions options;
    options.speed = frame.speed;
    options.amplitude = 60;
    options.encoding = demod::SampleEncoding::unsigned8;
    const demod::MessageBytes message = {serial, 0x10, 0x20, serial, 0x40, 0x50, 0x60, 0x70,
                                         0x80, serial};
    ++serial;
    std::vector<unsigned char> tones = demod::synthesize_frame(message, options);
    if (frame.damaged) {
      const demod::MessageBytes other = {0xfe, 0xdc, 0xba, 0x98, 0x76,
                                         0x54, 0x32, 0x10, 0x5a, 0xa5};
      const std::vector<unsigned char> tail = demod::synthesize_frame(other, options);
      std::copy(tail.begin() + tail.size() / 2, tail.end(), tones.begin() + tones.size() / 2);
    }
    const std::size_t start = static_cast<std::size_t>(frame.seconds * kRate);
    const std::size_t room = std::min(tones.size(), samples.size() - start);
    std::copy(tones.begin(), tones.begin() + static_cast<std::ptrdiff_t>(room),
              samples.begin() + static_cast<std::ptrdiff_t>(start));
  }
  return samples;
}

void expect_same(const varnel::RecordingScan& one, const varnel::RecordingScan& many) {
  ASSERT_EQ(one.frames.size(), many.frames.size());
  for (std::size_t i = 0; i < one.frames.size(); ++i) {
    EXPECT_EQ(one.frames[i].message, many.frames[i].message) << "frame " << i;
    EXPECT_EQ(one.frames[i].start_sample, many.frames[i].start_sample) << "frame " << i;
  }
  EXPECT_EQ(one.failure, many.failure);
}

TEST(RecordingScanThreads, SameFramesAndStartsAsOneThread) {
  // The first window's end (10 s), the second's start (just past 8 s) and
  // later meeting places each cut a frame; some follow others closely, one
  // is damaged and one is cut by the end of the recording.
  const double first_end = static_cast<double>(kWindow) / kRate;
  const std::vector<unsigned char> samples =
      recording(44, {{1.0, 1.0, false},
                     {first_end - 0.7, 0.958, false},
                     {first_end + 0.9, 1.042, false},
                     {15.2, 1.0, true},
                     {16.9, 1.0, false},
                     {24.0, 1.02, false},
                     {25.45, 0.97, false},
                     {33.5, 1.0, false},
                     {43.3, 1.0, false}});
  const varnel::RecordingScan one = varnel::RecordingScanner::scan(samples);
  ASSERT_GE(one.frames.size(), 6u);
  for (unsigned threads : {2u, 3u}) {
    SCOPED_TRACE(threads);
    expect_same(one, varnel::RecordingScanner::scan(
                         samples, varnel::SecondChance::locate_frame, threads));
  }
}

TEST(RecordingScanThreads, NoFrameKeepsTheDecodersMessage) {
  const std::vector<unsigned char> samples = recording(25, {});
  const varnel::RecordingScan one = varnel::RecordingScanner::scan(samples);
  ASSERT_TRUE(one.frames.empty());
  expect_same(one, varnel::RecordingScanner::scan(samples, varnel::SecondChance::locate_frame, 2));
}

// A stand-in that finds a frame in every window longer than half the
// capture window, so that nearly every window leaves the course laid ahead.
varnel::AudioDecoder::LocatedFrame frame_in_every_long_window(
    const std::vector<unsigned char>& window) {
  if (window.size() < kWindow / 2) throw varnel::InvalidFrame("too short");
  varnel::AudioDecoder::LocatedFrame frame{};
  frame.message.assign(10, static_cast<unsigned char>(window.size() % 251));
  frame.start_sample = window.size() / 3;
  return frame;
}

TEST(RecordingScanThreads, FramesEverywhereStillMatch) {
  const std::vector<unsigned char> samples(40 * kRate, 128);
  const varnel::WindowDecoder decode = frame_in_every_long_window;
  const varnel::RecordingScan one = varnel::RecordingScanner::scan(samples, decode, 1);
  ASSERT_FALSE(one.frames.empty());
  expect_same(one, varnel::RecordingScanner::scan(samples, decode, 4));
}

// From here on this process can start no thread: creating one fails with
// EAGAIN, as when the system is out of them. False if the filter could not
// be installed.
bool refuse_threads() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 2, 0),
#ifdef __NR_clone3
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 1, 0),
#else
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 1, 0),
#endif
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Threads the system refuses leave the scan to the calling thread, with the
// same frames; the process goes on.
TEST(RecordingScanThreads, RefusedThreadsLeaveTheScanToTheCaller) {
  const std::vector<unsigned char> samples(40 * kRate, 128);
  const varnel::WindowDecoder decode = frame_in_every_long_window;
  const varnel::RecordingScan one = varnel::RecordingScanner::scan(samples, decode, 1);
  ASSERT_FALSE(one.frames.empty());
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // _Exit: the leak checker's exit-time pass needs a thread of its own.
  EXPECT_EXIT(
      {
        if (!refuse_threads()) std::_Exit(2);
        const varnel::RecordingScan many = varnel::RecordingScanner::scan(samples, decode, 3);
        bool same = many.frames.size() == one.frames.size();
        for (std::size_t i = 0; same && i < one.frames.size(); ++i) {
          same = many.frames[i].message == one.frames[i].message &&
                 many.frames[i].start_sample == one.frames[i].start_sample;
        }
        std::_Exit(same ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// What the decoder throws besides InvalidFrame reaches the caller of the
// scan, whichever thread decoded the window, and only if the scan asks for
// that window.
TEST(RecordingScanThreads, DecoderErrorsReachTheCaller) {
  std::vector<unsigned char> samples(60 * kRate, 128);
  samples[45 * kRate] = 7;
  const varnel::WindowDecoder decode = [](const std::vector<unsigned char>& window) {
    if (std::find(window.begin(), window.end(), 7) != window.end()) {
      throw std::runtime_error("decoder broke");
    }
    return varnel::SecondChance::locate_frame(window);
  };
  for (unsigned threads : {1u, 2u, 3u}) {
    SCOPED_TRACE(threads);
    EXPECT_THROW(varnel::RecordingScanner::scan(samples, decode, threads), std::runtime_error);
  }
}

}  // namespace
