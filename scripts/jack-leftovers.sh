#!/usr/bin/env bash
# JACK keeps a registry of at most eight servers in /dev/shm and frees a
# dead server's slot only for a new server of the same name; the test
# microphones name every server anew, so servers that died without
# unregistering (killed by a time-out, say) fill it for good. With no JACK
# server running on this machine, nothing in JACK's shared memory is in use:
# clear it so the recording tests start as on a fresh machine.
set -uo pipefail
if pgrep -x jackd >/dev/null 2>&1 || pgrep -x jackdbus >/dev/null 2>&1; then
  exit 0
fi
rm -rf /dev/shm/jack-shm-registry /dev/shm/jack-[0-9]* /dev/shm/jack_db-* \
       /dev/shm/jack_sem.* /dev/shm/jack_sirko-test-* 2>/dev/null
exit 0
