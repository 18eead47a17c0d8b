// The module's test build against the native build on the same inputs:
// whole decodes bit-identical (result codes, messages and every position
// the decode found, floats to the last bit), and the capture window's table
// of period sequences (tests/varnel/CaptureWindow_cases.json, which the
// native suite replays too) with the same outcomes.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { concat, loadTesting, runNative, scratch, top } from './support.mjs';

const api = await loadTesting();
const core = api.testingCore();

function hexBytes(text) {
  return Uint8Array.from(text.match(/../g), (pair) => parseInt(pair, 16));
}

// demod::synthesize_frame (or, without a message, synthesize_symbols({})):
// signed samples.
function synthesize({ message, speed = 1, amplitude = 100, lead_seconds = 0, phase = 0,
                      tail_seconds = 0, snr_db = NaN, seed = 1 }) {
  const scratchBytes = core._malloc(16);
  try {
    let messagePointer = 0;
    if (message !== undefined) {
      messagePointer = scratchBytes;
      core.HEAPU8.set(hexBytes(message), messagePointer);
    }
    const countPointer = scratchBytes + 12;
    const samples = core._sirko_test_synthesize(messagePointer, speed, amplitude, lead_seconds,
      phase, tail_seconds, snr_db, seed, countPointer);
    assert.notEqual(samples, 0);
    const count = new Int32Array(core.HEAPU8.buffer, countPointer, 1)[0];
    const copy = new Int8Array(core.HEAPU8.buffer, samples, count).slice();
    core._free(samples);
    return copy;
  } finally {
    core._free(scratchBytes);
  }
}

function traceOf(offsetBinary) {
  const pointer = core._malloc(offsetBinary.length);
  try {
    core.HEAPU8.set(offsetBinary, pointer);
    const text = core._sirko_test_decode_trace(pointer, offsetBinary.length);
    const end = core.HEAPU8.indexOf(0, text);
    return new TextDecoder().decode(core.HEAPU8.subarray(text, end));
  } finally {
    core._free(pointer);
  }
}

// Cut, or padded with silence, to `length` samples.
function cutOrPadded(signed, length) {
  const sized = new Int8Array(length);
  sized.set(signed.subarray(0, length));
  return sized;
}

const toOffsetBinary = (signed) => Uint8Array.from(signed, (x) => (x + 128) & 0xff);

// Each decode's phases see something different: a clean frame at each
// speed bound, frames in noise down to where checks start failing, noise
// alone, a frame cut short, a window of the capture window's whole length,
// and inputs too short for a candidate.
const inputs = [
  ['clean, nominal speed', { message: '0123456789abcdef0123', lead_seconds: 0.5, tail_seconds: 0.5 }],
  ['slowest', { message: 'fedcba98765432105aa5', speed: 0.958, lead_seconds: 1.2, tail_seconds: 0.3 }],
  ['fastest, late phase', { message: '5e710a1aff00807f4224', speed: 1.042, phase: 2.1,
    lead_seconds: 0.1, tail_seconds: 1.5 }],
  ['-8 dB', { message: 'deadbeef010203040506', amplitude: 20, snr_db: -8, seed: 5,
    lead_seconds: 2.2, tail_seconds: 1.0 }],
  ['-12 dB', { message: 'deadbeef010203040506', amplitude: 20, snr_db: -12, seed: 6,
    lead_seconds: 1.0, tail_seconds: 1.0 }],
  ['noise alone', { amplitude: 30, snr_db: 0, lead_seconds: 3 }],
  ['cut short', { message: '0123456789abcdef0123', lead_seconds: 0.3 }, 6000],
  ['80000 samples', { message: '00000001fffffffe807f', speed: 1.013, amplitude: 40, snr_db: 12,
    lead_seconds: 8.4, tail_seconds: 0.4 }, 80000],
  ['too short', { lead_seconds: 0.01 }, 100],
];

test('whole decodes are bit-identical natively and in WebAssembly', (t) => {
  const folder = scratch(t);
  const recordings = inputs.map(([, options, length], index) => {
    const made = synthesize(options);
    const signed = cutOrPadded(made, length ?? made.length);
    const file = path.join(folder, `${index}.raw`);
    writeFileSync(file, toOffsetBinary(signed));
    return file;
  });
  const native = runNative('web_native_reference', ['trace', ...recordings]).trim().split('\n');
  const codes = new Set();
  for (const [index, [name]] of inputs.entries()) {
    const ours = traceOf(readFileSync(recordings[index]));
    assert.equal(ours, native[index], name);
    codes.add(JSON.parse(ours).mode1.code);
  }
  // Success, a failed check and no candidate at all are each compared.
  assert.deepEqual([...codes].sort(), [0, 2, 4]);
});

// 32-bit FNV-1a, as the native suite checks the recordings.
function fnv1a(bytes) {
  let hash = 2166136261;
  for (const byte of bytes) hash = Math.imul(hash ^ (byte & 0xff), 16777619) >>> 0;
  return `0x${hash.toString(16).padStart(8, '0')}`;
}

const recordingOf = (parts) =>
  concat(parts.map((part) => cutOrPadded(synthesize(part), part.length)), Int8Array);

const hex = (bytes) => (bytes ? Buffer.from(bytes).toString('hex') : '');

test('the capture window gives the table\'s outcomes', async (t) => {
  const table = JSON.parse(
    readFileSync(path.join(top, 'tests/varnel/CaptureWindow_cases.json'), 'utf8'));
  assert.ok(table.cases.length > 0);
  for (const windowCase of table.cases) {
    await t.test(windowCase.name, () => {
      const recording = recordingOf(windowCase.recording);
      assert.equal(fnv1a(recording), windowCase.fnv1a, 'the recording differs from the native one');
      const window = new api.CaptureWindow({ capacity: windowCase.capacity });
      try {
        let position = 0;
        let message = '';
        for (const [index, step] of windowCase.steps.entries()) {
          const where = `step ${index}: ${JSON.stringify(step)}`;
          if (step.clear) {
            window.clear();
          } else {
            const decoded = window.feed(recording.subarray(position, position + step.feed));
            position += step.feed;
            assert.equal(decoded !== null, step.decoded, where);
            if (decoded) {
              message = step.message;
              assert.equal(hex(decoded), message, where);
            }
          }
          const [start, length] = step.window ?? [0, 0];
          assert.equal(window.length, length, where);
          assert.deepEqual(window.samples(), recording.slice(start, start + length), where);
          assert.equal(hex(window.rawMessage()), message, where);
        }
      } finally {
        window.dispose();
      }
    });
  }
});
