#include "watchdog.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace sirko_page {

Watchdog::Watchdog() : thread_([this] { watch(); }) {}

Watchdog::~Watchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void Watchdog::arm(Clock::time_point deadline, std::string reason) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    deadline_ = deadline;
    reason_ = std::move(reason);
  }
  wake_.notify_one();
}

void Watchdog::watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (deadline_ == Clock::time_point::max()) {
      wake_.wait(lock);
      continue;
    }
    if (Clock::now() < deadline_) {
      wake_.wait_until(lock, deadline_);
      continue;
    }
    // The main thread is stuck: nothing it owns can be torn down, so the
    // process ends here, with what the page printed so far kept.
    std::fflush(stdout);
    std::fprintf(stderr, "sirko-page: %s; exit status 1\n", reason_.c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
}

}  // namespace sirko_page
