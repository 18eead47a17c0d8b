// Frame synchronisation search: block energies and the searches for the
// frame's start and the transmitter's speed (the tone correlation itself is
// in correl.cpp).
#include <algorithm>
#include <cmath>

#include "demod.h"
#include "demod_internal.h"
#include "golden.h"

void energie(demod_store* store, int block_length) {
  demod_detail::add_block_squares(store, block_length);
  for (int b = 0; b < store->block_count; ++b) {
    store->energy[b] = static_cast<float>(std::sqrt(static_cast<double>(store->energy[b])));
  }
}

float famt(const demod_store* store, float start, float length) {
  const int n = store->block_count;
  // Linear weights: the tail of block i0, whole blocks, the head of block i1.
  const int i0 = static_cast<int>(start);
  float sum = ((start + 1.0f) - static_cast<float>(i0)) * demod_peak_at(store, i0);
  const float end = start + length;
  int i1 = static_cast<int>(end);
  if (i1 > n) i1 = n;
  for (int i = i0 + 1; i < i1; ++i) sum += demod_peak_at(store, i);
  if (i1 < n) sum += (end - static_cast<float>(i1)) * demod_peak_at(store, i1);
  return sum / length;
}

float doree_famt(const demod_store* store, float a, float b, float c, float tolerance,
                 float length) {
  return demod_detail::golden_maximum(a, b, c, tolerance,
                                      [&](float start) { return famt(store, start, length); });
}

namespace {

constexpr int kScanTogether = 8;

// famt at up to kScanTogether starts at once, for the scan: each sum keeps
// its own order, and the sums' additions overlap instead of waiting on each
// other.
void famt_together(const demod_store* store, const float* starts, int count, float length,
                   float* scores) {
  const int n = store->block_count;
  float sum[kScanTogether];
  float end[kScanTogether];
  int first[kScanTogether];
  int last[kScanTogether];
  int whole = n;  // whole blocks that every window has
  for (int k = 0; k < count; ++k) {
    first[k] = static_cast<int>(starts[k]);
    sum[k] = ((starts[k] + 1.0f) - static_cast<float>(first[k])) * demod_peak_at(store, first[k]);
    end[k] = starts[k] + length;
    last[k] = std::min(static_cast<int>(end[k]), n);
    whole = std::min(whole, last[k] - first[k] - 1);
  }
  for (int j = 1; j <= whole; ++j) {
    for (int k = 0; k < count; ++k) sum[k] += demod_peak_at(store, first[k] + j);
  }
  for (int k = 0; k < count; ++k) {
    for (int i = first[k] + std::max(whole, 0) + 1; i < last[k]; ++i) {
      sum[k] += demod_peak_at(store, i);
    }
    if (last[k] < n) {
      sum[k] += (end[k] - static_cast<float>(last[k])) * demod_peak_at(store, last[k]);
    }
    scores[k] = sum[k] / length;
  }
}

}  // namespace

float position(const demod_store* store, int n, float length, int /*block_length*/) {
  if (length >= static_cast<float>(n)) return 0.0f;
  const float span = static_cast<float>(n) - length;
  float step = length / 10.0f;
  if (span / step < 5.0f) step = span / 5.0f;

  float best_score = 0.0f;
  float best_start = 0.0f;
  float start = 0.0f;
  while (start < span) {
    float starts[kScanTogether];
    int count = 0;
    for (; count < kScanTogether && start < span; ++count, start += step) starts[count] = start;
    float scores[kScanTogether];
    famt_together(store, starts, count, length, scores);
    for (int k = 0; k < count; ++k) {
      if (scores[k] > best_score) {
        best_score = scores[k];
        best_start = starts[k];
      }
    }
  }
  float low = best_start - step;
  if (low < 0.0f) low = 0.0f;
  return doree_famt(store, low, best_start, best_start + step, 0.5f, length);
}

float demod_detail::doree_correl_using(correl_function correl_pass, demod_store* store, float a,
                                       float b, float c, float tolerance, int block_length) {
  return demod_detail::golden_maximum(
      a, b, c, tolerance, [&](float alpha) { return correl_pass(store, alpha, block_length); });
}

float doree_correl(demod_store* store, float a, float b, float c, float tolerance,
                   int block_length) {
  return demod_detail::doree_correl_using(correl, store, a, b, c, tolerance, block_length);
}
