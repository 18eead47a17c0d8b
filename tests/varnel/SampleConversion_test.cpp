#include <gtest/gtest.h>

#include <vector>

#include "varnel/SampleConversion.h"

namespace {

using varnel::SampleConversion;

TEST(SampleConversion, EverySignedSampleKeepsItsLevelAroundTheNewCentre) {
  for (int value = -128; value <= 127; ++value) {
    const auto byte = static_cast<unsigned char>(static_cast<signed char>(value));
    EXPECT_EQ(SampleConversion::signed_to_offset_binary(byte), value + 128) << value;
  }
}

TEST(SampleConversion, ConvertsABufferInOrder) {
  const std::vector<unsigned char> stream = {0x00, 0x01, 0xFF, 0x7F, 0x80};
  const std::vector<unsigned char> expected = {128, 129, 127, 255, 0};
  EXPECT_EQ(SampleConversion::signed_to_offset_binary(stream), expected);
  EXPECT_EQ(SampleConversion::signed_to_offset_binary(stream.data(), stream.size()), expected);
  EXPECT_TRUE(SampleConversion::signed_to_offset_binary(nullptr, 0).empty());
}

}  // namespace
