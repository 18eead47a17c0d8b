// Pieces of the demodulator shared between its files, not part of its API.
#pragma once

#include <cstddef>
#include <vector>

#include "demod.h"

// The instruction-set variants of the correlation pass and its tables. Every
// variant gives the same floats; x86-64 builds have all three (the processor
// permitting), other builds, or SIRKO_DEMOD_PORTABLE, the baseline only.
#if defined(__x86_64__) && !defined(SIRKO_DEMOD_PORTABLE)
#define DEMOD_X86_VARIANTS 1
#define DEMOD_X86_ONLY(function) function
#else
#define DEMOD_X86_ONLY(function) nullptr
#endif

namespace demod_detail {

// Scratch of `count` T for one decode: on the stack up to N, which the
// driver's frames never pass, so that a decode in an audio callback does not
// allocate; on the heap beyond. Left uninitialised on the stack.
template <typename T, std::size_t N>
class scratch {
 public:
  explicit scratch(std::size_t count) {
    if (count > N) heap_.resize(count);
  }
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
  T* data() { return heap_.empty() ? stack_ : heap_.data(); }

 private:
  T stack_[N];
  std::vector<T> heap_;
};

enum class correl_variant { avx512, avx2, baseline };
bool correl_variant_available(correl_variant variant);
// The best variant this processor runs.
correl_variant best_correl_variant();

// A pass's function for `variant`, given each variant's (null where this
// build lacks it, as DEMOD_X86_ONLY gives): the baseline's when the build or
// the processor lacks the one asked for.
template <typename Function>
Function pick_variant(correl_variant variant, Function avx512, Function avx2, Function baseline) {
  if (!correl_variant_available(variant)) return baseline;
  Function chosen = nullptr;
  switch (variant) {
    case correl_variant::avx512: chosen = avx512; break;
    case correl_variant::avx2: chosen = avx2; break;
    case correl_variant::baseline: break;
  }
  return chosen != nullptr ? chosen : baseline;
}

// Lane by lane, `yes` where mask is all ones and `no` where it is 0 (masks
// and values of the same width, as GCC's vector extensions give them).
template <typename Value, typename Mask>
__attribute__((always_inline)) inline Value select_lanes(Mask mask, Value yes, Value no) {
  return reinterpret_cast<Value>((mask & reinterpret_cast<Mask>(yes)) |
                                 (~mask & reinterpret_cast<Mask>(no)));
}

using correl_function = float (*)(demod_store*, float, int);

// doree_correl over a chosen correlation pass.
float doree_correl_using(correl_function correl_pass, demod_store* store, float a, float b,
                         float c, float tolerance, int block_length);

// The speed factors of the sweep: from 1 - 0.042 upward in steps of
// 2 * 0.042 / 10, accumulated in float, while alpha <= 1 + 0.042.
struct speed_list {
  float alpha[16];
  int count;
};
const speed_list& sweep_speeds();

// Sine and cosine of every tone over one correlation window: row n holds the
// 16 tones side by side.
constexpr int kMaxCorrelationLength = 3 * 32;
struct tone_table {
  alignas(64) float sine[kMaxCorrelationLength][16];
  alignas(64) float cosine[kMaxCorrelationLength][16];
};
// Fills rows 0 to length - 1 for speed factor alpha.
void build_tone_table(float alpha, int length, tone_table& table);
void build_tone_table_using(correl_variant variant, float alpha, int length, tone_table& table);
// The table for alpha: one made once per process for the speeds every decode
// uses (1 and the sweep's), otherwise built into `scratch`.
const tone_table& tone_table_for(float alpha, int length, tone_table& scratch);

// correl, or with `magnitudes` false correl_peaks, through one variant (the
// baseline when it is not available).
float correl_using(correl_variant variant, demod_store* store, float alpha, int block_length,
                   bool magnitudes = true);

// Adds each block's sum of squares to the energies of the windows it
// belongs to (energie before its roots), and makes by_phase on the way when
// it is not there yet.
void add_block_squares(demod_store* store, int block_length,
                       correl_variant variant = best_correl_variant());
// Makes by_phase for the store's window unless it is there already.
void regroup_by_phase(correl_variant variant, demod_store* store, int block_length);

// ancnv through one variant (the baseline when it is not available).
unsigned char* ancnv_using(correl_variant variant, const demod_store* store,
                           const float* positions, int l, int g, int k);

// peigne_at through one variant (the baseline when it is not available).
void peigne_at_using(correl_variant variant, const demod_store* store, const float* starts, int n,
                     float spacing, int count, float* scores);

// ancnv_table through one variant (the baseline when it is not available).
unsigned char* ancnv_table_using(correl_variant variant, const float* scores, int l, int g,
                                 int k);

}  // namespace demod_detail
