// The microphone road's figures in a real page (`npm run bench:page` in
// web/, or `node bench/web_page_bench.mjs`), in headless Chromium with a
// file-fed microphone, the Receiver's page of the browser tests:
//  - CPU per second of audio while listening: the CPU time of all the
//    browser's processes (from /proc, so the audio service, the page's
//    main and audio threads and the capture Worker all count) over a
//    capture that hears noise until its 10-second time-out, less the same
//    span with the page open and idle; medians of `--runs` pairs;
//  - from "record" to "capturesuccess", and from the end of the frame (the
//    file starts when the microphone opens) to "capturesuccess", for
//    frames that end at several points of the 2-second periods.
// Needs build-web/dist (SIRKO_BUILD_WEB names another tree).
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';

import {
  distFolder, join, launchChromium, loadModule, openPage, scratchFolder, startServer, top,
  writeWav,
} from '../tests/browser/support.mjs';

const runsArgument = process.argv.indexOf('--runs');
const runs = runsArgument > 0 ? Number(process.argv[runsArgument + 1]) : 3;
const kRate = 48000;
const api = await loadModule();
const folder = scratchFolder();

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// CPU seconds of all this process's descendants: the browser's processes
// (and the idle page server).
const kTick = 100;  // clock ticks per second (USER_HZ)
function treeCpuSeconds(root = process.pid) {
  const parents = new Map();
  const cpu = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(entry), Number(fields[1]));
      cpu.set(Number(entry), (Number(fields[11]) + Number(fields[12])) / kTick);
    } catch {
      // the process ended meanwhile
    }
  }
  let total = 0;
  for (const [pid, seconds] of cpu) {
    for (let at = parents.get(pid) ?? 0; at > 1; at = parents.get(at) ?? 0) {
      if (at === root) { total += seconds; break; }
    }
  }
  return total;
}

const server = await startServer({ dist: distFolder, pages: path.join(top, 'tests/browser/pages') });
const pageUrl = new URL('pages/receiver.html', server.url).href;

async function withPage(wav, body) {
  const browser = await launchChromium(wav);
  try {
    const page = await openPage(browser, pageUrl);
    await page.waitForFunction(() => window.receiverReady);
    return await body(page);
  } finally {
    await browser.close();
  }
}

// White noise at a tenth of full scale: the decoder searches it on every
// attempt and finds nothing.
let seed = 1;
const noise = new Float32Array(10 * kRate).map(() => {
  seed = (seed * 1103515245 + 12345) >>> 0;
  return ((seed / 2 ** 32) * 2 - 1) * 0.17;
});
const noiseWav = writeWav(path.join(folder, 'noise.wav'), noise, kRate);

const listening = [];
const latencies = [];
try {
  for (let run = 0; run < runs; ++run) {
    listening.push(await withPage(noiseWav, async (page) => {
      await new Promise((resolve) => setTimeout(resolve, 1000));
      const idleStart = treeCpuSeconds();
      const idleWall = Date.now();
      await new Promise((resolve) => setTimeout(resolve, 10000));
      const idle = (treeCpuSeconds() - idleStart) / ((Date.now() - idleWall) / 1000);
      const busyStart = treeCpuSeconds();
      const busyWall = Date.now();
      const outcome = await page.evaluate(() =>
        new Receiver({ timeout: 10 }).record().catch((error) => error.name));
      if (outcome !== 'TimeoutError') throw new Error(`noise gave ${outcome}`);
      const busy = (treeCpuSeconds() - busyStart) / ((Date.now() - busyWall) / 1000);
      return { idle, busy };
    }));
  }

  // A frame that ends `end` seconds into the file, then silence.
  const frame = api.encode('0123456789abcdef0123', { sampleRate: kRate });
  for (const end of [2.2, 2.7, 3.2, 3.7]) {
    const lead = Math.round(end * kRate) - frame.length;
    const wav = writeWav(path.join(folder, `frame-${end}.wav`), join(lead, frame, 6 * kRate), kRate);
    for (let run = 0; run < runs; ++run) {
      latencies.push({ end, ...await withPage(wav, (page) => page.evaluate(async () => {
        const recordAt = performance.now();
        const receiver = new Receiver();
        let openedAt;
        const watch = setInterval(() => {
          if (openedAt === undefined && window.microphoneTaken() > 0) openedAt = performance.now();
        }, 1);
        await receiver.record();
        const doneAt = performance.now();
        clearInterval(watch);
        return { fromRecord: doneAt - recordAt, fromOpen: doneAt - openedAt };
      })) });
    }
  }
} finally {
  await server.stop();
}

const idle = median(listening.map((r) => r.idle));
const busy = median(listening.map((r) => r.busy));
console.log(`CPU of the browser while listening to noise: ${(busy * 1000).toFixed(0)} ms per second ` +
            `of audio; idle with the page open: ${(idle * 1000).toFixed(0)} ms; ` +
            `the capture's share: ${((busy - idle) * 1000).toFixed(0)} ms per second (medians of ${runs})`);
for (const end of [...new Set(latencies.map((l) => l.end))]) {
  const these = latencies.filter((l) => l.end === end);
  const fromRecord = median(these.map((l) => l.fromRecord));
  const afterFrame = median(these.map((l) => l.fromOpen)) - end * 1000;
  console.log(`frame ending ${end.toFixed(1)} s after the microphone opened: "record" to ` +
              `"capturesuccess" ${fromRecord.toFixed(0)} ms, frame end to "capturesuccess" ` +
              `${afterFrame.toFixed(0)} ms (medians of ${runs})`);
}
