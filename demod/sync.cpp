// Frame synchronisation search: block energies and the searches for the
// frame's start and the transmitter's speed (the tone correlation itself is
// in correl.cpp).
#include <cmath>

#include "demod.h"
#include "demod_internal.h"
#include "golden.h"

void energie(demod_store* store, int block_length) {
  const int n = store->block_count;
  const float* x = store->samples + store->signal_start;
  for (int k = 0; k <= n + 2; ++k) {
    const float* block = x + k * block_length;
    float sum = 0.0f;
    for (int i = 0; i < block_length; ++i) sum += block[i] * block[i];
    // Block k is the first, second or third block of windows k, k-1 and k-2.
    for (int b = k; b >= k - 2; --b) {
      if (b >= 0 && b < n) store->energy[b] += sum;
    }
  }
  for (int b = 0; b < n; ++b) {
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

float position(const demod_store* store, int n, float length, int /*block_length*/) {
  if (length >= static_cast<float>(n)) return 0.0f;
  const float span = static_cast<float>(n) - length;
  float step = length / 10.0f;
  if (span / step < 5.0f) step = span / 5.0f;

  float best_score = 0.0f;
  float best_start = 0.0f;
  for (float start = 0.0f; start < span; start += step) {
    const float score = famt(store, start, length);
    if (score > best_score) {
      best_score = score;
      best_start = start;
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
