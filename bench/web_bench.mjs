// The web build's figures, in Node (`npm run bench` in web/):
//  - DecodeBuffer on 80000 samples in WebAssembly (the module's test build)
//    against the native DecodeBuffer (bench_demod's BM_DecodeBuffer/80000,
//    run by this script) on the same bytes, medians of CPU times;
//  - decode() of a 60-second recording at 48 kHz, three frames in noise;
//  - what a site serves (dist/), as is and compressed (gzip -9, brotli 11).
//
// Needs build/ (bench_demod) and build-web/ (dist and testing); SIRKO_BUILD
// and SIRKO_BUILD_WEB name other trees. `--runs N` sets the repetitions.
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import zlib from 'node:zlib';

import { distModule, loadDist, loadTesting, nativeProgram } from '../tests/web/support.mjs';
import { median } from './stats.mjs';

const runsArgument = process.argv.indexOf('--runs');
const runs = runsArgument > 0 ? Number(process.argv[runsArgument + 1]) : 15;

// Median CPU time of a call in milliseconds, the process's (the machine is
// shared: wall time measures the neighbours too), after a few calls that
// let V8 finish compiling the module's hot functions.
function timed(call, count, warmUp = 5) {
  for (let i = 0; i < warmUp; ++i) call();
  const times = [];
  for (let i = 0; i < count; ++i) {
    const start = process.cpuUsage();
    call();
    const used = process.cpuUsage(start);
    times.push((used.user + used.system) / 1000);
  }
  return median(times);
}

// bench_demod's buffer: a frame at speed 1.013 and 12 dB ending a quarter
// of a second before the end, the synthesizer's bytes handed over as they
// are.
function benchBuffer(core) {
  const samples = 80000;
  const frameLength = Math.ceil(52 * 160 / 1.013);
  const lead = (samples - frameLength) / 8000 - 0.25;
  const scratchBytes = core._malloc(16);
  const message = [0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23];
  core.HEAPU8.set(message, scratchBytes);
  const made = core._sirko_test_synthesize(scratchBytes, 1.013, 100, lead, 0, 0, 12, 1,
    scratchBytes + 12);
  const count = new Int32Array(core.HEAPU8.buffer, scratchBytes + 12, 1)[0];
  const buffer = new Uint8Array(samples);
  buffer.set(core.HEAPU8.subarray(made, made + Math.min(count, samples)));
  core._free(made);
  core._free(scratchBytes);
  return buffer;
}

function wasmDecodeBuffer(core, buffer) {
  const pointer = core._malloc(buffer.length);
  core.HEAPU8.set(buffer, pointer);
  const code = core._sirko_test_decode_buffer(pointer, buffer.length);
  if (code !== 0) throw new Error(`DecodeBuffer gave ${code}`);
  const milliseconds = timed(() => core._sirko_test_decode_buffer(pointer, buffer.length), runs);
  core._free(pointer);
  return milliseconds;
}

function nativeDecodeBuffer() {
  const run = spawnSync(nativeProgram('bench_demod'), [
    '--benchmark_filter=^BM_DecodeBuffer/80000$', `--benchmark_repetitions=${Math.max(3, runs >> 2)}`,
    '--benchmark_format=json'], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`bench_demod: ${run.stderr || run.error}`);
  const medianRow = JSON.parse(run.stdout).benchmarks.find((row) => row.aggregate_name === 'median');
  return medianRow.cpu_time;  // milliseconds, the benchmark's unit
}

// 60 s at 48 kHz: quiet noise with three frames, at 10, 30 and 50 s.
function minuteRecording(api) {
  const rate = 48000;
  const recording = new Float32Array(60 * rate);
  let seed = 12345;
  for (let i = 0; i < recording.length; ++i) {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    recording[i] = (seed / 2 ** 32 - 0.5) * 0.05;
  }
  for (const [seconds, message] of [[10, '0123456789abcdef0123'], [30, 'fedcba98765432105aa5'],
    [50, '5e710a1aff00807f4224']]) {
    const frame = api.encode(message, { sampleRate: rate, amplitude: 0.3 });
    for (let i = 0; i < frame.length; ++i) recording[seconds * rate + i] += frame[i];
  }
  return recording;
}

const testing = await loadTesting();
const core = testing.testingCore();
const buffer = benchBuffer(core);
const wasm = wasmDecodeBuffer(core, buffer);
const native = nativeDecodeBuffer();

const api = await loadDist();
const signed = Int8Array.from(buffer, (byte) => byte - 128);
const decode80000 = timed(() => api.decode(signed, 8000), runs);
const minute = minuteRecording(api);
let frames = [];
const decodeMinute = timed(() => { frames = api.decode(minute, 48000); }, 3, 1);

const kilobytes = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;
const served = ['sirko-audio.js', 'sirko-audio.wasm'].map((name) => {
  const bytes = readFileSync(new URL(name, distModule));
  return [bytes.length, zlib.gzipSync(bytes, { level: 9 }).length,
    zlib.brotliCompressSync(bytes, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length];
});
const total = served.reduce((sum, sizes) => sizes.map((size, k) => size + sum[k]), [0, 0, 0]);

console.log(`DecodeBuffer, 80000 samples: WebAssembly ${wasm.toFixed(1)} ms, native ${native.toFixed(1)} ms` +
  ` (CPU, medians): ${(wasm / native).toFixed(2)} times the native time`);
console.log(`decode() of the same 80000 samples (Int8Array at 8000 per second): ${decode80000.toFixed(1)} ms (CPU)`);
console.log(`decode() of 60 s at 48 kHz: ${decodeMinute.toFixed(0)} ms (CPU, median of 3), ` +
  `${frames.length} frames: ${frames.map((f) => f.at.toFixed(3)).join(', ')} s`);
for (const [index, name] of ['sirko-audio.js', 'sirko-audio.wasm'].entries()) {
  const [raw, gzip, brotli] = served[index];
  console.log(`${name}: ${kilobytes(raw)}, gzip ${kilobytes(gzip)}, brotli ${kilobytes(brotli)}`);
}
console.log(`served in all: ${kilobytes(total[0])}, gzip ${kilobytes(total[1])}, brotli ${kilobytes(total[2])}`);
