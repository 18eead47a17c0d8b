// Pages in a real browser from Node, for the browser tests, the demo and
// the benchmark page: the page server in a process of its own, WAV files,
// and headless Chromium (Debian's, driven by playwright-core from web/'s
// lock file) with a microphone fed from a file.
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const dev = path.dirname(fileURLToPath(import.meta.url));
const web = path.dirname(dev);
// The npm packages are web/'s, pinned in its lock file.
export const fromWeb = createRequire(path.join(web, 'package.json'));

// The page server (web/dev/serve.mjs) in a process of its own, on 127.0.0.1;
// stop() ends it by its process id.
// `options`: more arguments of serve.mjs (--cors, --header).
export async function startServer(roots, options = []) {
  const args = [path.join(dev, 'serve.mjs'), ...options,
    ...Object.entries(roots).map(([prefix, folder]) => `${prefix}=${folder}`)];
  const server = spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => server.once('exit', resolve));
  const url = await new Promise((resolve, reject) => {
    createInterface({ input: server.stdout }).once('line', resolve);
    server.once('exit', (code) => reject(new Error(`page server exited (${code})`)));
  });
  return {
    url,
    async stop() {
      if (server.exitCode === null) process.kill(server.pid, 'SIGTERM');
      await exited;
    },
  };
}

// 16-bit PCM mono WAV: an Int16Array as it is, or samples at full scale
// +-1 (clamped).
export function writeWav(file, samples, sampleRate) {
  let pcm = samples;
  if (!(samples instanceof Int16Array)) {
    pcm = Int16Array.from(samples, (value) => Math.round(Math.max(-1, Math.min(1, value)) * 32767));
  }
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + pcm.byteLength, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);  // PCM
  header.writeUInt16LE(1, 22);  // mono
  header.writeUInt32LE(sampleRate, 24);
  header.writeUInt32LE(sampleRate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(pcm.byteLength, 40);
  writeFileSync(file, Buffer.concat([header, Buffer.from(pcm.buffer, pcm.byteOffset, pcm.byteLength)]));
  return file;
}

export const kChromium = '/usr/bin/chromium';
// As root, in a closed network: no sandbox, no GPU, none of the
// browser's own connections.
const kChromiumFlags = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// Headless Chromium whose microphone plays `wav` in a loop; the page may
// use it unless `deny`; `args`: more flags.
export async function launchChromium(wav, { deny = false, args: more = [] } = {}) {
  const { chromium } = fromWeb('playwright-core');
  const args = [...kChromiumFlags, '--use-fake-device-for-media-stream',
    `--use-file-for-fake-audio-capture=${wav}`];
  args.push(deny ? '--deny-permission-prompts' : '--use-fake-ui-for-media-stream', ...more);
  return chromium.launch({ executablePath: kChromium, headless: true, args });
}

// Runs in every page before its own scripts: the page runner's `runner`
// (log, done) as the plug-in's pages use it, and a record of every
// microphone stream and audio context the page made, so that a test can
// see them released.
export function pageWatch() {
  window.runnerLog = [];
  window.runner = {
    log(text) { window.runnerLog.push(String(text)); },
    done(code) { if (window.runnerDone === undefined) window.runnerDone = code; },
  };
  window.watched = { streams: [], contexts: [] };
  const devices = navigator.mediaDevices;
  if (devices && devices.getUserMedia) {
    const getUserMedia = devices.getUserMedia.bind(devices);
    devices.getUserMedia = (constraints) => getUserMedia(constraints).then((stream) => {
      window.watched.streams.push(stream);
      return stream;
    });
  }
  const Context = window.AudioContext;
  window.AudioContext = class extends Context {
    constructor(...args) {
      super(...args);
      window.watched.contexts.push(this);
    }
  };
  // Every microphone track stopped and every context closed.
  window.microphoneReleased = () =>
    window.watched.streams.every((s) => s.getTracks().every((t) => t.readyState === 'ended')) &&
    window.watched.contexts.every((c) => c.state === 'closed');
  window.microphoneTaken = () => window.watched.streams.length;
}

// A page of the browser, watched, opened at `url`.
export async function openPage(browser, url) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  page.on('console', (message) => {
    if (process.env.SIRKO_BROWSER_CONSOLE) console.log(`[page] ${message.text()}`);
  });
  await page.addInitScript(pageWatch);
  await page.goto(url);
  page.errors = errors;
  return page;
}

// What the page logged once it said it was done: {code, log}.
export async function pageResult(page, timeout = 30000) {
  await page.waitForFunction(() => window.runnerDone !== undefined, null, { timeout });
  return page.evaluate(() => ({ code: window.runnerDone, log: window.runnerLog }));
}
