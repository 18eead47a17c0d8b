// Both resamplers, the tool's (soxr) and the capture library's own, on any
// rate and any pieces. Input: the rate (eight bytes of a double), then
// pieces, each a one-byte length and that many samples (a byte each, scaled
// to full range). Both take the same rates, refusing the others with the
// same message; their outputs have the same length, near what the rate
// makes, and the library's stays within what its filters can make of
// full-scale input.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_input.h"
#include "tools/resampler.h"
#include "varnel/Resampler.h"

namespace {

// Whether making the resampler refused the rate, and with what message.
template <typename Make>
std::string refusal(Make make) {
  try {
    make();
    return "";
  } catch (const varnel::ResampleError& error) {
    FUZZ_CHECK(error.what()[0] != '\0');
    return error.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const uint64_t bits = input.u64();
  double rate;
  std::memcpy(&rate, &bits, sizeof rate);

  const std::string refused = refusal([rate] { sirko_tool::Resampler{rate}; });
  FUZZ_CHECK(refused == refusal([rate] { varnel::Resampler{rate}; }));
  if (!refused.empty()) return 0;
  // A rate far below 8000 multiplies every sample; keep such runs small.
  FUZZ_CHECK(rate > 0 && std::isfinite(rate));

  sirko_tool::Resampler soxr(rate);
  varnel::Resampler own(rate);
  std::vector<float> soxr_output;
  std::vector<float> own_output;
  std::size_t pushed = 0;
  std::vector<float> piece;
  while (!input.empty()) {
    const std::size_t length = input.byte();
    piece.clear();
    for (std::size_t i = 0; i < length && !input.empty(); ++i) {
      piece.push_back((static_cast<int>(input.byte()) - 128) / 128.0f);
    }
    soxr.push(piece.data(), piece.size(), soxr_output);
    own.push(piece.data(), piece.size(), own_output);
    pushed += piece.size();
  }
  soxr.finish(soxr_output);
  own.finish(own_output);
  // Output is the input times the ratio, give or take the filter's edges.
  const double expected = pushed * (8000.0 / rate);
  FUZZ_CHECK(std::fabs(static_cast<double>(soxr_output.size()) - expected) <= expected * 0.01 + 64);
  FUZZ_CHECK(own_output.size() == soxr_output.size());
  // No input within full scale can make more than the filters' absolute
  // sums multiplied: about 2.2 for the fractional step, 1.3 to 1.5 for each
  // halving, below 40 in all at 10 MHz.
  for (float sample : own_output) FUZZ_CHECK(std::isfinite(sample) && std::fabs(sample) <= 40.0f);
  return 0;
}
