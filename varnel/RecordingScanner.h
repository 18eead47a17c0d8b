// Finds every frame in a recording of any length. The decoder reports only
// the strongest frame of what it is handed, so a recording is searched
// window by window, each no longer than what the running system hands it
// at once: the capture window's capacity.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "varnel/AudioDecoder.h"
#include "varnel/RawMessage.h"
#include "varnel/SecondChance.h"

namespace varnel {

struct FoundFrame {
  RawMessage_t message;
  std::size_t start_sample;  // in the whole recording, at 8000 per second

  // When the frame starts, to the millisecond (rounded half up): the time
  // every front end reports.
  std::size_t at_milliseconds() const;
};

struct RecordingScan {
  std::vector<FoundFrame> frames;  // each distinct frame once, by start
  std::string failure;             // the decoder's message, when no frame was found
};

class RecordingScanner {
 public:
  // Samples in offset binary (128 = silence), 8000 per second. Each window
  // goes to `decode`, whose InvalidFrame means a window without a frame.
  static RecordingScan scan(const std::vector<unsigned char>& samples,
                            const WindowDecoder& decode = SecondChance::locate_frame);
  // Mono audio at any rate Resampler takes (full scale +-1): resampled to
  // 8000 per second, made offset binary at the level recorded and scanned.
  // Throws ResampleError for a rate out of range. A NaN or infinite sample
  // silences the filter's length around it.
  static RecordingScan scan_audio(const float* samples, std::size_t count, double sample_rate);
};

}  // namespace varnel
