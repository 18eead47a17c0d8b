#pragma once

#include <cstddef>
#include <vector>

namespace varnel {

// The microphone stream delivers signed 8-bit samples (0 = silence); the
// demodulator reads offset binary (128 = silence). Flipping the top bit maps
// one onto the other without changing a sample's level.
class SampleConversion {
 public:
  static unsigned char signed_to_offset_binary(unsigned char sample) {
    return static_cast<unsigned char>(sample ^ 0x80u);
  }
  static std::vector<unsigned char> signed_to_offset_binary(const unsigned char* samples,
                                                            std::size_t count);
  static std::vector<unsigned char> signed_to_offset_binary(
      const std::vector<unsigned char>& samples);
};

}  // namespace varnel
