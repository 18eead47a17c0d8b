// Finds every frame in a recording of any length. The decoder reports only
// the strongest frame of what it is handed, so a recording is searched
// window by window, each no longer than what the running system hands it
// at once: the accumulator's window. The samples are offset binary
// (128 = silence), as every reader of the tool gives them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "varnel/AudioDecoder.h"

namespace sirko_tool {

// The accumulator's window: 10 s at 8000 samples per second.
constexpr std::size_t kMaxWindowSamples = 80000;

struct FoundFrame {
  RawMessage_t message;
  std::size_t start_sample;  // in the whole recording
};

struct RecordingScan {
  std::vector<FoundFrame> frames;  // each distinct frame once, by start
  std::string failure;             // the decoder's message, when no frame was found
};

// Decodes one window; throws varnel::InvalidFrame when it holds no frame.
using WindowDecoder =
    std::function<varnel::AudioDecoder::LocatedFrame(const std::vector<unsigned char>&)>;

RecordingScan scan_recording(const std::vector<unsigned char>& samples,
                             const WindowDecoder& decode = varnel::AudioDecoder::locate_frame);

}  // namespace sirko_tool
