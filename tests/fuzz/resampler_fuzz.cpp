// The resampler on any rate and any pieces. Input: the rate (eight bytes of a
// double), then pieces, each a one-byte length and that many samples (a byte
// each, scaled to full range). Gives output or a ResampleError; the output's
// length stays near what the rate makes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/fuzz/fuzz_input.h"
#include "tools/resampler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const uint64_t bits = input.u64();
  double rate;
  std::memcpy(&rate, &bits, sizeof rate);

  std::vector<float> output;
  std::size_t pushed = 0;
  try {
    sirko_tool::Resampler resampler(rate);
    // A rate far below 8000 multiplies every sample; keep such runs small.
    FUZZ_CHECK(rate > 0 && std::isfinite(rate));
    std::vector<float> piece;
    while (!input.empty()) {
      const std::size_t length = input.byte();
      piece.clear();
      for (std::size_t i = 0; i < length && !input.empty(); ++i) {
        piece.push_back((static_cast<int>(input.byte()) - 128) / 128.0f);
      }
      resampler.push(piece.data(), piece.size(), output);
      pushed += piece.size();
    }
    resampler.finish(output);
    // Output is the input times the ratio, give or take the filter's edges.
    const double expected = pushed * (8000.0 / rate);
    FUZZ_CHECK(std::fabs(static_cast<double>(output.size()) - expected) <= expected * 0.01 + 64);
  } catch (const sirko_tool::ResampleError& error) {
    FUZZ_CHECK(error.what()[0] != '\0');
  }
  return 0;
}
