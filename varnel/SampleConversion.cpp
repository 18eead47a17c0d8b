/*
 * Converts whole buffers between the microphone's signed bytes, floating-point audio and the
 * decoder's offset binary, applying the header's one-sample conversions to each sample in turn;
 * each buffer result is a new vector of the same length.
 */
#include "varnel/SampleConversion.h"

#include <cmath>

namespace varnel {

std::vector<unsigned char> SampleConversion::signed_to_offset_binary(const unsigned char* samples,
                                                                     std::size_t count) {
  std::vector<unsigned char> converted(count);
  for (std::size_t i = 0; i < count; ++i) converted[i] = signed_to_offset_binary(samples[i]);
  return converted;
}

std::vector<unsigned char> SampleConversion::signed_to_offset_binary(
    const std::vector<unsigned char>& samples) {
  return signed_to_offset_binary(samples.data(), samples.size());
}

unsigned char SampleConversion::float_to_offset_binary(float sample) {
  // Worked numbers: 0.5 scales to 64, stored as 192; 1.0 scales to 128, clamped to 127, stored as
  // 255; -1.0 stays -128, stored as 0.
  double scaled = static_cast<double>(sample) * 128.0;
  if (std::isnan(scaled)) scaled = 0;
  if (scaled < -128) scaled = -128;
  if (scaled > 127) scaled = 127;
  // After clamping, the rounded value lies in [-128, 127], so adding 128 always fits a byte.
  return static_cast<unsigned char>(std::lround(scaled) + 128);
}

std::vector<unsigned char> SampleConversion::float_to_offset_binary(const float* samples,
                                                                    std::size_t count) {
  std::vector<unsigned char> converted(count);
  for (std::size_t i = 0; i < count; ++i) converted[i] = float_to_offset_binary(samples[i]);
  return converted;
}

std::vector<unsigned char> SampleConversion::float_to_signed(const float* samples,
                                                             std::size_t count) {
  std::vector<unsigned char> converted(count);
  for (std::size_t i = 0; i < count; ++i) converted[i] = float_to_signed(samples[i]);
  return converted;
}

}  // namespace varnel
