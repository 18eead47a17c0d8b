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
#include "varnel/Resampler.h"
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
  // scan's `threads` for as many as the machine runs at once.
  static constexpr unsigned kEveryCore = 0;

  // Samples in offset binary (128 = silence), 8000 per second. Each window
  // goes to `decode`, whose InvalidFrame means a window without a frame.
  // With more than one thread, windows are decoded ahead on the others, so
  // `decode` is called from several threads at once and must be reentrant
  // (locate_frame is); the frames found are the same with any number. The
  // WebAssembly build always scans on the calling thread.
  static RecordingScan scan(const std::vector<unsigned char>& samples,
                            const WindowDecoder& decode = SecondChance::locate_frame,
                            unsigned threads = 1);
  // Mono audio at any rate Resampler takes (full scale +-1): resampled to
  // 8000 per second, made offset binary at the level recorded and scanned.
  // Throws ResampleError for a rate out of range. A NaN or infinite sample
  // silences the filter's length around it.
  static RecordingScan scan_audio(const float* samples, std::size_t count, double sample_rate);
};

// scan_audio for a recording handed over in pieces: each piece is resampled
// and made offset binary at once, so that only the recording at 8000 per
// second is ever held, never the whole of it at its own rate.
class AudioScanner {
 public:
  // Throws ResampleError for a rate out of range.
  explicit AudioScanner(double sample_rate);
  void push(const float* samples, std::size_t count);
  // Scans what was pushed; call once.
  RecordingScan finish();

 private:
  void keep_resampled();

  Resampler resampler_;
  std::vector<float> resampled_;         // the last piece at 8000 per second
  std::vector<unsigned char> samples_;  // all of it so far, offset binary
};

}  // namespace varnel
