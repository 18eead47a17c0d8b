/*
 * Keeps the process-wide count of detached capture runs behind one mutex, in a RunCount allocated
 * on first use and never freed. started and ended adjust the count, and ended wakes every waiter
 * when it reaches zero.
 */
#include "plugin/capture_runs.h"

#include <condition_variable>
#include <mutex>

namespace sirko_plugin {

namespace {

struct RunCount {
  std::mutex mutex;
  std::condition_variable none_left;
  int active = 0;
};

// Never destroyed: a detached run may end during the process's exit.
RunCount& runs() {
  static RunCount* const count = new RunCount;
  return *count;
}

}  // namespace

void CaptureRuns::started() {
  RunCount& count = runs();
  std::lock_guard<std::mutex> lock(count.mutex);
  ++count.active;
}

void CaptureRuns::ended() {
  RunCount& count = runs();
  std::lock_guard<std::mutex> lock(count.mutex);
  if (--count.active == 0) count.none_left.notify_all();
}

int CaptureRuns::active() {
  RunCount& count = runs();
  std::lock_guard<std::mutex> lock(count.mutex);
  return count.active;
}

bool CaptureRuns::waitUntilNone(std::chrono::milliseconds limit) {
  RunCount& count = runs();
  std::unique_lock<std::mutex> lock(count.mutex);
  // The predicate rechecks the count after any wake-up; false means runs were still active when
  // limit ran out.
  return count.none_left.wait_for(lock, limit, [&] { return count.active == 0; });
}

}  // namespace sirko_plugin
