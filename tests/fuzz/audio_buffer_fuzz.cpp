// The sample accumulator fed periods of any size, as the audio callback
// would. Input: the window's capacity (two bytes), then periods, each a
// two-byte length and that many signed samples; a length of zero is a period
// with no input buffer. The window never outgrows its capacity, and a period
// that ends the stream leaves a ten-byte message.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_input.h"
#include "varnel/AudioBuffer.h"

namespace {

// Large windows make every attempt slow: 1 to 3 s of samples find the same
// faults as 10 s. Small values are taken as they are (0 is the default), so
// windows too short for any frame are tried too.
int capacity_from(uint16_t bits) {
  if (bits < 1000) return bits;
  return 8000 + bits % 16000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const int capacity = capacity_from(input.u16());
  const std::size_t bound = capacity > 0 ? static_cast<std::size_t>(capacity) : 80000;
  varnel::AudioBuffer buffer(capacity);
  bool decoded = false;

  // A stream ends at its first frame; the recorder would clear before the next.
  while (!input.empty()) {
    const uint16_t length = input.u16();
    int result;
    if (length == 0) {
      result = buffer.recordCallback(nullptr, nullptr, 4096, nullptr, 0);
      FUZZ_CHECK(result == paContinue);
    } else {
      std::size_t taken = 0;
      const uint8_t* period = input.take(length, &taken);
      if (taken == 0) break;
      result = buffer.recordCallback(period, nullptr, taken, nullptr, 0);
    }
    FUZZ_CHECK(result == paContinue || result == paAbort);
    FUZZ_CHECK(buffer.length() <= bound);
    FUZZ_CHECK(buffer.samples().size() <= bound);
    if (result == paAbort) {
      FUZZ_CHECK(buffer.raw_message().size() == 10);
      decoded = true;
      buffer.clear();
      FUZZ_CHECK(buffer.empty());
    } else if (!decoded) {
      FUZZ_CHECK(buffer.raw_message().empty());
    }
  }
  return 0;
}
