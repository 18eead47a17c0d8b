/*
 * Reads figures about this process from Linux and glibc: the thread count from the entries of
 * /proc/self/task, and heap use from mallinfo2.
 */
#include "process_figures.h"

#include <dirent.h>
#include <malloc.h>

#include <thread>

namespace test_process {

int thread_count() {
  int count = 0;
  if (DIR* const tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) {
      // Skips "." and "..", which leaves one entry per thread.
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(tasks);
  }
  return count;
}

bool wait_for_thread_count_at_most(int count, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (thread_count() > count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::size_t heap_bytes() {
  const struct mallinfo2 info = mallinfo2();
  // Adds the bytes in use in small blocks to the bytes in mapped blocks.
  return info.uordblks + info.hblkhd;
}

}  // namespace test_process
