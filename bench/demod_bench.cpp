// DecodeBuffer on buffers that each hold one frame, with the production
// passes and with the straightforward reference passes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "demod/demod.h"
#include "bench_frame.h"
#include "reference_demod.h"

namespace {

void decode(benchmark::State& state, const demod_kernels& kernels) {
  const std::vector<unsigned char> samples =
      bench::buffer_with_frame(static_cast<int>(state.range(0)));
  unsigned char message[10];
  for (auto _ : state) {
    const int code = demod_decode(samples.data(), static_cast<int>(samples.size()), message, 1,
                                  kernels, nullptr, nullptr);
    if (code != 0) state.SkipWithError("frame not decoded");
    benchmark::DoNotOptimize(message);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DecodeBuffer(benchmark::State& state) { decode(state, demod_default_kernels); }
void BM_DecodeBufferReference(benchmark::State& state) { decode(state, reference_kernels); }

BENCHMARK(BM_DecodeBuffer)->Arg(16000)->Arg(44000)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBufferReference)->Arg(16000)->Arg(44000)->Arg(80000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
