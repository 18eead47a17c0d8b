#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "varnel/AudioDecoder.h"
#include "varnel/RawMessage.h"
#include "varnel/SecondChance.h"

namespace varnel {

// The live rules for finding a frame in a stream of recording periods, the
// same on every platform: each period is appended to the kept samples, the
// oldest beyond the capacity are dropped, and the kept samples are decoded.
// On a failure the oldest eighth of the period goes, since a frame can
// still begin in the newest seven eighths; on a success the ten bytes are
// kept and the window holds the samples they decoded from.
//
// The window keeps the samples exactly as the stream delivered them (signed
// bytes, 0 = silence); each attempt decodes a copy in the demodulator's
// offset binary.
//
// Threads: feed from one thread at a time; clear, samples, raw_message,
// length and empty from any thread at any time. `mutex_` guards the queue,
// the window and the raw message; it is held only while they change or are
// copied, never during a decode, whose input belongs to the feeding thread
// alone. So a reader never waits for a decode.
class CaptureWindow {
 public:
  // 10 seconds at 8000 samples per second: the demodulator's capacity.
  static constexpr std::size_t kDefaultCapacity = 80000;

  // The window holds at most `capacity` samples; std::invalid_argument for
  // none, or for no decoder.
  explicit CaptureWindow(std::size_t capacity = kDefaultCapacity,
                         WindowDecoder decode = SecondChance::locate_frame);

  // Appends a period of `count` signed samples and decodes the kept ones;
  // true when a frame decoded. An empty period changes nothing and gives
  // false. After a success the window stays as it is until clear; a period
  // fed then is appended and decoded again. Decoding failures stay inside;
  // anything else thrown (an allocation failure) leaves the window empty and
  // the kept samples as they were after the append. A null period with a
  // count is std::invalid_argument.
  bool feed(const unsigned char* period, std::size_t count);
  // Forgets the kept samples and the window; the raw message stays.
  void clear();

  // Copy of the window: empty while listening, the samples that decoded
  // after a success.
  std::vector<unsigned char> samples() const;
  // Copy of the last decoded frame's 10 bytes; empty until the first success.
  RawMessage_t raw_message() const;
  std::size_t length() const;
  bool empty() const;
  std::size_t capacity() const { return capacity_; }

 private:
  bool attempt(const unsigned char* period, std::size_t count);

  const std::size_t capacity_;
  const WindowDecoder decode_;
  mutable std::mutex mutex_;
  std::vector<unsigned char> queue_;          // kept samples, oldest first; never above capacity
  std::vector<unsigned char> window_;         // the queue's samples as delivered, for one attempt
  std::vector<unsigned char> decoder_input_;  // the window in offset binary; feeding thread only
  RawMessage_t raw_message_;
};

}  // namespace varnel
