// The analysed samples block by block: each block's sum of squares, which
// the energies add up, and the correlation's copy of the centred samples
// regrouped by phase (store->by_phase). Both read every sample of a block at
// the block length's stride, so where both are due they are made in one
// pass.
#include <algorithm>

#include "demod.h"
#include "demod_internal.h"

#ifdef DEMOD_X86_VARIANTS
#include <immintrin.h>
#endif

namespace {

constexpr int kCorrelationBlocks = 3;
// Blocks side by side in the widest correlation variant.
constexpr int kWidestLanes = 16;

// Entries per by_phase row for n blocks: every block a vector of the widest
// variant reaches, and the two after the last whose samples its window
// reads.
int phase_row_length(int n) {
  return (std::max(n, 0) + kWidestLanes - 1) / kWidestLanes * kWidestLanes +
         kCorrelationBlocks - 1;
}

bool by_phase_ready(const demod_store* store, int block_length) {
  return store->by_phase_start == store->signal_start &&
         store->by_phase_block_length == block_length &&
         store->by_phase_row_length >= phase_row_length(store->block_count);
}

// What one pass over the blocks makes.
struct block_pass {
  bool squares;  // add each block's sum of squares to the energies
  bool regroup;  // make by_phase
};

// Block k is the first, second or third block of windows k, k-1 and k-2;
// blocks are added in order, so each energy adds its three in order.
inline void add_to_windows(demod_store* store, int k, float sum) {
  const int n = store->block_count;
  for (int b = k; b >= k - 2; --b) {
    if (b >= 0 && b < n) store->energy[b] += sum;
  }
}

// Blocks from `first` on, one by one: the squares of blocks up to N + 1
// (block N + 2, which energie's formula also sums, is in none of the N
// windows), the rows to their end (0 past the input: only blocks at or
// past N, whose sums are never kept, reach them).
void finish_blocks(demod_store* store, int block_length, block_pass pass, int first) {
  const float* x = store->samples + store->signal_start;
  const float mean = store->sample_mean;
  const int available = store->sample_count - store->signal_start;
  if (pass.squares) {
    for (int k = first; k < store->block_count + 2; ++k) {
      float sum = 0.0f;
      for (int i = 0; i < block_length; ++i) {
        const float sample = x[k * block_length + i];
        sum += sample * sample;
      }
      add_to_windows(store, k, sum);
    }
  }
  if (pass.regroup) {
    const int row_length = store->by_phase_row_length;
    for (int block = first; block < row_length; ++block) {
      for (int p = 0; p < block_length; ++p) {
        const int i = block * block_length + p;
        store->by_phase[p * row_length + block] = i < available ? x[i] - mean : 0.0f;
      }
    }
  }
}

// Blocks wholly inside the input, several at a time: each sum keeps its own
// order, and the independent additions overlap instead of waiting on each
// other.
int blocks_baseline(demod_store* store, int block_length, block_pass pass, int whole_blocks) {
  constexpr int kTogether = 8;
  const float* x = store->samples + store->signal_start;
  const float mean = store->sample_mean;
  const int row_length = store->by_phase_row_length;
  int first = 0;
  for (; first + kTogether <= whole_blocks; first += kTogether) {
    float sums[kTogether] = {};
    for (int p = 0; p < block_length; ++p) {
      for (int j = 0; j < kTogether; ++j) {
        const float sample = x[(first + j) * block_length + p];
        sums[j] += sample * sample;
        if (pass.regroup) store->by_phase[p * row_length + first + j] = sample - mean;
      }
    }
    if (pass.squares) {
      for (int j = 0; j < kTogether; ++j) add_to_windows(store, first + j, sums[j]);
    }
  }
  return first;
}

#ifdef DEMOD_X86_VARIANTS
// 16 blocks side by side, sample p of each in one gather.
__attribute__((target("avx512f"))) int blocks_avx512(demod_store* store, int block_length,
                                                     block_pass pass, int whole_blocks) {
  const float* x = store->samples + store->signal_start;
  const __m512 mean = _mm512_set1_ps(store->sample_mean);
  const int row_length = store->by_phase_row_length;
  const __m512i offsets = _mm512_mullo_epi32(
      _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
      _mm512_set1_epi32(block_length));
  int first = 0;
  for (; first + 16 <= whole_blocks; first += 16) {
    __m512 sums = _mm512_setzero_ps();
    for (int p = 0; p < block_length; ++p) {
      const __m512 samples = _mm512_mask_i32gather_ps(_mm512_setzero_ps(), 0xFFFF, offsets,
                                                      x + first * block_length + p, 4);
      sums = _mm512_add_ps(sums, _mm512_mul_ps(samples, samples));
      if (pass.regroup) {
        _mm512_storeu_ps(store->by_phase + p * row_length + first, _mm512_sub_ps(samples, mean));
      }
    }
    if (pass.squares) {
      alignas(64) float lane_sums[16];
      _mm512_store_ps(lane_sums, sums);
      for (int j = 0; j < 16; ++j) add_to_windows(store, first + j, lane_sums[j]);
    }
  }
  return first;
}
#endif

using blocks_function = int (*)(demod_store*, int, block_pass, int);

blocks_function blocks_variant(demod_detail::correl_variant variant) {
  return demod_detail::pick_variant<blocks_function>(variant, DEMOD_X86_ONLY(blocks_avx512),
                                                     nullptr, blocks_baseline);
}

void run_pass(demod_detail::correl_variant variant, demod_store* store, int block_length,
              block_pass pass) {
  if (pass.regroup) {
    store->by_phase_row_length = phase_row_length(store->block_count);
  }
  const int available = store->sample_count - store->signal_start;
  // Blocks the fast pass may take: wholly inside the input, and needed.
  const int needed = pass.regroup ? store->by_phase_row_length : store->block_count + 2;
  const int whole_blocks = std::max(0, std::min(needed, available / block_length));
  const int done = blocks_variant(variant)(store, block_length, pass, whole_blocks);
  finish_blocks(store, block_length, pass, done);
  if (pass.regroup) {
    store->by_phase_start = store->signal_start;
    store->by_phase_block_length = block_length;
  }
}

}  // namespace

void demod_detail::add_block_squares(demod_store* store, int block_length,
                                     correl_variant variant) {
  run_pass(variant, store, block_length, {true, !by_phase_ready(store, block_length)});
}

void demod_detail::regroup_by_phase(correl_variant variant, demod_store* store,
                                    int block_length) {
  if (!by_phase_ready(store, block_length)) run_pass(variant, store, block_length, {false, true});
}
