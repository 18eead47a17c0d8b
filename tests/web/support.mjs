// What the web build's tests share: where the builds are, the native tool,
// recordings as files, and the module's builds loaded.
//
// The trees default to build/ (native) and build-web/ at the top of the
// repository; SIRKO_BUILD and SIRKO_BUILD_WEB name others.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const nativeTree = path.resolve(top, process.env.SIRKO_BUILD ?? 'build');
const webTree = path.resolve(top, process.env.SIRKO_BUILD_WEB ?? 'build-web');

export const nativeProgram = (name) => path.join(nativeTree, 'bin', name);
export const distModule = pathToFileURL(path.join(webTree, 'dist', 'sirko-audio.js')).href;
export const testingModule = pathToFileURL(path.join(webTree, 'testing', 'sirko-audio.js')).href;

// The module as a site serves it, and its test build (same sources, with
// the tests' own exports), both loaded.
export async function loadDist() {
  const api = await import(distModule);
  await api.ready();
  return api;
}

export async function loadTesting() {
  const api = await import(testingModule);
  await api.ready();
  return api;
}

// A folder for a test's files, removed when the test ends.
export function scratch(t) {
  const folder = mkdtempSync(path.join(tmpdir(), 'sirko-web-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  return folder;
}

// Runs a native program; its standard output. Exit status 1 is the tool's
// "some file held no frame", not a failure.
export function runNative(name, args) {
  const run = spawnSync(nativeProgram(name), args, { encoding: 'utf8', maxBuffer: 1 << 26 });
  if (run.error) throw run.error;
  if (run.status !== 0 && run.status !== 1) {
    throw new Error(`${name} ${args.join(' ')}: exit ${run.status}: ${run.stderr}`);
  }
  return run.stdout;
}

// The tool's `encode` of one part: signed samples at 8000 per second.
export function toolEncode(folder, { message, speed = 1, amplitude = 100, lead = 0, tail = 0,
                                     snr, seed = 1 }) {
  const file = path.join(folder, `part-${Math.random().toString(36).slice(2)}.raw`);
  const args = ['encode', message, '-o', file, '--speed', `${speed}`, '--amplitude',
    `${amplitude}`, '--lead', `${lead}`, '--tail', `${tail}`, '--seed', `${seed}`];
  if (snr !== undefined) args.push('--snr', `${snr}`);
  runNative('sirko-audio', args);
  return file;
}

export { writeWav } from '../../web/dev/harness.mjs';

// Audio at 8000 per second taken up to `rate` as a recording made there
// would hold it: nothing above 4 kHz. A Blackman-windowed sinc over 32
// input samples; its roll-off starts well above the tones (at most 3.3 kHz).
export function upsample(samples, rate) {
  const half = 16;
  const step = 8000 / rate;
  const output = new Float32Array(Math.round(samples.length / step));
  for (let k = 0; k < output.length; ++k) {
    const time = k * step;
    const first = Math.floor(time) - half + 1;
    let sum = 0;
    for (let n = Math.max(first, 0); n < Math.min(first + 2 * half, samples.length); ++n) {
      const distance = time - n;
      const x = Math.PI * distance;
      const sinc = distance === 0 ? 1 : Math.sin(x) / x;
      const window = 0.42 + 0.5 * Math.cos(Math.PI * distance / half) +
        0.08 * Math.cos(2 * Math.PI * distance / half);
      sum += samples[n] * sinc * window;
    }
    output[k] = sum;
  }
  return output;
}

// Full scale +-1 to 16-bit samples, as a WAV file holds them.
export function toInt16(samples) {
  return Int16Array.from(samples, (x) => Math.max(-32768, Math.min(32767, Math.round(x * 32768))));
}

export function concat(arrays, Type) {
  const joined = new Type(arrays.reduce((sum, a) => sum + a.length, 0));
  let at = 0;
  for (const a of arrays) {
    joined.set(a, at);
    at += a.length;
  }
  return joined;
}
