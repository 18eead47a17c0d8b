import { readdirSync, readFileSync } from 'node:fs';

// Summaries the page benchmarks print, and what they read from /proc.
export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// Nearest rank.
export const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(p / 100 * sorted.length) - 1)];
};

// CPU seconds and resident bytes of all of `root`'s descendants (the
// browser's processes, the page server), from /proc.
const kTick = 100;  // clock ticks per second (USER_HZ)
const kPage = 4096;
export function descendantUsage(root = process.pid) {
  const parents = new Map();
  const usage = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(entry), Number(fields[1]));
      usage.set(Number(entry), { cpu: (Number(fields[11]) + Number(fields[12])) / kTick,
                                 rss: Number(fields[21]) * kPage });
    } catch {
      // the process ended meanwhile
    }
  }
  let cpu = 0;
  let rss = 0;
  for (const [pid, used] of usage) {
    for (let at = parents.get(pid) ?? 0; at > 1; at = parents.get(at) ?? 0) {
      if (at === root) { cpu += used.cpu; rss += used.rss; break; }
    }
  }
  return { cpu, rss };
}
