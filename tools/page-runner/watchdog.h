// Ends the process when the main thread stops answering. A script that never
// yields, or a plug-in call that never returns, blocks the event loop and
// with it the run's own time limit; this thread keeps a limit of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace sirko_page {

class Watchdog {
 public:
  using Clock = std::chrono::steady_clock;

  Watchdog();
  // Stops watching; the process goes on.
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // From `deadline` on, the process ends with status 1 after one line on
  // standard error that says `reason`. A later call replaces both.
  void arm(Clock::time_point deadline, std::string reason);

 private:
  void watch();

  // Guards the three fields below; held by the main thread to arm and by
  // the watching thread between its waits.
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  Clock::time_point deadline_ = Clock::time_point::max();
  std::string reason_;

  std::thread thread_;  // started last, after every field it reads
};

}  // namespace sirko_page
