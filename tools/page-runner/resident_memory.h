// This process's resident memory, for the runner's pages and for soak runs
// that watch their own.
#pragma once

namespace sirko_page {

// Resident memory in KiB, from /proc; -1 when it cannot be read.
long resident_kib();

}  // namespace sirko_page
