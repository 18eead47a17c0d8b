// Rate-1/2 convolutional code over 4-bit symbols: soft-decision Viterbi
// decoder and the matching encoder.
#include <algorithm>
#include <cstring>
#include <vector>

#include "demod.h"
#include "demod_internal.h"
#include "placement.h"

#ifdef DEMOD_X86_VARIANTS
#include <immintrin.h>
#endif

namespace {

using demod_detail::select_lanes;

const int (*generators_for(int k))[2] {
  switch (k) {
    case 3: return g3;
    case 5: return g5;
    case 7: return g7;
    case 9: return g9;
    default: return nullptr;
  }
}

}  // namespace

int vb_adc_init(int k, int q, int* m, const int (**generators)[2], int* mask, int* shift,
                unsigned char** reg) {
  // 16-ary trellises of K = 7 and 9 would have 16^6 and 16^8 states.
  if (k != 3 && k != 5) return -1;
  switch (q) {
    case 2: *mask = 1; *shift = 1; break;
    case 4: *mask = 3; *shift = 2; break;
    case 8: *mask = 7; *shift = 3; break;
    case 16: *mask = 15; *shift = 4; break;
    default: return -1;
  }
  *m = k - 1;
  *generators = generators_for(k);
  *reg = new unsigned char[k]();
  return 0;
}

void vb_adc_netat(vb_branch* branch, int k, int m, const int (*generators)[2], int mask,
                  int shift, unsigned char* reg) {
  for (int i = 0; i < m; ++i) reg[i] = (branch->state >> (shift * i)) & mask;
  reg[m] = branch->input;
  unsigned char first = 0;
  unsigned char second = 0;
  for (int i = 0; i < k; ++i) {
    if (generators[i][0] == 1) first ^= reg[i];
    if (generators[i][1] == 1) second ^= reg[i];
  }
  branch->first_output = first;
  branch->second_output = second;
  int next = branch->input;
  for (int i = m - 1; i >= 1; --i) next = (next << shift) | reg[i];
  branch->next_state = next;
}

void vb_adc_symbol(vb_branch* branch, int m, int mask, int shift) {
  branch->input = static_cast<unsigned char>((branch->next_state >> (shift * (m - 1))) & mask);
}

float vb_metric(const demod_store* store, unsigned char tone, float x) {
  const int n = store->block_count;
  const float* magnitude = store->magnitude[tone & 15];
  const int i = static_cast<int>(x);
  const int j = i + 1;
  if (j < 0) return 0.0f;
  if (i < 0) return (x - static_cast<float>(i)) * magnitude[j];
  if (j < n) return (static_cast<float>(j) - x) * magnitude[i] + (x - static_cast<float>(i)) * magnitude[j];
  if (i < n) return (static_cast<float>(j) - x) * magnitude[i];
  return 0.0f;
}

namespace {

// The 16 branches into one group of states side by side: states
// u * 16^(m-1) + h for u = 0..15 share all digits but the newest, and so
// their predecessors, 16 h + low for low = 0..15.
typedef float metric_lanes __attribute__((vector_size(16 * sizeof(float))));
typedef int state_lanes __attribute__((vector_size(16 * sizeof(int))));

// Where candidate > best, best and from take the candidate's metric and
// state. The comparison reads the sign of best - candidate: metrics are
// finite or, for inputs not tried, -infinity, and never -0 (they start at
// +0, and a sum is -0 only when both terms are), so that difference is
// negative exactly when the candidate is greater.
__attribute__((always_inline)) inline void keep_greater(metric_lanes candidate,
                                                        state_lanes candidate_from,
                                                        metric_lanes& best, state_lanes& from) {
  const state_lanes better = reinterpret_cast<state_lanes>(best - candidate) >> 31;
  best = select_lanes(better, candidate, best);
  from = (better & candidate_from) | (~better & from);
}

constexpr int kRuns = 4;

// rows[c][u] = score[c ^ (u & tap)] for c and u from 0 to 15: each output's
// score seen from the 16 inputs of a group.
using xor_rows_function = void (*)(const float* score, int tap, float (*rows)[16]);

void xor_rows_baseline(const float* score, int tap, float (*rows)[16]) {
  for (int c = 0; c < 16; ++c) {
    for (int u = 0; u < 16; ++u) rows[c][u] = score[c ^ (u & tap)];
  }
}

// The decoder, compiled once per instruction set below.
__attribute__((always_inline)) inline unsigned char* decode_trellis(const demod_store* store,
                                                                    const float* positions,
                                                                    int l, int g, int k,
                                                                    xor_rows_function xor_rows) {
  const int m = k - 1;
  if (l < 0 || m < 1 || g != 2 * (l + m)) return nullptr;
  int code_memory;
  const int (*generators)[2];
  int mask;
  int shift;
  unsigned char* reg;
  if (vb_adc_init(k, 16, &code_memory, &generators, &mask, &shift, &reg) != 0) return nullptr;

  const int columns = l + m + 1;
  const int states = 1 << (shift * m);
  const int groups = states / 16;  // 16^(m-1)

  // A branch's score depends only on its tone and the coded symbol's
  // position: score each pair once instead of once per branch.
  std::vector<float> score(static_cast<std::size_t>(g) * 16);
  for (int j = 0; j < g; ++j) {
    for (int tone = 0; tone < 16; ++tone) {
      score[j * 16 + tone] = vb_metric(store, static_cast<unsigned char>(tone), positions[j + 2]);
    }
  }
  // Each state's branch with input 0. The code is linear: input u changes
  // an output by u where the newest register entry is tapped, and puts u in
  // the highest digit of the next state (whose other digits are s >> 4).
  std::vector<unsigned char> first_output(states);
  std::vector<unsigned char> second_output(states);
  for (int s = 0; s < states; ++s) {
    vb_branch branch{};
    branch.state = s;
    vb_adc_netat(&branch, k, m, generators, mask, shift, reg);
    first_output[s] = branch.first_output;
    second_output[s] = branch.second_output;
  }
  const int first_tap = generators[m][0] == 1 ? 15 : 0;
  const int second_tap = generators[m][1] == 1 ? 15 : 0;
  delete[] reg;

  // Metrics and survivors are kept by group: entry h * 16 + u is state
  // u * 16^(m-1) + h.
  const int newest_shift = shift * (m - 1);
  const auto entry = [groups, newest_shift](int state) {
    return (state & (groups - 1)) * 16 + (state >> newest_shift);
  };
  std::vector<int> survivor(static_cast<std::size_t>(columns) * states, -1);
  std::vector<float> metric(states, 0.0f);
  std::vector<float> next_metric(states);
  survivor[0] = 0;  // state 0 is the only starting state
  // Row c of these holds, for u = 0..15, the score of output c ^ (tapped u).
  alignas(64) float first_scores[16][16];
  alignas(64) float second_scores[16][16];

  for (int t = 1; t < columns; ++t) {
    const float* first_score = &score[(2 * t - 2) * 16];
    const float* second_score = &score[(2 * t - 1) * 16];
    xor_rows(first_score, first_tap, first_scores);
    xor_rows(second_score, second_tap, second_scores);
    // In the last m columns only input 0 (the zero tail): the others score
    // -infinity, below every metric, and never win.
    if (t >= columns - m) {
      for (int c = 0; c < 16; ++c) {
        for (int u = 1; u < 16; ++u) first_scores[c][u] = -__builtin_inff();
      }
    }
    const int* live = &survivor[static_cast<std::size_t>(t - 1) * states];
    int* chosen = &survivor[static_cast<std::size_t>(t) * states];
    for (int h = 0; h < groups; ++h) {
      // Predecessors 16 h + low in ascending order, as the trellis is
      // walked: with strict comparisons the first to reach a metric keeps
      // it. Four runs of four predecessors side by side, then the runs in
      // order, a later one winning only with a greater metric: the same
      // first, with a quarter of the waiting.
      metric_lanes best[kRuns];
      state_lanes from[kRuns];
      for (int run = 0; run < kRuns; ++run) {
        best[run] = metric_lanes{} - 1.0f;
        from[run] = state_lanes{} - 1;
      }
      for (int step = 0; step < 16 / kRuns; ++step) {
        for (int run = 0; run < kRuns; ++run) {
          const int s = h * 16 + run * (16 / kRuns) + step;
          const int at = entry(s);
          if (live[at] == -1) continue;
          metric_lanes first;
          metric_lanes second;
          std::memcpy(&first, first_scores[first_output[s]], sizeof first);
          std::memcpy(&second, second_scores[second_output[s]], sizeof second);
          const metric_lanes candidate = (metric[at] + first) + second;
          keep_greater(candidate, state_lanes{} + s, best[run], from[run]);
        }
      }
      for (int run = 1; run < kRuns; ++run) keep_greater(best[run], from[run], best[0], from[0]);
      std::memcpy(&next_metric[h * 16], &best[0], sizeof best[0]);
      std::memcpy(&chosen[h * 16], &from[0], sizeof from[0]);
    }
    metric.swap(next_metric);
  }

  // Trace back from state 0 in the last column, filling from the end.
  auto* decoded = new unsigned char[l + m];
  vb_branch branch{};
  int out = l + m - 1;
  for (int t = columns - 1; t >= 1; --t) {
    vb_adc_symbol(&branch, m, mask, shift);
    decoded[out--] = branch.input;
    if (t == 1) break;
    const int previous =
        survivor[static_cast<std::size_t>(t) * states + entry(branch.next_state)];
    if (previous < 0) {
      // No branch scored above the initial -1 into this state: there is no
      // path to trace.
      delete[] decoded;
      return nullptr;
    }
    branch.next_state = previous;
  }
  return decoded;
}

using ancnv_function = unsigned char* (*)(const demod_store*, const float*, int, int, int);

unsigned char* ancnv_baseline(const demod_store* store, const float* positions, int l, int g,
                              int k) {
  return decode_trellis(store, positions, l, g, k, xor_rows_baseline);
}

#ifdef DEMOD_X86_VARIANTS
// Each row one permutation of the scores.
__attribute__((target("avx512f"))) void xor_rows_avx512(const float* score, int tap,
                                                        float (*rows)[16]) {
  const __m512 scores = _mm512_loadu_ps(score);
  const __m512i tapped = _mm512_and_si512(
      _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
      _mm512_set1_epi32(tap));
  for (int c = 0; c < 16; ++c) {
    const __m512i from = _mm512_xor_si512(tapped, _mm512_set1_epi32(c));
    _mm512_storeu_ps(rows[c], _mm512_maskz_permutexvar_ps(0xFFFF, from, scores));
  }
}

__attribute__((target("avx512f"))) unsigned char* ancnv_avx512(const demod_store* store,
                                                               const float* positions, int l,
                                                               int g, int k) {
  return decode_trellis(store, positions, l, g, k, xor_rows_avx512);
}

__attribute__((target("avx2"))) unsigned char* ancnv_avx2(const demod_store* store,
                                                          const float* positions, int l, int g,
                                                          int k) {
  return decode_trellis(store, positions, l, g, k, xor_rows_baseline);
}
#endif

ancnv_function ancnv_variant(demod_detail::correl_variant variant) {
  return demod_detail::pick_variant<ancnv_function>(variant, DEMOD_X86_ONLY(ancnv_avx512),
                                                    DEMOD_X86_ONLY(ancnv_avx2), ancnv_baseline);
}

}  // namespace

unsigned char* ancnv(const demod_store* store, const float* positions, int l, int g, int k) {
  // The driver's code, K = 3: the decoder over a table of the same scores
  // keeps the same survivors (placement.cpp says why) and takes a fraction
  // of the time, keeping best values only.
  if (k == 3 && l >= 0 && g == 2 * (l + 2)) {
    // The driver's 52 symbols fit on the stack.
    demod_detail::scratch<float, 64 * 16> scores(static_cast<std::size_t>(g) * 16);
    for (int j = 0; j < g; ++j) vb_metrics_at(store, positions[j + 2], scores.data() + j * 16);
    return ancnv_table(scores.data(), l, g, k);
  }
  static const ancnv_function decode = ancnv_variant(demod_detail::best_correl_variant());
  return decode(store, positions, l, g, k);
}

unsigned char* demod_detail::ancnv_using(correl_variant variant, const demod_store* store,
                                         const float* positions, int l, int g, int k) {
  return ancnv_variant(variant)(store, positions, l, g, k);
}

unsigned char* c_conv(const unsigned char* symbols, int l, int k) {
  const int (*generators)[2] = generators_for(k);
  if (generators == nullptr || l < 0) return nullptr;
  const int m = k - 1;
  // m zeros, the information symbols, m zeros (the tail).
  std::vector<unsigned char> reg(l + 2 * m, 0);
  std::copy(symbols, symbols + l, reg.begin() + m);
  auto* coded = new unsigned char[2 * (l + m)];
  for (int j = 0; j < l + m; ++j) {
    unsigned char first = 0;
    unsigned char second = 0;
    for (int i = 0; i < k; ++i) {
      if (generators[i][0] == 1) first ^= reg[j + i];
      if (generators[i][1] == 1) second ^= reg[j + i];
    }
    coded[2 * j] = first;
    coded[2 * j + 1] = second;
  }
  return coded;
}
