// From the end of a frame's last tone to the Receiver's "capturesuccess" in
// Firefox ESR and WebKitGTK, whose microphone is a PulseAudio source of the
// bench's own (`node bench/web_engine_latency.mjs`; Chromium's file-fed
// microphone is measured by web_page_bench.mjs). Each run opens the
// Receiver's page, starts record(), waits `delay` after the microphone is
// granted (WebKit: 2.5 s after record(), then `delay`) and plays one frame
// into the sink; the frame has ended when
// paplay has drained it. 16 delays 0.125 s apart put the frame's end
// across a whole 2-second period. Needs build-web/dist (SIRKO_BUILD_WEB);
// --dist NAME=FOLDER, once per build, compares builds in one run, taking
// turns; --engines firefox,webkit.
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import {
  distFolder, join, launchFirefox, loadModule, pageWatch, scratchFolder, startPulseAudio,
  startServer, top, writeWav,
} from '../tests/browser/support.mjs';
import { launchWebKit, startXvfb, withWatch } from '../tests/browser/webkit.mjs';
import { median, percentile } from './stats.mjs';

const argument = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const engines = argument('--engines', 'firefox,webkit').split(',');
const dists = process.argv.flatMap((value, at) =>
  process.argv[at - 1] === '--dist' ? [value.split('=')] : []);
if (dists.length === 0) dists.push(['build', distFolder]);
const kRate = 48000;
const kDelays = Array.from({ length: 16 }, (_, k) => 1 + k * 0.125);
const api = await loadModule();
const folder = scratchFolder();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));


// The frame alone, a little silence before it: paplay ends with its end.
const frameWav = writeWav(path.join(folder, 'frame.wav'),
  join(kRate / 10, api.encode('0123456789abcdef0123', { sampleRate: kRate })), kRate);

// WebDriver runs no script before a page's own: the watch goes inline.
const pages = path.join(folder, 'pages');
mkdirSync(pages);
const receiverPage = readFileSync(path.join(top, 'tests/browser/pages/receiver.html'), 'utf8');
writeFileSync(path.join(pages, 'receiver.html'), withWatch(receiverPage, pageWatch));

const servers = [];
for (const [name, dist] of dists) {
  const server = await startServer({ dist, pages: path.join(top, 'tests/browser/pages'),
                                     watched: pages });
  servers.push({ name, server, pageUrl: new URL('watched/receiver.html', server.url).href });
}

function playOnce(pulse) {
  return new Promise((resolve, reject) => {
    const player = spawn('paplay', ['-d', 'sirko', frameWav], { env: pulse.env, stdio: 'ignore' });
    player.once('error', reject);
    player.once('exit', () => resolve(Date.now()));
  });
}

const kStart = () => {
  window.benchResult = null;
  new Receiver({ timeout: 30 }).record().then(
    () => { window.benchResult = { at: performance.timeOrigin + performance.now() }; },
    (error) => { window.benchResult = { error: `${error.name}: ${error.message}` }; });
  return true;
};

// An engine's page as {goto, evaluate(script), close}.
async function openEngine(engine, pulse, display) {
  if (engine === 'firefox') {
    const browser = await launchFirefox(pulse.env);
    let page = null;
    return {
      async goto(url) {
        await page?.close();
        page = await browser.newPage();
        await page.evaluateOnNewDocument(pageWatch);
        await page.goto(url.replace('/watched/', '/pages/'));
      },
      evaluate: (script) => page.evaluate(script),
      close: () => browser.close(),
    };
  }
  const browser = await launchWebKit({ ...pulse.env, DISPLAY: display.display });
  return {
    goto: (url) => browser.goto(url),
    evaluate: (script) => browser.evaluate(script),
    close: () => browser.close(),
  };
}

async function until(page, script, timeout) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await page.evaluate(script);
    if (value) return value;
    if (Date.now() > end) {
      const said = await page.evaluate(() => JSON.stringify(window.benchResult)).catch(() => '?');
      throw new Error(`gave up waiting for ${script}; the capture: ${said}`);
    }
    await sleep(20);
  }
}

const rows = [];
const display = engines.includes('webkit') ? await startXvfb() : null;
try {
  for (const engine of engines) {
    const pulse = await startPulseAudio(path.join(folder, `pulse-${engine}`),
                                        { remap: engine === 'webkit' });
    const page = await openEngine(engine, pulse, display);
    try {
      const results = new Map(servers.map(({ name }) => [name, []]));
      for (const delay of kDelays) {
        for (const { name, pageUrl } of servers) {
          let latency = NaN;
          try {
            await page.goto(pageUrl);
            await until(page, () => window.receiverReady, 30000);
            await page.evaluate(kStart);
            // WebKit hears only zeros for up to about 2.3 s after the grant;
            // its watch of the microphone does not see WebDriver's grant.
            if (engine === 'webkit') await sleep(2500);
            else await until(page, () => window.microphoneTaken() > 0, 20000);
            await sleep(delay * 1000);
            const ended = await playOnce(pulse);
            const result = await until(page, () => window.benchResult, 40000);
            if (result.error) console.error(`${engine} ${name} ${delay}: ${result.error}`);
            else latency = result.at - ended;
          } catch (error) {
            console.error(`${engine} ${name} ${delay}: ${error.message}`);
          }
          console.error(`${engine} ${name} ${delay}: ${latency.toFixed(0)}`);
          results.get(name).push(latency);
        }
      }
      for (const [name, latencies] of results) rows.push({ engine, name, latencies });
    } finally {
      await page.close();
      await pulse.stop();
    }
  }
} finally {
  await display?.stop();
  for (const { server } of servers) await server.stop();
}

console.log('Frame end to "capturesuccess", ms, by the delay from the grant to the frame:');
console.log(['engine', 'build', ...kDelays.map((d) => `${d.toFixed(3)}s`), 'median', 'p95', 'max']
  .join('\t'));
for (const { engine, name, latencies } of rows) {
  const found = latencies.filter((l) => !Number.isNaN(l));
  const missed = latencies.length - found.length;
  console.log([engine, name, ...latencies.map((l) => (Number.isNaN(l) ? 'miss' : l.toFixed(0))),
    median(found).toFixed(0), percentile(found, 95).toFixed(0), Math.max(...found).toFixed(0)]
    .join('\t') + (missed ? `\t(${missed} missed)` : ''));
}
