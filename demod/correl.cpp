// Tone correlation: for every block, the magnitude of each of the 16 tones
// over a window of 3 blocks at a given speed factor, and the block's peak.
#include <algorithm>
#include <cstring>

#include "demod.h"
#include "demod_internal.h"

#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

namespace {

using demod_detail::select_lanes;
using demod_detail::tone_table;

constexpr int kCorrelationBlocks = 3;

template <int Lanes>
struct lanes {
  typedef float value __attribute__((vector_size(Lanes * sizeof(float))));
  typedef int mask __attribute__((vector_size(Lanes * sizeof(int))));
};

// Float square root of each lane. A float square root is the float that the
// square root in double rounds to (double has more than twice float's
// precision plus two bits, so rounding twice changes nothing), which is how
// the magnitude's formula reads.
template <int Lanes, typename Value>
__attribute__((always_inline)) inline Value root(Value value) {
  Value result;
  for (int lane = 0; lane < Lanes; ++lane) result[lane] = __builtin_sqrtf(value[lane]);
  return result;
}

template <int Lanes, typename Value>
__attribute__((always_inline)) inline Value get(const float* source, int count) {
  Value value = {};
  if (count == Lanes) {
    std::memcpy(&value, source, sizeof value);
  } else {
    for (int lane = 0; lane < count; ++lane) value[lane] = source[lane];
  }
  return value;
}

template <int Lanes, typename Value>
__attribute__((always_inline)) inline void put(float* destination, const Value& value, int count) {
  if (count == Lanes) {
    std::memcpy(destination, &value, sizeof value);
  } else {
    for (int lane = 0; lane < count; ++lane) destination[lane] = value[lane];
  }
}

// The mean of the blocks' peaks, as the formula adds them.
float mean_peak(const demod_store* store) {
  const int n = store->block_count;
  float total = 0.0f;
  for (int b = 0; b < n; ++b) total += store->peak[b];
  return total / static_cast<float>(n);
}

// The hot loop over blocks [first_block, last_block). `Lanes` blocks side by
// side, each lane one block's sums in their own order (sample by sample, as
// the formula adds them); `ToneGroup` tones at a time, as many accumulators
// as the registers hold. With `Magnitudes` false only the peaks are made: a
// magnitude, sqrt(power) / E in float, never falls as the power rises, so
// the largest of the 16 is the one made from the largest power, and one
// root and one division per block give the same peak.
template <int Lanes, int ToneGroup, bool Magnitudes>
__attribute__((always_inline)) inline void correlate_range(demod_store* store,
                                                           const tone_table& table,
                                                           int block_length, int first_block,
                                                           int last_block) {
  using value = typename lanes<Lanes>::value;
  using mask = typename lanes<Lanes>::mask;
  const int row_length = store->by_phase_row_length;
  for (int b = first_block; b < last_block; b += Lanes) {
    const int count = std::min(Lanes, last_block - b);
    // Blocks of zero energy have magnitudes 0 whatever their sums: a group
    // of them (digital silence) needs none.
    if (std::all_of(store->energy + b, store->energy + b + count,
                    [](float energy) { return energy == 0.0f; })) {
      if (Magnitudes) {
        for (int tone = 0; tone < 16; ++tone) std::fill_n(store->magnitude[tone] + b, count, 0.0f);
      }
      std::fill_n(store->peak + b, count, 0.0f);
      continue;
    }
    const value energy = get<Lanes, value>(store->energy + b, count);
    const mask silent = energy == 0.0f;
    value peak = {};  // the largest magnitude so far, or without magnitudes the largest power
    for (int first = 0; first < 16; first += ToneGroup) {
      value s[ToneGroup] = {};
      value c[ToneGroup] = {};
      for (int k = 0; k < kCorrelationBlocks; ++k) {
        // Sample k * B + p of block b's window is sample p of block b + k.
        for (int p = 0; p < block_length; ++p) {
          value x;
          std::memcpy(&x, store->by_phase + p * row_length + b + k, sizeof x);
          const float* sine = table.sine[k * block_length + p] + first;
          const float* cosine = table.cosine[k * block_length + p] + first;
#pragma GCC unroll 16
          for (int g = 0; g < ToneGroup; ++g) {
            s[g] += x * sine[g];
            c[g] += x * cosine[g];
          }
        }
      }
      for (int g = 0; g < ToneGroup; ++g) {
        const value power = s[g] * s[g] + c[g] * c[g];
        if (Magnitudes) {
          const value magnitude = select_lanes(silent, value{}, root<Lanes>(power) / energy);
          put<Lanes>(store->magnitude[first + g] + b, magnitude, count);
          peak = select_lanes(magnitude > peak, magnitude, peak);
        } else {
          peak = select_lanes(power > peak, power, peak);
        }
      }
    }
    if (!Magnitudes) peak = select_lanes(silent, value{}, root<Lanes>(peak) / energy);
    put<Lanes>(store->peak + b, peak, count);
  }
}

// All N blocks; a remainder that fits half a vector goes through half
// vectors, so that fewer lanes work for nothing.
template <int Lanes, int ToneGroup, bool Magnitudes>
__attribute__((always_inline)) inline float correlate_blocks(demod_store* store,
                                                             const tone_table& table,
                                                             int block_length) {
  const int n = store->block_count;
  const int remainder = n > 0 ? n % Lanes : 0;
  int whole = n;
  if constexpr (Lanes >= 8) {
    if (remainder > 0 && remainder <= Lanes / 2) {
      whole = n - remainder;
      correlate_range<Lanes / 2, ToneGroup, Magnitudes>(store, table, block_length, whole, n);
    }
  }
  correlate_range<Lanes, ToneGroup, Magnitudes>(store, table, block_length, 0, whole);
  return mean_peak(store);
}

using correlate_function = float (*)(demod_store*, const tone_table&, int, bool);

template <int Lanes, int ToneGroup>
__attribute__((always_inline)) inline float correlate_either(demod_store* store,
                                                             const tone_table& table,
                                                             int block_length, bool magnitudes) {
  return magnitudes ? correlate_blocks<Lanes, ToneGroup, true>(store, table, block_length)
                    : correlate_blocks<Lanes, ToneGroup, false>(store, table, block_length);
}

#ifdef __wasm_simd128__
// A block's magnitudes (0 where its energy is: whatever its sums) and its
// peak, from the powers of its 16 tones. The peak comes from the largest
// power, as in the peaks-only passes, in either mode.
template <bool Magnitudes>
void finish_block_wasm128(demod_store* store, int b, const v128_t power[4]) {
  const float energy = store->energy[b];
  if (energy == 0.0f) {
    if (Magnitudes) {
      for (int tone = 0; tone < 16; ++tone) store->magnitude[tone][b] = 0.0f;
    }
    store->peak[b] = 0.0f;
    return;
  }
  if (Magnitudes) {
    const v128_t divisor = wasm_f32x4_splat(energy);
    for (int g = 0; g < 4; ++g) {
      const v128_t magnitude = wasm_f32x4_div(wasm_f32x4_sqrt(power[g]), divisor);
      store->magnitude[4 * g][b] = wasm_f32x4_extract_lane(magnitude, 0);
      store->magnitude[4 * g + 1][b] = wasm_f32x4_extract_lane(magnitude, 1);
      store->magnitude[4 * g + 2][b] = wasm_f32x4_extract_lane(magnitude, 2);
      store->magnitude[4 * g + 3][b] = wasm_f32x4_extract_lane(magnitude, 3);
    }
  }
  // Powers are never NaN, so the pseudo-maximum is the maximum.
  const v128_t largest = wasm_f32x4_pmax(wasm_f32x4_pmax(power[0], power[1]),
                                         wasm_f32x4_pmax(power[2], power[3]));
  const float peak = std::max(
      std::max(wasm_f32x4_extract_lane(largest, 0), wasm_f32x4_extract_lane(largest, 1)),
      std::max(wasm_f32x4_extract_lane(largest, 2), wasm_f32x4_extract_lane(largest, 3)));
  store->peak[b] = __builtin_sqrtf(peak) / energy;
}

// WebAssembly's 128-bit vectors with the tones side by side, `Blocks` blocks
// from `first_block` at a time: a sample is one splat, and each vector of
// four tones' table entries, loaded once, serves every block. 8 accumulators
// (all 16 tones of one block, or 8 of each of two), the samples and the
// table's two vectors fit the 16 vector registers an engine has on x86-64.
// In V8 a decode with two blocks at a time (six loads for 16 multiply-adds,
// against nine) takes about a quarter less time than with the generic
// vectors' blocks side by side; three or four blocks at a time spill
// registers and lose. Each tone's sums still add sample by sample, as the
// formula does.
template <int Blocks, bool Magnitudes>
void correlate_wasm128(demod_store* store, const tone_table& table, int block_length,
                       int first_block) {
  constexpr int kVectors = 4 / Blocks;  // vectors of four tones per round
  const int row_length = store->by_phase_row_length;
  v128_t power[Blocks][4];
  for (int first = 0; first < 4; first += kVectors) {
    v128_t s[Blocks][kVectors];
    v128_t c[Blocks][kVectors];
    for (int j = 0; j < Blocks; ++j) {
      for (int g = 0; g < kVectors; ++g) s[j][g] = c[j][g] = wasm_f32x4_const_splat(0.0f);
    }
    for (int k = 0; k < kCorrelationBlocks; ++k) {
      // Sample k * B + p of block b's window is sample p of block b + k.
      // Pointers step rather than indices multiply: the engine takes the
      // code much as it stands.
      const float* x = store->by_phase + first_block + k;
      const float* sine = table.sine[k * block_length] + 4 * first;
      const float* cosine = table.cosine[k * block_length] + 4 * first;
      for (int p = 0; p < block_length; ++p) {
        v128_t sample[Blocks];
        for (int j = 0; j < Blocks; ++j) sample[j] = wasm_v128_load32_splat(x + j);
        for (int g = 0; g < kVectors; ++g) {
          const v128_t sine_tones = wasm_v128_load(sine + 4 * g);
          const v128_t cosine_tones = wasm_v128_load(cosine + 4 * g);
          for (int j = 0; j < Blocks; ++j) {
            s[j][g] = wasm_f32x4_add(s[j][g], wasm_f32x4_mul(sample[j], sine_tones));
            c[j][g] = wasm_f32x4_add(c[j][g], wasm_f32x4_mul(sample[j], cosine_tones));
          }
        }
        x += row_length;
        sine += 16;
        cosine += 16;
      }
    }
    for (int j = 0; j < Blocks; ++j) {
      for (int g = 0; g < kVectors; ++g) {
        power[j][first + g] = wasm_f32x4_add(wasm_f32x4_mul(s[j][g], s[j][g]),
                                             wasm_f32x4_mul(c[j][g], c[j][g]));
      }
    }
  }
  for (int j = 0; j < Blocks; ++j) {
    finish_block_wasm128<Magnitudes>(store, first_block + j, power[j]);
  }
}

// Pairs of blocks, and one alone at an odd end (a pair would read past the
// rows there); pairs of zero energy (digital silence) need no sums.
template <bool Magnitudes>
void correlate_all_wasm128(demod_store* store, const tone_table& table, int block_length) {
  const int n = store->block_count;
  int b = 0;
  for (; b + 2 <= n; b += 2) {
    if (store->energy[b] == 0.0f && store->energy[b + 1] == 0.0f) {
      const v128_t none[4] = {};
      finish_block_wasm128<Magnitudes>(store, b, none);
      finish_block_wasm128<Magnitudes>(store, b + 1, none);
    } else {
      correlate_wasm128<2, Magnitudes>(store, table, block_length, b);
    }
  }
  if (b < n) correlate_wasm128<1, Magnitudes>(store, table, block_length, b);
}
#endif

float correlate_baseline(demod_store* store, const tone_table& table, int block_length,
                         bool magnitudes) {
  demod_detail::regroup_by_phase(demod_detail::correl_variant::baseline, store, block_length);
#ifdef __wasm_simd128__
  if (magnitudes) {
    correlate_all_wasm128<true>(store, table, block_length);
  } else {
    correlate_all_wasm128<false>(store, table, block_length);
  }
  return mean_peak(store);
#else
  return correlate_either<4, 4>(store, table, block_length, magnitudes);
#endif
}

#ifdef DEMOD_X86_VARIANTS
// As many accumulators as the registers hold: 16 of 32 registers here, 8 of
// 16 with AVX2.
__attribute__((target("avx512f"))) float correlate_avx512(demod_store* store,
                                                          const tone_table& table,
                                                          int block_length, bool magnitudes) {
  demod_detail::regroup_by_phase(demod_detail::correl_variant::avx512, store, block_length);
  return correlate_either<16, 8>(store, table, block_length, magnitudes);
}

__attribute__((target("avx2"))) float correlate_avx2(demod_store* store, const tone_table& table,
                                                     int block_length, bool magnitudes) {
  demod_detail::regroup_by_phase(demod_detail::correl_variant::avx2, store, block_length);
  return correlate_either<8, 4>(store, table, block_length, magnitudes);
}
#endif

// The variant, or null when this build or this processor lacks it.
correlate_function correlate_variant(demod_detail::correl_variant variant) {
  switch (variant) {
#ifdef DEMOD_X86_VARIANTS
    case demod_detail::correl_variant::avx512:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx512f") ? correlate_avx512 : nullptr;
    case demod_detail::correl_variant::avx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") ? correlate_avx2 : nullptr;
#else
    case demod_detail::correl_variant::avx512:
    case demod_detail::correl_variant::avx2:
      return nullptr;
#endif
    case demod_detail::correl_variant::baseline:
      return correlate_baseline;
  }
  return nullptr;
}

// Chosen once, at the first call, by what the processor supports. (Not an
// ifunc: a resolver runs before sanitizer runtimes are ready.)
correlate_function best_correlate() {
  return correlate_variant(demod_detail::best_correl_variant());
}

float correl_with(correlate_function correlate, demod_store* store, float alpha,
                  int block_length, bool magnitudes) {
  tone_table scratch;
  const tone_table& table =
      demod_detail::tone_table_for(alpha, kCorrelationBlocks * block_length, scratch);
  return correlate(store, table, block_length, magnitudes);
}

}  // namespace

float correl(demod_store* store, float alpha, int block_length) {
  static const correlate_function correlate = best_correlate();
  return correl_with(correlate, store, alpha, block_length, true);
}

float correl_peaks(demod_store* store, float alpha, int block_length) {
  static const correlate_function correlate = best_correlate();
  return correl_with(correlate, store, alpha, block_length, false);
}

bool demod_detail::correl_variant_available(correl_variant variant) {
  return correlate_variant(variant) != nullptr;
}

demod_detail::correl_variant demod_detail::best_correl_variant() {
  for (auto variant : {correl_variant::avx512, correl_variant::avx2}) {
    if (correl_variant_available(variant)) return variant;
  }
  return correl_variant::baseline;
}

float demod_detail::correl_using(correl_variant variant, demod_store* store, float alpha,
                                 int block_length, bool magnitudes) {
  const correlate_function correlate = correlate_variant(variant);
  return correl_with(correlate != nullptr ? correlate : correlate_baseline, store, alpha,
                     block_length, magnitudes);
}
