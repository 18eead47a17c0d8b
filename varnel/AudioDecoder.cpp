/*
 * Runs the demodulator over one whole buffer of 8-bit samples and turns its answer into ten bytes
 * and a start sample, or InvalidFrame. decode_buffer and decode_file both end in locate_frame.
 * decode_file first reads the file into memory; a file that cannot be opened leaves the buffer
 * empty, so it too ends in InvalidFrame.
 */
#include "varnel/AudioDecoder.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include "demod/demod.h"

namespace varnel {

namespace {

constexpr int kBlockMode = 1;  // 32 samples per block

}  // namespace

AudioDecoder::LocatedFrame AudioDecoder::locate_frame(const std::vector<unsigned char>& samples) {
  if (samples.empty()) {
    throw InvalidFrame("AudioDecoder::decode_buffer : Unable to decode empty buffer");
  }
  // Ten zero bytes for the demodulator to write the message into through data().
  LocatedFrame frame{RawMessage_t(10, 0), 0};
  // The demodulator counts in int; a longer input is refused as undecodable.
  const int count = samples.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())
                        ? 0
                        : static_cast<int>(samples.size());
  demod_trace trace{};
  const int code = count > 0 ? demod_decode(samples.data(), count, frame.message.data(), kBlockMode,
                                            demod_default_kernels, &trace, nullptr)
                             : DEMOD_NO_CANDIDATE;
  if (code != DEMOD_OK) {
    throw InvalidFrame("AudioDecoder::decode_buffer : No decodable data in buffer");
  }
  const double start = demod_symbol_start(trace, trace.accepted_start);
  // A start at or before zero becomes sample 0; otherwise it is rounded to the nearest sample, so
  // 1234.6 gives 1235.
  frame.start_sample = start > 0.0 ? static_cast<std::size_t>(std::lround(start)) : 0;
  return frame;
}

RawMessage_t AudioDecoder::decode_buffer(const std::vector<unsigned char>& samples) {
  return locate_frame(samples).message;
}

RawMessage_t AudioDecoder::decode_file(const char* path) {
  std::vector<unsigned char> samples;
  std::ifstream file(path, std::ios::binary);
  if (file) {
    samples.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return decode_buffer(samples);
}

}  // namespace varnel
