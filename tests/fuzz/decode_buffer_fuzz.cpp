// DecodeBuffer on any bytes: the first byte picks the block length, the rest
// are offset-binary samples. A decode returns one of its codes, writes the
// message only on success and never past its ten bytes, and gives the same
// answer for the same samples.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "demod/demod.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

constexpr std::size_t kMessage = 10;
constexpr std::size_t kGuard = 16;
constexpr unsigned char kUnwritten = 0xA5;

struct Outcome {
  int result;
  std::array<unsigned char, kMessage + kGuard> message;
};

Outcome decode(const unsigned char* samples, int count, int mode) {
  Outcome outcome{};
  outcome.message.fill(kUnwritten);
  outcome.result = DecodeBuffer(samples, count, outcome.message.data(), mode);
  for (std::size_t i = kMessage; i < outcome.message.size(); ++i) {
    FUZZ_CHECK(outcome.message[i] == kUnwritten);
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 200001) return -1;
  fuzz::Input input(data, size);
  const int mode = input.byte() & 1;
  std::size_t count = 0;
  const uint8_t* samples = input.take(size, &count);

  const Outcome first = decode(samples, static_cast<int>(count), mode);
  FUZZ_CHECK(first.result == DEMOD_OK || first.result == DEMOD_REPAIRED ||
             first.result == DEMOD_CHECK_FAILED || first.result == DEMOD_NO_CANDIDATE);
  if (first.result != DEMOD_OK) {
    for (std::size_t i = 0; i < kMessage; ++i) FUZZ_CHECK(first.message[i] == kUnwritten);
  }

  const Outcome second = decode(samples, static_cast<int>(count), mode);
  FUZZ_CHECK(second.result == first.result);
  FUZZ_CHECK(second.message == first.message);
  return 0;
}
