// DecodeBuffer on buffers that each hold one frame, with the production
// passes and with the straightforward reference passes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "demod/demod.h"
#include "demod/demod_internal.h"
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

// The correlation, three quarters of a decode, at one instruction set's
// width (the rest as picked): what a processor without AVX-512 costs, and
// what 128-bit vectors (SSE2 here, as wide as WebAssembly's) cost natively.
template <demod_detail::correl_variant Variant, bool Magnitudes>
float correl_as(demod_store* store, float alpha, int block_length) {
  return demod_detail::correl_using(Variant, store, alpha, block_length, Magnitudes);
}

template <demod_detail::correl_variant Variant>
void BM_DecodeBufferCorrelationAs(benchmark::State& state) {
  if (!demod_detail::correl_variant_available(Variant)) {
    state.SkipWithError("this processor lacks the instruction set");
    return;
  }
  decode(state, {correl_as<Variant, true>, ancnv, correl_as<Variant, false>});
}

BENCHMARK(BM_DecodeBuffer)->Arg(16000)->Arg(44000)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBufferCorrelationAs<demod_detail::correl_variant::avx2>)
    ->Name("BM_DecodeBuffer_CorrelationAVX2")
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBufferCorrelationAs<demod_detail::correl_variant::baseline>)
    ->Name("BM_DecodeBuffer_Correlation128")
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBufferReference)->Arg(16000)->Arg(44000)->Arg(80000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
