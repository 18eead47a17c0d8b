// DecodeBuffer on any bytes: the first byte picks the block length, the rest
// are offset-binary samples. A decode returns one of its codes, writes the
// message only on success and never past its ten bytes, and gives the same
// answer for the same samples. Decoding from a table of scores gives ancnv's
// symbols at the decode's own placement, and weighing that decode gives
// numbers.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "demod/demod.h"
#include "demod/demod_internal.h"
#include "demod/placement.h"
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

  demod_trace trace{};
  demod_store* kept = nullptr;
  unsigned char message[kMessage];
  demod_decode(samples, static_cast<int>(count), message, mode, demod_default_kernels, &trace,
               &kept);
  if (kept != nullptr) {
    std::unique_ptr<float[]> positions(
        dents(trace.first_symbol, trace.symbol_length, 52, mode > 0 ? 32 : 16));
    std::unique_ptr<unsigned char[]> expected(demod_detail::ancnv_using(
        demod_detail::best_correl_variant(), kept, positions.get(), 24, 52, 3));
    std::array<float, 52 * 16> table;
    vb_table(kept, trace.first_symbol, trace.symbol_length, 52, table.data());
    std::unique_ptr<unsigned char[]> decoded(ancnv_table(table.data(), 24, 52, 3));
    FUZZ_CHECK((expected == nullptr) == (decoded == nullptr));
    if (expected) {
      FUZZ_CHECK(std::memcmp(expected.get(), decoded.get(), 26) == 0);
      std::unique_ptr<unsigned char[]> coded(c_conv(decoded.get(), 24, 3));
      const frame_evidence evidence = weigh_frame(table.data(), coded.get(), 52);
      FUZZ_CHECK(!std::isnan(evidence.margin) && !std::isnan(evidence.envelope) &&
                 !std::isnan(evidence.contrast));
    }
    demod_store_free(kept);
  }
  return 0;
}
