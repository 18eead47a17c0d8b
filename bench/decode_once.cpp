// DecodeBuffer on bench_demod's 80 000-sample buffer, a given number of times
// after one decode that makes what is made once per process; under
// callgrind, `--toggle-collect='decode_all*'` counts those decodes alone
// (scripts/bench-compare.sh does). It uses only DecodeBuffer and the
// synthesizer, so that it builds against other revisions' demodulators too.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_frame.h"
#include "demod/demod.h"

namespace {

constexpr int kSamples = 80000;

}  // namespace

__attribute__((noinline)) int decode_all(const std::vector<unsigned char>& buffer, int times) {
  int failures = 0;
  unsigned char message[10];
  for (int i = 0; i < times; ++i) {
    failures += DecodeBuffer(buffer.data(), static_cast<int>(buffer.size()), message, 1) != 0;
  }
  return failures;
}

int main(int argc, char** argv) {
  const int times = argc > 1 ? std::atoi(argv[1]) : 1;
  const std::vector<unsigned char> buffer = bench::buffer_with_frame(kSamples);
  unsigned char message[10];
  DecodeBuffer(buffer.data(), kSamples, message, 1);
  const int failures = decode_all(buffer, times);
  std::printf("%d decodes, %d without the frame\n", times, failures);
  return failures == 0 ? 0 : 1;
}
