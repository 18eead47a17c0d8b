// A seam under the recorder: PortAudio's stream start, replaced for the
// whole test program (the program's own Pa_StartStream comes before the
// library's). While a FailingStreamStarts lives, the next `count` starts
// fail with `error` after the stream has opened, as when another program
// takes the device between the two; every other start is PortAudio's.
// Link the `failing_stream_start` library; use it on one thread at a time.
#pragma once

#include <portaudio.h>

namespace test_audio {

class FailingStreamStarts {
 public:
  FailingStreamStarts(PaError error, int count);
  ~FailingStreamStarts();
  FailingStreamStarts(const FailingStreamStarts&) = delete;
  FailingStreamStarts& operator=(const FailingStreamStarts&) = delete;

  // Starts refused so far.
  int refused() const;
};

// Streams this program has opened and not yet closed.
int open_streams();

}  // namespace test_audio
