#pragma once

#include <cstddef>
#include <vector>

#include "varnel/CaptureWindow.h"
#include "varnel/IAudioBuffer.h"
#include "varnel/RawMessage.h"

namespace varnel {

// The recorder's side of the capture window: each period PortAudio
// delivers goes to the window, and the stream ends once a frame decodes.
//
// Threads: recordCallback runs on the audio callback thread; clear on the
// capture thread while no stream runs; samples and raw_message on any thread
// at any time. The window's own lock guards what they share (see
// CaptureWindow); a reader never waits for a decode.
class AudioBuffer : public IAudioBuffer {
 public:
  // The window holds at most `capacity` samples (80000, 10 seconds, when
  // capacity <= 0); older samples are dropped before each attempt.
  explicit AudioBuffer(int capacity);

  int recordCallback(const void* input, void* output, unsigned long frame_count,
                     const PaStreamCallbackTimeInfo* time_info,
                     PaStreamCallbackFlags status_flags) override;
  void clear() override;
  std::size_t length() const override;
  bool empty() const override;

  // Copy of the decode window: the samples that decoded, after a success.
  std::vector<unsigned char> samples() const;
  // Copy of the last decoded frame's 10 bytes; empty until the first success.
  RawMessage_t raw_message() const;

 private:
  CaptureWindow window_;
};

}  // namespace varnel
