/*
 * Checks varnel::SampleConversion's two conversions. One turns signed 8-bit samples into offset
 * binary, both one at a time and as buffers. The other turns float audio into offset-binary or
 * signed bytes. Every expected byte is built from one signed level, so both output formats are
 * checked against the same table.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "varnel/SampleConversion.h"

namespace {

using varnel::SampleConversion;

TEST(SampleConversion, EverySignedSampleKeepsItsLevelAroundTheNewCentre) {
  for (int value = -128; value <= 127; ++value) {
    // Casting through signed char gives the two's-complement byte, so -1 becomes 0xFF and is
    // expected to come out as 127.
    const auto byte = static_cast<unsigned char>(static_cast<signed char>(value));
    EXPECT_EQ(SampleConversion::signed_to_offset_binary(byte), value + 128) << value;
  }
}

TEST(SampleConversion, ConvertsABufferInOrder) {
  const std::vector<unsigned char> stream = {0x00, 0x01, 0xFF, 0x7F, 0x80};
  // Each byte is read as signed and then shifted by 128: 0xFF is -1 and gives 127, and 0x80 is
  // -128 and gives 0.
  const std::vector<unsigned char> expected = {128, 129, 127, 255, 0};
  EXPECT_EQ(SampleConversion::signed_to_offset_binary(stream), expected);
  EXPECT_EQ(SampleConversion::signed_to_offset_binary(stream.data(), stream.size()), expected);
  // A null pointer with a zero count gives an empty buffer rather than failing.
  EXPECT_TRUE(SampleConversion::signed_to_offset_binary(nullptr, 0).empty());
}

// The table implies 128 steps per unit, rounded to nearest and clamped to -128..127. So 0.5 gives
// 64, and 1.0 would give 128 but is held at 127. NaN gives 0.
TEST(SampleConversion, FloatAudioKeepsTheLevelRecorded) {
  const struct {
    float value;
    int sample;  // signed
  } cases[] = {
      {0.0f, 0},
      {0.5f, 64},
      {-0.5f, -64},
      {100.0f / 128, 100},
      {-100.0f / 128, -100},
      {0.3f / 128, 0},
      {0.6f / 128, 1},
      {-0.6f / 128, -1},  // rounded, not cut
      {-1.0f, -128},
      {1.0f, 127},
      {32767.0f / 32768, 127},
      {4.0f, 127},
      {-4.0f, -128},  // beyond full scale: clamped
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), 127},
      {-std::numeric_limits<float>::infinity(), -128},
  };
  std::vector<float> values;
  std::vector<unsigned char> offset_binary;
  std::vector<unsigned char> signed_bytes;
  for (const auto& c : cases) {
    values.push_back(c.value);
    // Offset binary is the signed level plus 128, so -64 is stored as 64.
    offset_binary.push_back(static_cast<unsigned char>(c.sample + 128));
    signed_bytes.push_back(static_cast<unsigned char>(static_cast<signed char>(c.sample)));
    EXPECT_EQ(SampleConversion::float_to_offset_binary(c.value), c.sample + 128) << c.value;
    EXPECT_EQ(SampleConversion::float_to_signed(c.value),
              static_cast<unsigned char>(static_cast<signed char>(c.sample)))
        << c.value;
  }
  // The buffer forms must give, in order, the same bytes as the per-sample calls above.
  EXPECT_EQ(SampleConversion::float_to_offset_binary(values.data(), values.size()), offset_binary);
  EXPECT_EQ(SampleConversion::float_to_signed(values.data(), values.size()), signed_bytes);
}

}  // namespace
