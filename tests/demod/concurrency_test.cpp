// Decodes on several threads at once from the first use in the process: the
// tables and instruction-set choices made once per process are made under
// their statics' guards and only read afterwards, so every thread sees its
// own frame. (A program of its own, so that nothing has decoded before.)
#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

#include "demod/demod.h"
#include "demod/synth.h"
#include "frames.h"

namespace {

TEST(DecodeBuffer, ThreadsDecodingFromTheFirstUseEachGetTheirOwnResult) {
  constexpr int kThreads = 4;
  std::vector<std::vector<unsigned char>> recordings;
  std::vector<demod::MessageBytes> messages;
  for (int i = 0; i < kThreads; ++i) {
    demod::MessageBytes message = test_frames::kMessage;
    message[0] = static_cast<unsigned char>(i);
    demod::SynthOptions options;
    options.speed = 0.97 + 0.02 * i;
    messages.push_back(message);
    recordings.push_back(test_frames::recording(2.5, 0.3 + 0.2 * i, options, message));
  }
  // Threads 0 and 2 decode with 32-sample blocks, the frames' own; 1 and 3
  // with 16, whose tables are a shorter part of the same.
  const auto decode = [&](int i, demod::MessageBytes& message) {
    message.fill(0xEE);
    return DecodeBuffer(recordings[i].data(), static_cast<int>(recordings[i].size()),
                        message.data(), i % 2 == 0 ? 1 : 0);
  };
  std::array<int, kThreads> codes{};
  std::array<demod::MessageBytes, kThreads> decoded{};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] { codes[i] = decode(i, decoded[i]); });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    demod::MessageBytes alone;
    EXPECT_EQ(codes[i], decode(i, alone)) << i;
    EXPECT_EQ(decoded[i], alone) << i;
    if (i % 2 == 0) {
      EXPECT_EQ(codes[i], DEMOD_OK) << i;
      EXPECT_EQ(decoded[i], messages[i]) << i;
    }
  }
}

}  // namespace
