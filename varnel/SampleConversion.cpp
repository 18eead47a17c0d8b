#include "varnel/SampleConversion.h"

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

}  // namespace varnel
