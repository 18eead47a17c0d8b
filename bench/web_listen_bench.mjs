// Long listening: a Receiver's listen() in headless Chromium for `--minutes`
// (default 10), the microphone a file that loops a frame every 5 s. Every
// `--every` seconds (default 60): frames heard, the CPU of all the browser's
// processes per second of audio over that span (from /proc), and their
// resident memory; flat figures mean nothing builds up. Needs
// build-web/dist (SIRKO_BUILD_WEB names another tree).
import path from 'node:path';

import {
  join, launchChromium, loadModule, openPage, scratchFolder, startServer, distFolder, top, writeWav,
} from '../tests/browser/support.mjs';
import { descendantUsage } from './stats.mjs';

const argument = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const minutes = argument('--minutes', 10);
const every = argument('--every', 60);
const kRate = 48000;
const api = await loadModule();
const folder = scratchFolder();
const kMessage = '0123456789abcdef0123';
// A frame, then 4 s of noise at a tenth of full scale, looped by the fake
// microphone.
let seed = 1;
const noise = (seconds) => new Float32Array(seconds * kRate).map(() => {
  seed = (seed * 1103515245 + 12345) >>> 0;
  return ((seed / 2 ** 32) * 2 - 1) * 0.02;
});
const wav = writeWav(path.join(folder, 'loop.wav'),
  join(noise(0.5), api.encode(kMessage, { sampleRate: kRate, amplitude: 0.5 }), noise(3.46)), kRate);

const server = await startServer({ dist: distFolder, pages: path.join(top, 'tests/browser/pages') });
const browser = await launchChromium(wav);
try {
  const page = await openPage(browser, new URL('pages/receiver.html', server.url).href);
  await page.waitForFunction(() => window.receiverReady);
  await page.evaluate((message) => {
    window.heard = 0;
    window.wrong = 0;
    window.listening = (async () => {
      window.controller = new AbortController();
      for await (const frame of new Receiver().listen({ signal: window.controller.signal })) {
        if (frame.message === message) ++window.heard; else ++window.wrong;
      }
    })();
  }, kMessage);
  console.log('minute\tframes heard\twrong\tCPU ms per s of audio\tresident MB');
  let last = descendantUsage();
  let lastWall = Date.now();
  const start = lastWall;
  while (Date.now() - start < minutes * 60000) {
    await new Promise((resolve) => setTimeout(resolve, every * 1000));
    const now = descendantUsage();
    const wall = Date.now();
    const { heard, wrong } = await page.evaluate(() => ({ heard: window.heard, wrong: window.wrong }));
    console.log([((wall - start) / 60000).toFixed(1), heard, wrong,
      ((now.cpu - last.cpu) / ((wall - lastWall) / 1000) * 1000).toFixed(0),
      (now.rss / 2 ** 20).toFixed(0)].join('\t'));
    last = now;
    lastWall = wall;
  }
  await page.evaluate(() => { window.controller.abort(); return window.listening; });
} finally {
  await browser.close();
  await server.stop();
}
