// Rate-1/2 convolutional code over 4-bit symbols: soft-decision Viterbi
// decoder and the matching encoder.
#include <algorithm>
#include <cstring>
#include <vector>

#include "demod.h"
#include "demod_internal.h"

namespace {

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

__attribute__((always_inline)) inline metric_lanes select(state_lanes mask, metric_lanes yes,
                                                          metric_lanes no) {
  return reinterpret_cast<metric_lanes>((mask & reinterpret_cast<state_lanes>(yes)) |
                                        (~mask & reinterpret_cast<state_lanes>(no)));
}

// The decoder, compiled once per instruction set below.
__attribute__((always_inline)) inline unsigned char* decode_trellis(const demod_store* store,
                                                                    const float* positions,
                                                                    int l, int g, int k) {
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
  const auto entry = [groups](int state) { return (state % groups) * 16 + state / groups; };
  std::vector<int> survivor(static_cast<std::size_t>(columns) * states, -1);
  std::vector<float> metric(states, 0.0f);
  std::vector<float> next_metric(states);
  survivor[0] = 0;  // state 0 is the only starting state
  // Row c of these holds, for u = 0..15, the score of output c ^ (tapped u).
  alignas(64) float first_scores[16][16];
  alignas(64) float second_scores[16][16];
  state_lanes inputs;
  for (int u = 0; u < 16; ++u) inputs[u] = u;

  // Scores of inputs not tried: below any metric, so they never win.
  const metric_lanes never = metric_lanes{} - __builtin_inff();

  for (int t = 1; t < columns; ++t) {
    // In the last m columns only input 0: the zero tail.
    const state_lanes tried = t < columns - m ? inputs >= 0 : inputs == 0;
    const float* first_score = &score[(2 * t - 2) * 16];
    const float* second_score = &score[(2 * t - 1) * 16];
    for (int c = 0; c < 16; ++c) {
      for (int u = 0; u < 16; ++u) {
        first_scores[c][u] = first_score[c ^ (u & first_tap)];
        second_scores[c][u] = second_score[c ^ (u & second_tap)];
      }
    }
    const int* live = &survivor[static_cast<std::size_t>(t - 1) * states];
    int* chosen = &survivor[static_cast<std::size_t>(t) * states];
    for (int h = 0; h < groups; ++h) {
      // Predecessors in ascending order, as the trellis is walked: with
      // strict comparisons the first to reach a metric keeps it.
      metric_lanes best = metric_lanes{} - 1.0f;
      state_lanes from = state_lanes{} - 1;
      for (int low = 0; low < 16; ++low) {
        const int s = h * 16 + low;
        const int at = entry(s);
        if (live[at] == -1) continue;
        metric_lanes first;
        metric_lanes second;
        std::memcpy(&first, first_scores[first_output[s]], sizeof first);
        std::memcpy(&second, second_scores[second_output[s]], sizeof second);
        const metric_lanes candidate = select(tried, (metric[at] + first) + second, never);
        // candidate > best, read from the sign of best - candidate: with
        // finite metrics (or an untried -infinity) that difference is
        // negative exactly when the candidate is greater.
        const state_lanes better = reinterpret_cast<state_lanes>(best - candidate) >> 31;
        best = select(better, candidate, best);
        from = (better & s) | (~better & from);
      }
      std::memcpy(&next_metric[h * 16], &best, sizeof best);
      std::memcpy(&chosen[h * 16], &from, sizeof from);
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
  return decode_trellis(store, positions, l, g, k);
}

#ifdef DEMOD_X86_VARIANTS
__attribute__((target("avx512f"))) unsigned char* ancnv_avx512(const demod_store* store,
                                                               const float* positions, int l,
                                                               int g, int k) {
  return decode_trellis(store, positions, l, g, k);
}

__attribute__((target("avx2"))) unsigned char* ancnv_avx2(const demod_store* store,
                                                          const float* positions, int l, int g,
                                                          int k) {
  return decode_trellis(store, positions, l, g, k);
}
#endif

ancnv_function ancnv_variant(demod_detail::correl_variant variant) {
  if (!demod_detail::correl_variant_available(variant)) return ancnv_baseline;
  switch (variant) {
#ifdef DEMOD_X86_VARIANTS
    case demod_detail::correl_variant::avx512: return ancnv_avx512;
    case demod_detail::correl_variant::avx2: return ancnv_avx2;
#endif
    default: return ancnv_baseline;
  }
}

}  // namespace

unsigned char* ancnv(const demod_store* store, const float* positions, int l, int g, int k) {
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
