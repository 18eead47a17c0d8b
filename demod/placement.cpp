// Decoding at a chosen placement: the table of branch scores, the Viterbi
// decoder over such a table, and the evidence a decode carries.
#include "placement.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "demod_internal.h"
#ifdef DEMOD_X86_VARIANTS
#include <immintrin.h>
#endif
#ifdef __SSE2__
#include <xmmintrin.h>
#endif

namespace {

constexpr int kTones = 16;
constexpr int kMemory = 2;  // K - 1

// Sixteen floats side by side: a row of the trellis (lane a belongs to the
// state whose newer digit is a), or the comb at sixteen starts. Every lane
// adds, multiplies and compares as a scalar would, so every width gives the
// same floats.
typedef float row16 __attribute__((vector_size(kTones * sizeof(float))));

// metric[b][a]: path metric of state (a, b) after a column.
struct alignas(sizeof(row16)) column_metrics {
  float row[kTones][kTones];
};

template <typename Vector>
__attribute__((always_inline)) inline Vector load_lanes(const float* values) {
  Vector lanes;
  std::memcpy(&lanes, values, sizeof lanes);
  return lanes;
}

// K = 3: state (a, b) holds the last input a and the one before it, b, and is
// numbered 16a + b. Input u from it gives the coded pair (b^a^u, b^u) and the
// state (u, a).
//
// ancnv keeps, for each state, the first strictly best candidate in the
// order it meets them (b = 0..15 for a given next state): the first b whose
// candidate equals the best value. So the forward pass keeps only the best
// values, 16 states side by side, and the trace back finds that b again from
// the stored metrics: the same survivors, from the same float sums.

// Rows of `score` permuted: permuted[c][u] = score[c ^ u]. Within a quad of
// lanes the low two bits of c permute them, the high two pick the quad.
__attribute__((always_inline)) inline void permute_rows(const float* score,
                                                        float (*permuted)[kTones]) {
  float low[4][kTones];
  for (int m = 0; m < 4; ++m) {
    for (int u = 0; u < kTones; ++u) low[m][u] = score[u ^ m];
  }
  for (int c = 0; c < kTones; ++c) {
    for (int q = 0; q < 4; ++q) {
      std::memcpy(&permuted[c][4 * q], &low[c % 4][4 * (q ^ (c / 4))], 4 * sizeof(float));
    }
  }
}

// Values side by side at each instruction set's width: 4 for SSE2 and
// WebAssembly SIMD, 8 for AVX2, 16 for AVX-512. GCC compares wider generic
// vectors than the target has lane by lane, so each variant uses its own.
typedef float float4 __attribute__((vector_size(4 * sizeof(float))));
typedef float float8 __attribute__((vector_size(8 * sizeof(float))));

// The forward pass of ancnv_table over columns 1 to columns - 1; metric[0]
// is set. Some columns' live states are known, which saves work and changes
// no value: a candidate from a state at -inf is -inf (NaN should a score be
// +inf), and neither beats the starting -1.
// - Columns 1 and 2: from the start at state 0, the states reached after
//   column 1 are (u, 0) alone, so only b = 0 holds predecessors.
// - The last kMemory columns (the zero tail): only input 0 is tried, so only
//   the states (0, a); the rest are -inf, as unreached.
constexpr int kHeadColumns = 2;

// Inlined into each instruction set's variant, with its Vector. The 16
// states (u, a) that share their older digit a are computed side by side,
// lane u, so that they land as row a of the new column as they are.
// first[c][u] holds the first symbol's score at c ^ u, second[b][u] the
// second's at b ^ u.
template <typename Vector, int Predecessors>
__attribute__((always_inline)) inline void column_pass(const float (*first)[kTones],
                                                       const float (*second)[kTones],
                                                       const column_metrics& from,
                                                       column_metrics& to) {
  constexpr int kWidth = sizeof(Vector) / sizeof(float);
  constexpr int kParts = kTones / kWidth;  // vectors per row
  // Only the best value into each state is kept, never which b gave it, and
  // the largest of finite sums is the same in any order: b is dealt round
  // kChains accumulators per part, four in all, so that a comparison does
  // not wait on the one before.
  constexpr int kChains = 4 / kParts;
  for (int a = 0; a < kTones; ++a) {
    Vector best[kChains][kParts];  // lane u: the best candidate into state (u, a)
#pragma GCC unroll 4
    for (int c = 0; c < kChains; ++c) {
#pragma GCC unroll 4
      for (int p = 0; p < kParts; ++p) best[c][p] = Vector{} - 1.0f;
    }
#pragma GCC unroll 16
    for (int b = 0; b < Predecessors; ++b) {
      const float reached = from.row[b][a];
#pragma GCC unroll 4
      for (int p = 0; p < kParts; ++p) {
        const Vector candidate = (reached + load_lanes<Vector>(first[b ^ a] + p * kWidth)) +
                                 load_lanes<Vector>(second[b] + p * kWidth);
        Vector& chain = best[b % kChains][p];
        chain = candidate > chain ? candidate : chain;
      }
    }
#pragma GCC unroll 4
    for (int p = 0; p < kParts; ++p) {
      Vector row = best[0][p];
#pragma GCC unroll 4
      for (int c = 1; c < kChains; ++c) row = best[c][p] > row ? best[c][p] : row;
      const Vector dead = Vector{} - INFINITY;
      row = row > -1.0f ? row : dead;
      std::memcpy(to.row[a] + p * kWidth, &row, sizeof row);
    }
  }
}

// A tail column from the best candidates into its states (0, a): those
// that beat the starting -1, and -inf everywhere else.
__attribute__((always_inline)) inline void write_tail(const float* best, column_metrics& to) {
  for (int a = 0; a < kTones; ++a) {
    std::fill(to.row[a], to.row[a] + kTones, -INFINITY);
    to.row[a][0] = best[a] > -1.0f ? best[a] : -INFINITY;
  }
}

// A tail column's states (0, a): a across the lanes. The candidate from
// (a, b) scores b ^ a, then b.
template <typename Vector>
__attribute__((always_inline)) inline void tail_pass(const float (*first)[kTones],
                                                     const float* second_score,
                                                     const column_metrics& from,
                                                     column_metrics& to) {
  constexpr int kWidth = sizeof(Vector) / sizeof(float);
  constexpr int kParts = kTones / kWidth;
  alignas(64) float best[kTones];  // [a]
#pragma GCC unroll 4
  for (int p = 0; p < kParts; ++p) {
    Vector lanes = Vector{} - 1.0f;
    for (int b = 0; b < kTones; ++b) {
      const Vector candidate = (load_lanes<Vector>(from.row[b] + p * kWidth) +
                                load_lanes<Vector>(first[b] + p * kWidth)) +
                               second_score[b];
      lanes = candidate > lanes ? candidate : lanes;
    }
    std::memcpy(best + p * kWidth, &lanes, sizeof lanes);
  }
  write_tail(best, to);
}

template <typename Vector>
__attribute__((always_inline)) inline void forward_pass(const float* scores, int columns,
                                                        column_metrics* metric) {
  alignas(64) float first[kTones][kTones];
  alignas(64) float second[kTones][kTones];
  for (int t = 1; t < columns; ++t) {
    permute_rows(scores + (2 * t - 2) * kTones, first);
    const column_metrics& from = metric[t - 1];
    column_metrics& to = metric[t];
    if (t >= columns - kMemory) {
      tail_pass<Vector>(first, scores + (2 * t - 1) * kTones, from, to);
      continue;
    }
    permute_rows(scores + (2 * t - 1) * kTones, second);
    if (t <= kHeadColumns) {
      column_pass<Vector, 1>(first, second, from, to);
    } else {
      column_pass<Vector, kTones>(first, second, from, to);
    }
  }
}

using forward_function = void (*)(const float*, int, column_metrics*);

void forward_baseline(const float* scores, int columns, column_metrics* metric) {
  forward_pass<float4>(scores, columns, metric);
}

#ifdef DEMOD_X86_VARIANTS
// With 32 registers of 16 lanes, the best candidates into all 16 rows of a
// column stay in registers while b runs over the predecessors, every index
// a constant once the loops are unrolled, and the permuted scores are made
// by permuting lanes instead of copying quads. Candidates and comparisons
// are column_pass's and tail_pass's: MAXPS gives its first operand where it
// is greater, else its second, exactly `candidate > best ? candidate :
// best`. (The zero-masked forms, over every lane, keep GCC 12 from warning
// about the unmasked ones' undefined start.)
template <int Predecessors>
__attribute__((target("avx512f"), always_inline)) inline void column_avx512(
    const __m512 (&first)[kTones], __m512 second_score, const column_metrics& from,
    column_metrics& to) {
  constexpr __mmask16 kAll = 0xFFFF;
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512 none = _mm512_set1_ps(-1.0f);
  __m512 best[kTones];  // [a], lane u: the best candidate into state (u, a)
#pragma GCC unroll 16
  for (int a = 0; a < kTones; ++a) best[a] = none;
#pragma GCC unroll 16
  for (int b = 0; b < Predecessors; ++b) {
    const __m512 second = _mm512_maskz_permutexvar_ps(
        kAll, _mm512_xor_si512(lanes, _mm512_set1_epi32(b)), second_score);
#pragma GCC unroll 16
    for (int a = 0; a < kTones; ++a) {
      const __m512 candidate =
          _mm512_add_ps(_mm512_add_ps(_mm512_set1_ps(from.row[b][a]), first[b ^ a]), second);
      best[a] = _mm512_maskz_max_ps(kAll, candidate, best[a]);
    }
  }
  const __m512 dead = _mm512_set1_ps(-INFINITY);
#pragma GCC unroll 16
  for (int a = 0; a < kTones; ++a) {
    _mm512_storeu_ps(to.row[a], _mm512_mask_blend_ps(_mm512_cmp_ps_mask(best[a], none, _CMP_GT_OQ),
                                                     dead, best[a]));
  }
}

__attribute__((target("avx512f"))) void forward_avx512(const float* scores, int columns,
                                                       column_metrics* metric) {
  constexpr __mmask16 kAll = 0xFFFF;
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m512 first[kTones];  // [c][u]: the first symbol's score at c ^ u
  for (int t = 1; t < columns; ++t) {
    const __m512 first_score = _mm512_loadu_ps(scores + (2 * t - 2) * kTones);
    const float* second_score = scores + (2 * t - 1) * kTones;
#pragma GCC unroll 16
    for (int c = 0; c < kTones; ++c) {
      first[c] = _mm512_maskz_permutexvar_ps(
          kAll, _mm512_xor_si512(lanes, _mm512_set1_epi32(c)), first_score);
    }
    const column_metrics& from = metric[t - 1];
    column_metrics& to = metric[t];
    if (t >= columns - kMemory) {
      // Lane a: the best candidate into (0, a).
      __m512 best = _mm512_set1_ps(-1.0f);
#pragma GCC unroll 16
      for (int b = 0; b < kTones; ++b) {
        const __m512 candidate = _mm512_add_ps(
            _mm512_add_ps(_mm512_loadu_ps(from.row[b]), first[b]), _mm512_set1_ps(second_score[b]));
        best = _mm512_maskz_max_ps(kAll, candidate, best);
      }
      alignas(64) float row[kTones];
      _mm512_store_ps(row, best);
      write_tail(row, to);
    } else if (t <= kHeadColumns) {
      column_avx512<1>(first, _mm512_loadu_ps(second_score), from, to);
    } else {
      column_avx512<kTones>(first, _mm512_loadu_ps(second_score), from, to);
    }
  }
}

__attribute__((target("avx2"))) void forward_avx2(const float* scores, int columns,
                                                  column_metrics* metric) {
  forward_pass<float8>(scores, columns, metric);
}
#endif

forward_function forward_variant(demod_detail::correl_variant variant) {
  return demod_detail::pick_variant<forward_function>(variant, DEMOD_X86_ONLY(forward_avx512),
                                                      DEMOD_X86_ONLY(forward_avx2),
                                                      forward_baseline);
}

// The comb at 16 starts side by side. Each lane computes what peigne does
// for its start, in the same order: the tooth's position as float product
// then float sum, truncated to its block, the two peaks weighted and added.
typedef int int16v __attribute__((vector_size(kTones * sizeof(int))));

// The peaks of blocks k, 0 outside the store, as demod_peak_at.
__attribute__((always_inline)) inline row16 peaks_at(const demod_store* store, int16v k) {
  row16 peaks;
  for (int lane = 0; lane < kTones; ++lane) peaks[lane] = demod_peak_at(store, k[lane]);
  return peaks;
}

__attribute__((always_inline)) inline void comb_lanes(const demod_store* store, const float* starts,
                                                      float spacing, int count, float* scores) {
  const row16 start = load_lanes<row16>(starts);
  row16 sum = row16{};
  for (int i = 0; i < count; ++i) {
    const row16 x = start + static_cast<float>(i) * spacing;
    const int16v k = __builtin_convertvector(x, int16v);
    const row16 below = __builtin_convertvector(k, row16);
    const row16 above = __builtin_convertvector(k + 1, row16);
    sum += (above - x) * peaks_at(store, k) + (x - below) * peaks_at(store, k + 1);
  }
  sum = sum / static_cast<float>(count);
  std::memcpy(scores, &sum, sizeof sum);
}

using comb_function = void (*)(const demod_store*, const float*, float, int, float*);

void comb_baseline(const demod_store* store, const float* starts, float spacing, int count,
                   float* scores) {
  comb_lanes(store, starts, spacing, count, scores);
}

#ifdef DEMOD_X86_VARIANTS
// As comb_lanes, the peaks gathered 16 at a time.
__attribute__((target("avx512f"))) void comb_avx512(const demod_store* store, const float* starts,
                                                    float spacing, int count, float* scores) {
  const __m512 start = _mm512_loadu_ps(starts);
  const __m512i zero = _mm512_setzero_si512();
  const __m512i capacity = _mm512_set1_epi32(store->block_capacity);
  const __m512i one = _mm512_set1_epi32(1);
  auto peaks_at = [&](__m512i blocks) __attribute__((target("avx512f"))) {
    const __mmask16 inside = _mm512_cmpge_epi32_mask(blocks, zero) &
                             _mm512_cmplt_epi32_mask(blocks, capacity);
    return _mm512_mask_i32gather_ps(_mm512_setzero_ps(), inside, blocks, store->peak, 4);
  };
  __m512 sum = _mm512_setzero_ps();
  for (int i = 0; i < count; ++i) {
    const __m512 x = _mm512_add_ps(start, _mm512_set1_ps(static_cast<float>(i) * spacing));
    // The zero-masked forms convert alike and keep GCC 12 from warning about
    // the unmasked ones' undefined start.
    const __m512i k = _mm512_maskz_cvttps_epi32(0xFFFF, x);
    const __m512i next = _mm512_add_epi32(k, one);
    const __m512 below = _mm512_maskz_cvtepi32_ps(0xFFFF, k);
    const __m512 above = _mm512_maskz_cvtepi32_ps(0xFFFF, next);
    sum = _mm512_add_ps(sum, _mm512_add_ps(_mm512_mul_ps(_mm512_sub_ps(above, x), peaks_at(k)),
                                           _mm512_mul_ps(_mm512_sub_ps(x, below), peaks_at(next))));
  }
  _mm512_storeu_ps(scores, _mm512_div_ps(sum, _mm512_set1_ps(static_cast<float>(count))));
}

// As comb_lanes, in two halves of 8 lanes, the peaks gathered.
__attribute__((target("avx2"))) void comb_avx2(const demod_store* store, const float* starts,
                                               float spacing, int count, float* scores) {
  const __m256i none = _mm256_set1_epi32(-1);
  const __m256i capacity = _mm256_set1_epi32(store->block_capacity);
  const __m256i one = _mm256_set1_epi32(1);
  auto peaks_at = [&](__m256i blocks) __attribute__((target("avx2"))) {
    const __m256i inside = _mm256_and_si256(_mm256_cmpgt_epi32(blocks, none),
                                            _mm256_cmpgt_epi32(capacity, blocks));
    return _mm256_mask_i32gather_ps(_mm256_setzero_ps(), store->peak, blocks,
                                    _mm256_castsi256_ps(inside), 4);
  };
  for (int half = 0; half < 2; ++half) {
    const __m256 start = _mm256_loadu_ps(starts + 8 * half);
    __m256 sum = _mm256_setzero_ps();
    for (int i = 0; i < count; ++i) {
      const __m256 x = _mm256_add_ps(start, _mm256_set1_ps(static_cast<float>(i) * spacing));
      const __m256i k = _mm256_cvttps_epi32(x);
      const __m256i next = _mm256_add_epi32(k, one);
      const __m256 below = _mm256_cvtepi32_ps(k);
      const __m256 above = _mm256_cvtepi32_ps(next);
      sum = _mm256_add_ps(sum, _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(above, x), peaks_at(k)),
                                             _mm256_mul_ps(_mm256_sub_ps(x, below), peaks_at(next))));
    }
    _mm256_storeu_ps(scores + 8 * half,
                     _mm256_div_ps(sum, _mm256_set1_ps(static_cast<float>(count))));
  }
}
#endif

comb_function comb_variant(demod_detail::correl_variant variant) {
  return demod_detail::pick_variant<comb_function>(variant, DEMOD_X86_ONLY(comb_avx512),
                                                   DEMOD_X86_ONLY(comb_avx2), comb_baseline);
}

void comb_using(comb_function comb, const demod_store* store, const float* starts, int n,
                float spacing, int count, float* scores) {
  for (int first = 0; first < n; first += kTones) {
    // A short last group repeats its last start in the lanes left over.
    alignas(sizeof(row16)) float group[kTones];
    alignas(sizeof(row16)) float group_scores[kTones];
    const int here = std::min(kTones, n - first);
    for (int lane = 0; lane < kTones; ++lane) group[lane] = starts[first + std::min(lane, here - 1)];
    comb(store, group, spacing, count, group_scores);
    std::copy(group_scores, group_scores + here, scores + first);
  }
}

unsigned char* decode_table(forward_function forward, const float* scores, int l, int g, int k) {
  if (k != 3 || l < 0 || g != 2 * (l + kMemory)) return nullptr;
  const int columns = l + kMemory + 1;

  // The driver's frames have 27 columns. Every column is written whole
  // before it is read.
  demod_detail::scratch<column_metrics, 32> metrics(static_cast<std::size_t>(columns));
  column_metrics* metric = metrics.data();

  // -inf where no candidate beat ancnv's starting value of -1, as it leaves
  // no survivor.
  for (auto& row : metric[0].row) {
    for (float& value : row) value = -INFINITY;
  }
  metric[0].row[0][0] = 0.0f;  // state 0 is the only starting state
  forward(scores, columns, metric);

  // Trace back from state 0 in the last column, as ancnv does.
  auto* decoded = new unsigned char[l + kMemory];
  int u = 0;  // the state (u, a) being traced
  int a = 0;
  int out = l + kMemory - 1;
  for (int t = columns - 1; t >= 1; --t) {
    decoded[out--] = static_cast<unsigned char>(u);
    if (t == 1) break;
    const float reached = metric[t].row[a][u];
    int survivor = -1;
    if (reached != -INFINITY) {
      const float* first_score = scores + (2 * t - 2) * kTones;
      const float* second_score = scores + (2 * t - 1) * kTones;
      for (int b = 0; b < kTones && survivor < 0; ++b) {
        if ((metric[t - 1].row[b][a] + first_score[a ^ b ^ u]) + second_score[b ^ u] == reached) {
          survivor = b;
        }
      }
    }
    if (survivor < 0) {
      delete[] decoded;
      return nullptr;
    }
    u = a;
    a = survivor;
  }
  return decoded;
}

}  // namespace

// vb_metric's cases decided once for all 16 tones.
void vb_metrics_at(const demod_store* store, float x, float* scores) {
  const int n = store->block_count;
  const int i = static_cast<int>(x);
  const int j = i + 1;
  if (j < 0) {
    std::fill(scores, scores + kTones, 0.0f);
  } else if (i < 0) {
    const float after = x - static_cast<float>(i);
    for (int tone = 0; tone < kTones; ++tone) scores[tone] = after * store->magnitude[tone][j];
  } else if (j < n) {
    const float before = static_cast<float>(j) - x;
    const float after = x - static_cast<float>(i);
    for (int tone = 0; tone < kTones; ++tone) {
      scores[tone] = before * store->magnitude[tone][i] + after * store->magnitude[tone][j];
    }
  } else if (i < n) {
    const float before = static_cast<float>(j) - x;
    for (int tone = 0; tone < kTones; ++tone) scores[tone] = before * store->magnitude[tone][i];
  } else {
    std::fill(scores, scores + kTones, 0.0f);
  }
}

float* vb_rows(const demod_store* store) {
  const int blocks = std::max(store->block_count, 1);
  auto* rows = new float[static_cast<std::size_t>(blocks) * kTones];
  int b = 0;
#ifdef __SSE2__
  // Four blocks of four tones at a time, transposed in registers.
  for (; b + 4 <= blocks; b += 4) {
    for (int tone = 0; tone < kTones; tone += 4) {
      __m128 first = _mm_loadu_ps(store->magnitude[tone] + b);
      __m128 second = _mm_loadu_ps(store->magnitude[tone + 1] + b);
      __m128 third = _mm_loadu_ps(store->magnitude[tone + 2] + b);
      __m128 fourth = _mm_loadu_ps(store->magnitude[tone + 3] + b);
      _MM_TRANSPOSE4_PS(first, second, third, fourth);
      _mm_storeu_ps(rows + b * kTones + tone, first);
      _mm_storeu_ps(rows + (b + 1) * kTones + tone, second);
      _mm_storeu_ps(rows + (b + 2) * kTones + tone, third);
      _mm_storeu_ps(rows + (b + 3) * kTones + tone, fourth);
    }
  }
#endif
  for (; b < blocks; ++b) {
    for (int tone = 0; tone < kTones; ++tone) rows[b * kTones + tone] = store->magnitude[tone][b];
  }
  return rows;
}

// vb_metrics_at's cases and floats, the 16 tones of a block side by side.
void vb_metrics_at_rows(const float* rows, int n, float x, float* scores) {
  const int i = static_cast<int>(x);
  const int j = i + 1;
  row16 result;
  if (j < 0) {
    result = row16{};
  } else if (i < 0) {
    result = (x - static_cast<float>(i)) * load_lanes<row16>(rows + j * kTones);
  } else if (j < n) {
    result = (static_cast<float>(j) - x) * load_lanes<row16>(rows + i * kTones) +
             (x - static_cast<float>(i)) * load_lanes<row16>(rows + j * kTones);
  } else if (i < n) {
    result = (static_cast<float>(j) - x) * load_lanes<row16>(rows + i * kTones);
  } else {
    result = row16{};
  }
  std::memcpy(scores, &result, sizeof result);
}

void vb_table_rows(const float* rows, int n, float start, float spacing, int count,
                   float* scores) {
  for (int j = 0; j < count; ++j) {
    vb_metrics_at_rows(rows, n, start + static_cast<float>(j) * spacing, scores + j * kTones);
  }
}

void vb_table(const demod_store* store, float start, float spacing, int count, float* scores) {
  for (int j = 0; j < count; ++j) {
    // As dents forms a position: float product, then float sum.
    vb_metrics_at(store, start + static_cast<float>(j) * spacing, scores + j * kTones);
  }
}

void peigne_at(const demod_store* store, const float* starts, int n, float spacing, int count,
               float* scores) {
  static const comb_function comb = comb_variant(demod_detail::best_correl_variant());
  comb_using(comb, store, starts, n, spacing, count, scores);
}

void demod_detail::peigne_at_using(correl_variant variant, const demod_store* store,
                                   const float* starts, int n, float spacing, int count,
                                   float* scores) {
  comb_using(comb_variant(variant), store, starts, n, spacing, count, scores);
}

unsigned char* ancnv_table(const float* scores, int l, int g, int k) {
  static const forward_function forward = forward_variant(demod_detail::best_correl_variant());
  return decode_table(forward, scores, l, g, k);
}

unsigned char* demod_detail::ancnv_table_using(correl_variant variant, const float* scores, int l,
                                               int g, int k) {
  return decode_table(forward_variant(variant), scores, l, g, k);
}

frame_evidence weigh_frame(const float* scores, const unsigned char* coded, int g) {
  const frame_evidence worst{0.0f, 1.0f, 0.0f};
  if (g <= 0) return worst;
  float largest = 0.0f;
  for (int i = 0; i < g * kTones; ++i) largest = std::max(largest, scores[i]);
  if (!(largest > 0.0f)) return worst;

  double coded_sum = 0.0;
  double coded_squares = 0.0;
  double other_sum = 0.0;
  double other_squares = 0.0;
  for (int j = 0; j < g; ++j) {
    const int tone = coded[j] & (kTones - 1);
    for (int t = 0; t < kTones; ++t) {
      const double score = scores[j * kTones + t];
      if (t == tone) {
        coded_sum += score;
        coded_squares += score * score;
      } else {
        other_sum += score;
        other_squares += score * score;
      }
    }
  }
  const double others = static_cast<double>(g) * (kTones - 1);
  const double other_mean = other_sum / others;
  const double other_deviation =
      std::sqrt(std::max(0.0, other_squares / others - other_mean * other_mean));
  const double coded_mean = coded_sum / g;
  const double coded_deviation =
      std::sqrt(std::max(0.0, coded_squares / g - coded_mean * coded_mean));

  frame_evidence evidence{};
  if (other_deviation > 0.0) {
    evidence.margin = static_cast<float>((coded_mean - other_mean) / other_deviation);
  } else {
    evidence.margin = coded_mean > other_mean ? FLT_MAX : 0.0f;
  }
  evidence.envelope = coded_mean > 0.0 ? static_cast<float>(coded_deviation / coded_mean) : 1.0f;

  // Each tone's floor: its median where it is not coded. A floor of nothing
  // (the tone coded everywhere) leaves that tone's scores at zero.
  const float least_floor = largest * 1e-6f;
  float floor[kTones];
  std::vector<float> uncoded;
  uncoded.reserve(g);
  for (int t = 0; t < kTones; ++t) {
    uncoded.clear();
    for (int j = 0; j < g; ++j) {
      if ((coded[j] & (kTones - 1)) != t) uncoded.push_back(scores[j * kTones + t]);
    }
    if (uncoded.empty()) {
      floor[t] = INFINITY;
      continue;
    }
    auto middle = uncoded.begin() + static_cast<std::ptrdiff_t>(uncoded.size() / 2);
    std::nth_element(uncoded.begin(), middle, uncoded.end());
    floor[t] = std::max(*middle, least_floor);
  }
  double coded_share = 0.0;
  double strongest_share = 0.0;
  for (int j = 0; j < g; ++j) {
    float strongest = 0.0f;
    for (int t = 0; t < kTones; ++t) {
      strongest = std::max(strongest, scores[j * kTones + t] / floor[t]);
    }
    const int tone = coded[j] & (kTones - 1);
    coded_share += std::max(0.0f, scores[j * kTones + tone] / floor[tone]);
    strongest_share += strongest;
  }
  evidence.contrast =
      strongest_share > 0.0 ? static_cast<float>(coded_share / strongest_share) : 0.0f;
  return evidence;
}
