// The recording the soak runs' microphones play for a success: one frame
// early in one 2-second recording period, so that the first period a
// stream delivers decodes.
#pragma once

#include <vector>

#include "demod/synth.h"

namespace soak {

const demod::MessageBytes kMessage = {0x5e, 0x71, 0x0a, 0x1a, 0xff, 0x00, 0x80, 0x7f, 0x42, 0x24};

inline std::vector<unsigned char> one_period_frame() {
  demod::SynthOptions options;
  options.lead_seconds = 0.3;
  std::vector<unsigned char> samples = demod::synthesize_frame(kMessage, options);
  samples.resize(16000, 0);
  return samples;
}

}  // namespace soak
