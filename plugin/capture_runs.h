#pragma once

#include <chrono>

namespace sirko_plugin {

// The capture threads of the whole process. They are detached, so nobody
// joins them; this count lets the audio library's end wait for the last run
// to let go of its stream, and lets tests see that no run is left.
//
// Guard: one process-wide mutex for the count, with a condition variable
// signalled as a run ends.
class CaptureRuns {
 public:
  static void started();
  // Called by the capture thread as the very last thing it does with the
  // run's objects.
  static void ended();
  static int active();
  // True when no run is left, waiting at most `limit` for the last.
  static bool waitUntilNone(std::chrono::milliseconds limit);
};

}  // namespace sirko_plugin
