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

namespace {

constexpr int kTones = 16;

// Four values side by side: the width every target has (SSE2, WebAssembly
// SIMD); wider generic vectors are compared lane by lane.
typedef float float4 __attribute__((vector_size(4 * sizeof(float))));
typedef int32_t int4 __attribute__((vector_size(4 * sizeof(int32_t))));
constexpr int kQuads = kTones / 4;

// The 16 values of one digit: lane a of a row belongs to the state whose
// newer digit is a. Quads are copied in and out whole, which compilers turn
// into single vector loads and stores.
struct alignas(sizeof(float4)) row16 {
  float lane[kTones];
  float& operator[](int a) { return lane[a]; }
  float operator[](int a) const { return lane[a]; }
  float4 quad(int q) const {
    float4 values;
    std::memcpy(&values, lane + 4 * q, sizeof values);
    return values;
  }
  void set_quad(int q, float4 values) { std::memcpy(lane + 4 * q, &values, sizeof values); }
};

}  // namespace

void vb_table(const demod_store* store, float start, float spacing, int count, float* scores) {
  for (int j = 0; j < count; ++j) {
    // As dents forms a position: float product, then float sum.
    const float x = start + static_cast<float>(j) * spacing;
    for (int tone = 0; tone < kTones; ++tone) {
      scores[j * kTones + tone] = vb_metric(store, static_cast<unsigned char>(tone), x);
    }
  }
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
unsigned char* ancnv_table(const float* scores, int l, int g, int k) {
  constexpr int kMemory = 2;
  if (k != 3 || l < 0 || g != 2 * (l + kMemory)) return nullptr;
  const int columns = l + kMemory + 1;

  // metric[t][b][a]: path metric of state (a, b) after column t; -inf where
  // no candidate beat ancnv's starting value of -1, as it leaves no survivor.
  std::vector<std::array<row16, kTones>> metric(static_cast<std::size_t>(columns));
  for (row16& row : metric[0]) {
    for (int a = 0; a < kTones; ++a) row[a] = -INFINITY;
  }
  metric[0][0][0] = 0.0f;  // state 0 is the only starting state

  // Scores of the first coded symbol a ^ c, lane a, for each c: within a
  // quad the low two bits of c permute the lanes, the high two pick the quad.
  auto first_by = [scores](int t, std::array<row16, kTones>& rows) {
    const float* first_score = scores + (2 * t - 2) * kTones;
    row16 low[4];
    for (int m = 0; m < 4; ++m) {
      for (int a = 0; a < kTones; ++a) low[m][a] = first_score[a ^ m];
    }
    for (int c = 0; c < kTones; ++c) {
      for (int q = 0; q < kQuads; ++q) rows[c].set_quad(q, low[c % 4].quad(q ^ (c / 4)));
    }
  };
  std::array<row16, kTones> first;
  for (int t = 1; t < columns; ++t) {
    const int inputs = (t < columns - kMemory) ? kTones : 1;  // the zero tail
    const float* second_score = scores + (2 * t - 1) * kTones;
    first_by(t, first);
    const std::array<row16, kTones>& from = metric[t - 1];
    std::array<row16, kTones>& to = metric[t];
    for (int u = 0; u < kTones; ++u) {
      float4 best[kQuads];  // lane a: best candidate into state (u, a)
#pragma GCC unroll 4
      for (int q = 0; q < kQuads; ++q) best[q] = float4{} - 1.0f;
      for (int b = 0; b < kTones && u < inputs; ++b) {
        const float second = second_score[b ^ u];
#pragma GCC unroll 4
        for (int q = 0; q < kQuads; ++q) {
          const float4 candidate = (from[b].quad(q) + first[b ^ u].quad(q)) + second;
          best[q] = candidate > best[q] ? candidate : best[q];
        }
      }
      // State (u, a) is row a, lane u, of this column's metrics.
      for (int q = 0; q < kQuads; ++q) {
        const float4 dead = float4{} - INFINITY;
        best[q] = best[q] > -1.0f ? best[q] : dead;
        for (int lane = 0; lane < 4; ++lane) to[4 * q + lane][u] = best[q][lane];
      }
    }
  }

  // Trace back from state 0 in the last column, as ancnv does.
  auto* decoded = new unsigned char[l + kMemory];
  int u = 0;  // the state (u, a) being traced
  int a = 0;
  int out = l + kMemory - 1;
  for (int t = columns - 1; t >= 1; --t) {
    decoded[out--] = static_cast<unsigned char>(u);
    if (t == 1) break;
    const float reached = metric[t][a][u];
    int survivor = -1;
    if (reached != -INFINITY) {
      const float* first_score = scores + (2 * t - 2) * kTones;
      const float* second_score = scores + (2 * t - 1) * kTones;
      for (int b = 0; b < kTones && survivor < 0; ++b) {
        if ((metric[t - 1][b][a] + first_score[a ^ b ^ u]) + second_score[b ^ u] == reached) {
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
