// The buffers the decode benchmarks decode: one frame, at speed 1.013 and
// 12 dB SNR, ending a quarter of a second before the buffer does.
#pragma once

#include <vector>

#include "demod/synth.h"

namespace bench {

inline std::vector<unsigned char> buffer_with_frame(int samples) {
  const demod::MessageBytes message = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23};
  demod::SynthOptions options;
  options.speed = 1.013;
  options.snr_db = 12.0;
  options.lead_seconds = (samples - demod::frame_length_samples(options.speed)) / 8000.0 - 0.25;
  std::vector<unsigned char> buffer = demod::synthesize_frame(message, options);
  buffer.resize(samples, 0);
  return buffer;
}

}  // namespace bench
