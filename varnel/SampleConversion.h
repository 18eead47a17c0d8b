#pragma once

#include <cstddef>
#include <vector>

namespace varnel {

// The microphone stream delivers signed 8-bit samples (0 = silence); the
// demodulator reads offset binary (128 = silence). Flipping the top bit maps
// one onto the other without changing a sample's level.
//
// Audio in floating point (full scale +-1) becomes either byte at the level
// recorded: nothing is normalised. Scaling by 128 keeps 8-bit audio exactly
// as it was and takes a 16-bit sample's high byte, rounded; the loudest
// positive samples (and any beyond full scale) are clamped, and NaN is
// silence.
class SampleConversion {
 public:
  static unsigned char signed_to_offset_binary(unsigned char sample) {
    return static_cast<unsigned char>(sample ^ 0x80u);
  }
  static std::vector<unsigned char> signed_to_offset_binary(const unsigned char* samples,
                                                            std::size_t count);
  static std::vector<unsigned char> signed_to_offset_binary(
      const std::vector<unsigned char>& samples);

  // As the decoder reads it.
  static unsigned char float_to_offset_binary(float sample);
  static std::vector<unsigned char> float_to_offset_binary(const float* samples, std::size_t count);
  // As the microphone stream delivers it, for the capture window.
  static unsigned char float_to_signed(float sample) {
    return signed_to_offset_binary(float_to_offset_binary(sample));
  }
  static std::vector<unsigned char> float_to_signed(const float* samples, std::size_t count);
};

}  // namespace varnel
