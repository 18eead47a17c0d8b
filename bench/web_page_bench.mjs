// The microphone road's figures in a real page (`npm run bench:page` in
// web/, or `node bench/web_page_bench.mjs`), in headless Chromium with a
// file-fed microphone, the Receiver's page of the browser tests:
//  - CPU per second of audio: the CPU time of all the browser's processes
//    (from /proc, so the audio service, the page's main and audio threads
//    and the capture Worker all count) over 10 s with the page idle, with
//    a bare listening page (getUserMedia, an AudioContext and a worklet
//    that discards), over a Receiver's capture that hears noise until its
//    10-second time-out, over its next capture, and over 10 s of its
//    listen(); medians of `--runs`;
//  - from the end of the frame (the file starts when the microphone opens)
//    to "capturesuccess", for frames that end at 16 points across a
//    2-second period: each offset, the median and the 95th percentile.
// Needs build-web/dist (SIRKO_BUILD_WEB names another tree). To compare
// builds in one run, taking turns: --dist NAME=FOLDER, once per build.
import path from 'node:path';

import {
  distFolder, join, launchChromium, loadModule, openPage, scratchFolder, startServer, top,
  writeWav,
} from '../tests/browser/support.mjs';
import { descendantUsage, median, percentile } from './stats.mjs';

const argument = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const runs = Number(argument('--runs', 3));
const latencyRuns = Number(argument('--latency-runs', 1));
const dists = process.argv.flatMap((value, at) =>
  process.argv[at - 1] === '--dist' ? [value.split('=')] : []);
if (dists.length === 0) dists.push(['build', distFolder]);
const kRate = 48000;
const api = await loadModule();
const folder = scratchFolder();


const servers = [];
for (const [name, dist] of dists) {
  const server = await startServer({ dist, pages: path.join(top, 'tests/browser/pages') });
  servers.push({ name, server, pageUrl: new URL('pages/receiver.html', server.url).href });
}

async function withPage(wav, pageUrl, body) {
  const browser = await launchChromium(wav);
  try {
    const page = await openPage(browser, pageUrl);
    await page.waitForFunction(() => window.receiverReady);
    return await body(page);
  } finally {
    await browser.close();
  }
}

async function cpuPerSecond(body) {
  const start = descendantUsage().cpu;
  const wall = Date.now();
  await body();
  const seconds = (Date.now() - wall) / 1000;
  // Nothing to measure (a build without what was asked for).
  if (seconds < 1) return NaN;
  return (descendantUsage().cpu - start) / seconds;
}

// A page that listens and does nothing with what it hears: what any
// listening page costs.
async function bareListening(page) {
  await page.evaluate(async () => {
    const stream = await navigator.mediaDevices.getUserMedia({ audio: {
      echoCancellation: false, noiseSuppression: false, autoGainControl: false } });
    const context = new AudioContext();
    const code = "registerProcessor('discard', class extends AudioWorkletProcessor " +
                 '{ process() { return true; } });';
    const url = URL.createObjectURL(new Blob([code], { type: 'text/javascript' }));
    await context.audioWorklet.addModule(url);
    const node = new AudioWorkletNode(context, 'discard');
    context.createMediaStreamSource(stream).connect(node);
    node.connect(context.destination);
    await context.resume();
    await new Promise((resolve) => setTimeout(resolve, 10000));
    stream.getTracks().forEach((track) => track.stop());
    await context.close();
  });
}

// White noise at a tenth of full scale: the decoder searches it on every
// attempt and finds nothing.
let seed = 1;
const noise = new Float32Array(12 * kRate).map(() => {
  seed = (seed * 1103515245 + 12345) >>> 0;
  return ((seed / 2 ** 32) * 2 - 1) * 0.17;
});
const noiseWav = writeWav(path.join(folder, 'noise.wav'), noise, kRate);

const results = new Map(servers.map(({ name }) => [name, { cpu: [], latencies: [] }]));
const frame = api.encode('0123456789abcdef0123', { sampleRate: kRate });
const kEnds = Array.from({ length: 16 }, (_, k) => 2 + k * 0.125);
try {
  for (let run = 0; run < runs; ++run) {
    for (const { name, pageUrl } of servers) {
      results.get(name).cpu.push(await withPage(noiseWav, pageUrl, async (page) => {
        await new Promise((resolve) => setTimeout(resolve, 1000));
        const idle = await cpuPerSecond(() => new Promise((resolve) => setTimeout(resolve, 10000)));
        const bare = await cpuPerSecond(() => bareListening(page));
        await page.evaluate(() => { window.benchReceiver = new Receiver({ timeout: 10 }); });
        const capture = () => cpuPerSecond(async () => {
          const outcome = await page.evaluate(() =>
            window.benchReceiver.record().catch((error) => error.name));
          if (outcome !== 'TimeoutError') throw new Error(`noise gave ${outcome}`);
        });
        const receiver = await capture();
        // The next capture of the same Receiver, which may keep its Worker.
        const later = await capture();
        // listen() where the build has it: 10 s, then aborted.
        const listening = await cpuPerSecond(() => page.evaluate(async () => {
          if (!window.benchReceiver.listen) return;
          const signal = AbortSignal.timeout(10000);
          for await (const frame of window.benchReceiver.listen({ signal })) throw new Error(`noise gave ${frame.message}`);
        }));
        return { idle, bare, receiver, later, listening };
      }));
    }
  }

  // A frame that ends `end` seconds into the file, then silence.
  for (const end of kEnds) {
    const lead = Math.round(end * kRate) - frame.length;
    const wav = writeWav(path.join(folder, `frame-${end}.wav`), join(lead, frame, 6 * kRate), kRate);
    for (let run = 0; run < latencyRuns; ++run) {
      for (const { name, pageUrl } of servers) {
        const fromOpen = await withPage(wav, pageUrl, (page) => page.evaluate(async () => {
          const receiver = new Receiver();
          let openedAt;
          const watch = setInterval(() => {
            if (openedAt === undefined && window.microphoneTaken() > 0) openedAt = performance.now();
          }, 1);
          await receiver.record();
          clearInterval(watch);
          return performance.now() - openedAt;
        }));
        results.get(name).latencies.push({ end, afterFrame: fromOpen - end * 1000 });
      }
    }
  }
} finally {
  for (const { server } of servers) await server.stop();
}

const ms = (seconds) => (seconds * 1000).toFixed(0);
console.log(`CPU of the browser, ms per second of audio (medians of ${runs}, noise heard):`);
console.log('build\tidle\tbare\tReceiver (first)\tReceiver (later)\tlisten()\tabove bare: first, later, listen()');
for (const [name, { cpu }] of results) {
  const [idle, bare, receiver, later, listening] = ['idle', 'bare', 'receiver', 'later', 'listening']
    .map((key) => median(cpu.map((r) => r[key])));
  console.log([name, ms(idle), ms(bare), ms(receiver), ms(later), ms(listening),
    `${ms(receiver - bare)}, ${ms(later - bare)}, ${ms(listening - bare)}`].join('\t'));
}
console.log('\nFrame end to "capturesuccess", ms, by where the frame ends after the microphone opened:');
console.log(['build', ...kEnds.map((end) => `${end.toFixed(3)}s`), 'median', 'p95', 'max'].join('\t'));
for (const [name, { latencies }] of results) {
  const byEnd = kEnds.map((end) =>
    median(latencies.filter((l) => l.end === end).map((l) => l.afterFrame)).toFixed(0));
  const all = latencies.map((l) => l.afterFrame);
  console.log([name, ...byEnd, median(all).toFixed(0), percentile(all, 95).toFixed(0),
    Math.max(...all).toFixed(0)].join('\t'));
}
