/*
 * Reads the resident page count from /proc/self/statm and converts pages to KiB.
 */
#include "resident_memory.h"

#include <unistd.h>

#include <cstdio>

namespace sirko_page {

long resident_kib() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  long size = 0;
  long resident = 0;
  const bool read = std::fscanf(statm, "%ld %ld", &size, &resident) == 2;
  std::fclose(statm);
  // With 4096-byte pages, each page counts as 4 KiB.
  return read ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

}  // namespace sirko_page
