// Integrity check with one-bit repair, and the receiver's de-mixing.
#include <algorithm>

#include "demod.h"

uint16_t cacrc(const unsigned char* symbols, int count) {
  unsigned crc = 0xFFFF;
  for (int k = 0; k < count / 2; ++k) {
    const unsigned byte = ((symbols[2 * k] << 4) | symbols[2 * k + 1]) & 0xFF;
    crc = crc8005[((crc >> 8) ^ byte) & 0xFF] ^ ((crc << 8) & 0xFFFF);
  }
  return static_cast<uint16_t>(crc);
}

namespace {

constexpr unsigned char kRepairMasks[] = {8, 4, 2, 1};  // the order repairs are tried in
constexpr int kDriversCount = 24;                        // the driver's information symbols

// The CRC is linear in the message but for its start value, so flipping
// bits e changes it by the same amount whatever the message: crc(m ^ e) =
// crc(m) ^ crc(e) ^ crc(0). change[p][i]: that amount for bit
// kRepairMasks[i] of symbol p, in a frame of the driver's length.
struct single_bit_changes {
  single_bit_changes() {
    unsigned char symbols[kDriversCount] = {};
    const uint16_t start = cacrc(symbols, kDriversCount);
    for (int p = 0; p < kDriversCount; ++p) {
      for (int i = 0; i < 4; ++i) {
        symbols[p] ^= kRepairMasks[i];
        change[p][i] = static_cast<uint16_t>(cacrc(symbols, kDriversCount) ^ start);
        symbols[p] ^= kRepairMasks[i];
      }
    }
  }
  uint16_t change[kDriversCount][4];
};

}  // namespace

int ancrc(unsigned char* symbols, int count) {
  if (count < 4 || count % 2 != 0) return -1;
  const uint16_t crc = cacrc(symbols, count);
  if (crc == 0) return 0;
  // The first flip, in the search's order, whose change cancels the CRC is
  // the one the search below would find. Symbols are nibbles from the
  // decoder; a wider one (where the check's OR of two symbols overlaps)
  // takes the search.
  if (count == kDriversCount &&
      std::all_of(symbols, symbols + count, [](unsigned char symbol) { return symbol < 16; })) {
    static const single_bit_changes changes;
    for (int p = 0; p < count; ++p) {
      for (int i = 0; i < 4; ++i) {
        if (changes.change[p][i] == crc) {
          symbols[p] ^= kRepairMasks[i];
          return 1;
        }
      }
    }
    return -1;
  }
  for (int p = 0; p < count; ++p) {
    for (unsigned char mask : {8, 4, 2, 1}) {
      symbols[p] ^= mask;
      if (cacrc(symbols, count) == 0) return 1;
      symbols[p] ^= mask;
    }
  }
  return -1;
}

unsigned char* mixeur(const unsigned char* symbols, int count) {
  if (count < 0 || count % 2 != 0) return nullptr;
  auto* y = new unsigned char[count];
  for (int i = 0; i < count / 2; ++i) {
    y[i] = symbols[2 * i] ^ symbols[2 * i + 1];
    y[count - 1 - i] = (i == 0) ? symbols[0] : (symbols[2 * i] ^ symbols[2 * i - 1]);
  }
  return y;
}
