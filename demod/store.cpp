#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "demod.h"

namespace {

// Room in by_phase for the rows of any block count up to the capacity, at
// the longest block, rounded up to the widest correlation vector, plus the
// two blocks after the last that its window reaches.
constexpr int kLongestBlock = 32;
constexpr int kPhaseRowSlack = 16 + 2;

}  // namespace

demod_store* demod_store_new(const unsigned char* samples, int count) {
  if (count < 0 || (count > 0 && samples == nullptr)) return nullptr;
  // Enough blocks for the whole input at the 16-sample block, the shorter one.
  const int blocks = count / 16 + 1;
  const std::size_t by_phase =
      static_cast<std::size_t>(kLongestBlock) * (static_cast<std::size_t>(blocks) + kPhaseRowSlack);
  if (by_phase > static_cast<std::size_t>(INT32_MAX)) return nullptr;
  const std::size_t zeroed = static_cast<std::size_t>(blocks) * (1 + 16 + 1);
  const std::size_t floats = zeroed + static_cast<std::size_t>(count) + by_phase;
  // One allocation: the header, the per-block arrays (zero-filled), then the
  // sample arrays, which are written whole before anything reads them.
  void* memory = std::malloc(sizeof(demod_store) + floats * sizeof(float));
  if (memory == nullptr) return nullptr;
  auto* store = new (memory) demod_store{};
  float* cursor = reinterpret_cast<float*>(static_cast<char*>(memory) + sizeof(demod_store));
  std::fill(cursor, cursor + zeroed, 0.0f);
  store->energy = cursor;
  cursor += blocks;
  for (float*& row : store->magnitude) {
    row = cursor;
    cursor += blocks;
  }
  store->peak = cursor;
  cursor += blocks;
  store->samples = cursor;
  cursor += count;
  store->by_phase = cursor;
  store->by_phase_start = -1;
  store->sample_count = count;
  store->block_capacity = blocks;
  // Exact in any order: integers. A part of 2^24 bytes sums within 32 bits.
  constexpr int kPart = 1 << 24;
  int64_t sum = 0;
  for (int first = 0; first < count;) {
    const int length = std::min(count - first, kPart);
    uint32_t part = 0;
    for (int i = 0; i < length; ++i) part += samples[first + i];
    sum += part;
    first += length;
  }
  for (int i = 0; i < count; ++i) store->samples[i] = static_cast<float>(samples[i]);
  store->sample_mean = count > 0 ? static_cast<float>(static_cast<double>(sum) / count) : 0.0f;
  return store;
}

void demod_store_clear(demod_store* store) {
  // The per-block arrays lie one after another from energy, as allocated.
  const int blocks = store->block_capacity;
  std::fill(store->energy, store->energy + static_cast<std::size_t>(blocks) * (1 + 16 + 1), 0.0f);
  store->signal_start = 0;
  store->block_count = 0;
  store->by_phase_start = -1;
  store->by_phase_block_length = 0;
  store->by_phase_row_length = 0;
}

void demod_store_free(demod_store* store) {
  std::free(store);
}
