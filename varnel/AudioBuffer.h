#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "varnel/IAudioBuffer.h"
#include "varnel/RawMessage.h"

namespace varnel {

// Accumulates the microphone's periods, decodes the kept samples after each
// one and ends the stream once a frame decodes.
//
// Threads: recordCallback runs on the audio callback thread; clear on the
// capture thread while no stream runs; samples and raw_message on any thread
// at any time. `mutex_` guards the queue, the window and the raw message
// whenever they change, and readers hold it while they copy. The decoder's
// input is touched by the callback thread only and needs no lock, so a
// reader never waits for a decode.
//
// The window keeps the samples exactly as the stream delivered them (signed
// bytes); each attempt hands the decoder a copy converted to the
// demodulator's offset binary.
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
  // Appends a period, decodes the kept samples; true when a frame decoded.
  bool attempt_decode(const unsigned char* input, unsigned long frame_count);

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<unsigned char> queue_;    // kept samples, oldest first
  std::vector<unsigned char> window_;  // the queue's samples as delivered, for one attempt
  std::vector<unsigned char> decoder_input_;  // the window in offset binary; callback thread only
  RawMessage_t raw_message_;
};

}  // namespace varnel
