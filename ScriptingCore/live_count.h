#pragma once

#include <atomic>

namespace FB {

// How many objects of one kind are alive, for diagnostics. A member of each
// such object rather than code in its constructor, so that the count stays
// right however a construction ends.
template <class Kind>
class LiveCount {
 public:
  LiveCount() noexcept { ++count_; }
  LiveCount(const LiveCount&) noexcept { ++count_; }
  LiveCount& operator=(const LiveCount&) noexcept { return *this; }
  ~LiveCount() { --count_; }

  static int live() noexcept { return count_.load(); }

 private:
  static inline std::atomic<int> count_{0};
};

}  // namespace FB
