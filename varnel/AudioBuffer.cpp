#include "varnel/AudioBuffer.h"

namespace varnel {

AudioBuffer::AudioBuffer(int capacity)
    : window_(capacity > 0 ? static_cast<std::size_t>(capacity) : CaptureWindow::kDefaultCapacity) {
}

int AudioBuffer::recordCallback(const void* input, void* /*output*/, unsigned long frame_count,
                                const PaStreamCallbackTimeInfo* /*time_info*/,
                                PaStreamCallbackFlags /*status_flags*/) {
  if (input == nullptr) return paContinue;
  try {
    return window_.feed(static_cast<const unsigned char*>(input), frame_count) ? paAbort
                                                                               : paContinue;
  } catch (...) {
    // Nothing may unwind into the audio library's thread; a failure here is
    // one more period without a frame.
    return paContinue;
  }
}

void AudioBuffer::clear() { window_.clear(); }

std::size_t AudioBuffer::length() const { return window_.length(); }

bool AudioBuffer::empty() const { return window_.empty(); }

std::vector<unsigned char> AudioBuffer::samples() const { return window_.samples(); }

RawMessage_t AudioBuffer::raw_message() const { return window_.raw_message(); }

}  // namespace varnel
