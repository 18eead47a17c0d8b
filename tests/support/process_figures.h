// Figures of this process that tests and soak runs watch: its threads and
// its memory.
#pragma once

#include <chrono>
#include <cstddef>

#include "resident_memory.h"

namespace test_process {

// Threads of this process, from /proc.
int thread_count();
// Waits until at most `count` threads are left; true when they are.
bool wait_for_thread_count_at_most(int count, std::chrono::milliseconds limit);

// Resident memory in KiB, from /proc; -1 when it cannot be read.
using sirko_page::resident_kib;
// Bytes the C heap has handed out and not had back (small and mapped
// blocks together); 0 where the allocator does not say (a sanitizer's).
std::size_t heap_bytes();

}  // namespace test_process
