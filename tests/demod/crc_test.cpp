/*
 * Tests the CRC over 4-bit symbols and its repair. cacrc reads the symbols in pairs, first nibble
 * high. ancrc returns 0 for an intact frame and 1 after undoing a single flipped bit in place.
 * When no single flip helps, it returns -1 and leaves the symbols as received. searched_repair
 * restates ancrc as a brute-force search, so a randomised test can compare both verdicts and
 * symbols. mixeur must invert mix_nibbles.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

#include "demod/demod.h"
#include "demod/synth.h"
#include "frames.h"

namespace {

using Symbols = std::vector<unsigned char>;

TEST(Crc, TableHasTheStandardEntries) {
  EXPECT_EQ(crc8005[0], 0x0000);
  EXPECT_EQ(crc8005[1], 0x8005);
  EXPECT_EQ(crc8005[2], 0x800F);
  EXPECT_EQ(crc8005[255], 0x0202);
}

TEST(Crc, CheckValueOfTheNineDigits) {
  // "123456789" as nibble pairs: 3 then 1, 3 then 2, ...
  Symbols digits;
  for (unsigned char d = 1; d <= 9; ++d) {
    digits.push_back(3);
    digits.push_back(d);
  }
  // Eighteen symbols, nine byte pairs, against a fixed value, so any change to the table or the
  // nibble order shows here.
  EXPECT_EQ(cacrc(digits.data(), static_cast<int>(digits.size())), 0xAEE7);
}

TEST(Crc, OddCountCoversWholeBytesOnly) {
  const Symbols symbols = {3, 1, 3, 2, 7};
  // A trailing unpaired symbol adds nothing: five symbols give the CRC of the first four.
  EXPECT_EQ(cacrc(symbols.data(), 5), cacrc(symbols.data(), 4));
}

class Ancrc : public ::testing::Test {
 protected:
  Symbols frame_ = demod::information_symbols(test_frames::kMessage);
};

TEST_F(Ancrc, AcceptsAnIntactFrame) {
  // Twenty information symbols followed by four CRC nibbles, laid out like the valid frames built
  // below.
  ASSERT_EQ(frame_.size(), 24u);
  EXPECT_EQ(cacrc(frame_.data(), 24), 0);
  EXPECT_EQ(ancrc(frame_.data(), 24), 0);
}

TEST_F(Ancrc, RepairsEverySingleBitAndRestoresIt) {
  for (int p = 0; p < 24; ++p) {
    for (unsigned char bit : {1, 2, 4, 8}) {
      Symbols received = frame_;
      received[p] ^= bit;
      // Every one of the 96 single-bit errors (24 symbols times 4 bits) must be found and
      // corrected in place.
      ASSERT_EQ(ancrc(received.data(), 24), 1) << "symbol " << p << " bit " << int(bit);
      EXPECT_EQ(received, frame_) << "symbol " << p << " bit " << int(bit);
    }
  }
}

TEST_F(Ancrc, RejectsTwoFlippedBitsAndLeavesTheSymbolsAsReceived) {
  Symbols received = frame_;
  received[5] ^= 4;
  received[11] ^= 1;
  const Symbols as_received = received;
  // One flip cannot undo two, and the failed repair must leave no trial flip behind.
  EXPECT_EQ(ancrc(received.data(), 24), -1);
  EXPECT_EQ(received, as_received);
}

// ancrc as a plain search: each single-bit flip in turn, the first that
// makes the CRC 0 kept.
int searched_repair(Symbols& symbols) {
  const int count = static_cast<int>(symbols.size());
  if (cacrc(symbols.data(), count) == 0) return 0;
  for (int p = 0; p < count; ++p) {
    // Positions in order and, within each, the high bit first: ancrc must keep this same first hit
    // when several flips would zero the CRC.
    for (unsigned char mask : {8, 4, 2, 1}) {
      symbols[p] ^= mask;
      if (cacrc(symbols.data(), count) == 0) return 1;
      // Undoing the trial flip makes each attempt start from the received symbols, so -1 leaves
      // them unchanged.
      symbols[p] ^= mask;
    }
  }
  return -1;
}

// Random symbols (about one set in 700 one flip from a valid CRC), valid
// frames with one or two bits flipped, other lengths and symbols wider than
// a nibble: the same verdict and the same symbols left as the search.
TEST(AncrcRepair, SameVerdictAndSymbolsAsTheSearch) {
  std::mt19937 engine(3);
  int repaired = 0;
  for (int round = 0; round < 60000; ++round) {
    // Every tenth round uses 20, 22, 24 or 26 symbols instead of 24.
    const int count = round % 10 == 9 ? 20 + 2 * static_cast<int>(engine() % 4) : 24;
    Symbols symbols(static_cast<std::size_t>(count));
    for (unsigned char& symbol : symbols) symbol = static_cast<unsigned char>(engine() % 16);
    // Every seventh round sets bits above the low nibble in one symbol.
    if (round % 7 == 3) symbols[engine() % count] |= 0x30;
    if (round % 5 == 1 && count >= 20) {
      // A valid frame's information: 20 symbols and their CRC.
      symbols.resize(20);
      const uint16_t crc = cacrc(symbols.data(), 20);
      for (int shift : {12, 8, 4, 0}) {
        symbols.push_back(static_cast<unsigned char>((crc >> shift) & 15));
      }
      // Two flips may hit the same bit and cancel, which leaves an intact frame.
      const int flips = 1 + static_cast<int>(engine() % 2);
      for (int f = 0; f < flips; ++f) {
        symbols[engine() % 24] ^= static_cast<unsigned char>(1 << (engine() % 4));
      }
    }
    Symbols expected = symbols;
    const int verdict = searched_repair(expected);
    if (verdict == 1) ++repaired;
    ASSERT_EQ(ancrc(symbols.data(), static_cast<int>(symbols.size())), verdict) << round;
    ASSERT_EQ(symbols, expected) << round;
  }
  // Ensures the repair path ran often, not only rejections.
  EXPECT_GT(repaired, 1000);
}

TEST(AncrcCount, UnusableCountsAreRejected) {
  Symbols zeros(25, 0);
  for (int count : {0, 2, 3, 25}) EXPECT_EQ(ancrc(zeros.data(), count), -1) << count;
}

TEST(Mixeur, ZerosStayZeros) {
  const Symbols zeros(20, 0);
  std::unique_ptr<unsigned char[]> y(mixeur(zeros.data(), 20));
  ASSERT_TRUE(y);
  EXPECT_EQ(Symbols(y.get(), y.get() + 20), zeros);
}

TEST(Mixeur, UndoesTheTransmittersMixing) {
  std::array<unsigned char, 20> message{};
  for (int i = 0; i < 20; ++i) message[i] = static_cast<unsigned char>((i * 7 + 3) & 15);
  const std::array<unsigned char, 20> mixed = demod::mix_nibbles(message);
  // A message that mixing left unchanged would make the round trip prove nothing.
  EXPECT_NE(mixed, message);
  std::unique_ptr<unsigned char[]> y(mixeur(mixed.data(), 20));
  ASSERT_TRUE(y);
  EXPECT_EQ(Symbols(y.get(), y.get() + 20), Symbols(message.begin(), message.end()));
}

TEST(Mixeur, OddCountGivesNull) {
  const Symbols symbols(21, 1);
  // Symbols pair up, so an odd count yields no array.
  EXPECT_EQ(mixeur(symbols.data(), 21), nullptr);
}

}  // namespace
