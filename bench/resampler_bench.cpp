// Resampling to 8000 per second: the capture library's own resampler, which
// the web build runs on recordings and on the live stream, beside the tool's
// (soxr). One iteration is one second of audio pushed in 4096-sample
// pieces, as a stream or a file reader delivers it; its time is the cost per
// second of audio at that rate. Setting up (the filter tables) is timed apart.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tools/resampler.h"
#include "varnel/Resampler.h"

namespace {

constexpr std::size_t kPiece = 4096;

std::vector<float> one_second(double rate) {
  std::vector<float> samples(static_cast<std::size_t>(rate));
  uint32_t state = 1;
  for (float& sample : samples) {
    state = state * 1664525u + 1013904223u;
    sample = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 0.5f;
  }
  return samples;
}

template <typename Resampler>
void per_second(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  const std::vector<float> input = one_second(rate);
  Resampler resampler(rate);
  std::vector<float> output;
  output.reserve(9000);
  for (auto _ : state) {
    output.clear();
    for (std::size_t start = 0; start < input.size(); start += kPiece) {
      resampler.push(input.data() + start, std::min(kPiece, input.size() - start), output);
    }
    benchmark::DoNotOptimize(output.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}

void BM_Resampler(benchmark::State& state) { per_second<varnel::Resampler>(state); }
void BM_SoxrResampler(benchmark::State& state) { per_second<sirko_tool::Resampler>(state); }

void BM_ResamplerSetUp(benchmark::State& state) {
  for (auto _ : state) {
    varnel::Resampler resampler(static_cast<double>(state.range(0)));
    benchmark::DoNotOptimize(&resampler);
  }
}

#define SIRKO_RATES Arg(11025)->Arg(44100)->Arg(48000)->Arg(96000)->Arg(10000000)
BENCHMARK(BM_Resampler)->SIRKO_RATES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoxrResampler)->SIRKO_RATES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResamplerSetUp)->Arg(44100)->Arg(48000)->Arg(10000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
