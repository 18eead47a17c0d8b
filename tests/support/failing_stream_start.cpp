/*
 * Replaces PortAudio's Pa_OpenStream, Pa_CloseStream and Pa_StartStream for the whole program.
 * Each finds the library's own function with dlsym on first use and forwards to it. Opening and
 * closing keep a count of live streams, which open_streams reports. Starting uses up refusals
 * armed by a FailingStreamStarts: while any are left, it returns the armed error without calling
 * the library. The guard's constructor sets the error and count and zeroes the tally, and its
 * destructor drops any refusals not yet used.
 */
#include "failing_stream_start.h"

#include <dlfcn.h>

#include <atomic>

namespace {

// Set by the test's thread, read on the capture thread that starts the
// stream: atomics, so no lock is needed.
std::atomic<PaError> refusal{paNoError};
std::atomic<int> refusals_left{0};
std::atomic<int> refusals_made{0};
std::atomic<int> streams_open{0};

template <class Function>
Function next(const char* name) {
  // RTLD_NEXT skips this program and finds the next object that defines the name, which is
  // PortAudio itself. The address is cast to the entry's own signature.
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" PaError Pa_OpenStream(PaStream** stream, const PaStreamParameters* input,
                                 const PaStreamParameters* output, double sample_rate,
                                 unsigned long frames_per_buffer, PaStreamFlags flags,
                                 PaStreamCallback* callback, void* user_data) {
  using Open = PaError (*)(PaStream**, const PaStreamParameters*, const PaStreamParameters*,
                           double, unsigned long, PaStreamFlags, PaStreamCallback*, void*);
  static const auto open = next<Open>("Pa_OpenStream");
  const PaError error =
      open(stream, input, output, sample_rate, frames_per_buffer, flags, callback, user_data);
  // Only a successful open is counted, so a failed open leaves no stream to close.
  if (error == paNoError) ++streams_open;
  return error;
}

extern "C" PaError Pa_CloseStream(PaStream* stream) {
  static const auto close = next<PaError (*)(PaStream*)>("Pa_CloseStream");
  const PaError error = close(stream);
  // PortAudio forgets the stream even when closing it reports an error.
  if (stream != nullptr) --streams_open;
  return error;
}

extern "C" PaError Pa_StartStream(PaStream* stream) {
  static const auto start = next<PaError (*)(PaStream*)>("Pa_StartStream");
  // On failure the compare-exchange reloads `left` and tries again, so two threads starting at
  // once each take a separate refusal. With a count of 2, the first two starts return the error
  // and the third reaches PortAudio.
  int left = refusals_left.load();
  while (left > 0) {
    if (refusals_left.compare_exchange_weak(left, left - 1)) {
      ++refusals_made;
      return refusal.load();
    }
  }
  return start(stream);
}

namespace test_audio {

FailingStreamStarts::FailingStreamStarts(PaError error, int count) {
  refusal = error;
  refusals_made = 0;
  // The count is stored last, so a start that takes one of these refusals already sees this error
  // and a zeroed tally.
  refusals_left = count;
}

// Later starts go to PortAudio even if the guard used fewer refusals than it was given.
FailingStreamStarts::~FailingStreamStarts() { refusals_left = 0; }

int FailingStreamStarts::refused() const { return refusals_made.load(); }

int open_streams() { return streams_open.load(); }

}  // namespace test_audio
