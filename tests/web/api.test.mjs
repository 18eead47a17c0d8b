// The JavaScript API as a page, a Worker or Node uses it: round trips,
// field formats, every bad input refused with an error that names the
// argument, the module usable and its memory where it was afterwards.
import assert from 'node:assert/strict';
import { copyFileSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { Worker } from 'node:worker_threads';

import { distModule, loadDist, loadTesting, scratch, toolEncode } from './support.mjs';

const api = await loadDist();
const A = '0123456789abcdef0123';

test('ready() gives the same promise every time', async () => {
  const dist = await import(distModule);
  assert.equal(dist.ready(), dist.ready());
  await dist.ready();
});

test('without its .wasm the module rejects ready() and refuses calls', async (t) => {
  const folder = scratch(t);
  copyFileSync(new URL(distModule), path.join(folder, 'sirko-audio.js'));
  const orphan = await import(pathToFileURL(path.join(folder, 'sirko-audio.js')).href);
  const loading = orphan.ready();
  await assert.rejects(loading, { code: 'ENOENT' });
  assert.equal(orphan.ready(), loading);
  assert.throws(() => orphan.parse(A), { message: 'sirko-audio: not loaded yet; await ready() first' });
});

test('encode then decode gives the message back at any rate, speed and level', async (t) => {
  const messages = [A, 'fedcba98765432105aa5', '00000000000000000000', 'ffffffffffffffffffff'];
  let index = 0;
  for (const sampleRate of [8000, 11025, 22050, 44100, 48000, 96000]) {
    for (const [speed, amplitude] of [[0.958, 100 / 128], [1, 0.05], [1.042, 1]]) {
      const message = messages[index++ % messages.length];
      await t.test(`${sampleRate} Hz, speed ${speed}, amplitude ${amplitude}`, () => {
        const audio = api.encode(message, { sampleRate, speed, amplitude });
        assert.ok(audio instanceof Float32Array);
        // The frame lasts 52 symbols of 20 ms at speed 1.
        assert.ok(Math.abs(audio.length - Math.ceil(52 * 0.02 * sampleRate / speed)) <= 1);
        assert.ok(Math.max(...audio.map(Math.abs)) <= amplitude + 1e-6);
        const frames = api.decode(audio, sampleRate);
        assert.deepEqual(frames.map((f) => [f.message, f.at]), [[message, frames[0].at]]);
        assert.ok(frames[0].at < 0.02, `starts at ${frames[0].at} s`);
      });
    }
  }
});

test('the three fields go in and come out as the plug-in gives them', () => {
  const fields = { serial: '1a2b3c4d', otp1: 123456, otp2: 789 };
  for (const message of [fields, { ...fields, serial: 0x1a2b3c4d }, { ...fields, serial: '1A2B3C4D' }]) {
    const [frame] = api.decode(api.encode(message), 8000);
    assert.deepEqual({ serial: frame.serial, otp1: frame.otp1, otp2: frame.otp2 }, fields);
    assert.match(frame.message, /^[0-9a-f]{20}$/);
    assert.deepEqual(api.parse(frame.message), fields);
    assert.deepEqual(api.parse(Uint8Array.from(Buffer.from(frame.message, 'hex'))), fields);
  }
  // Leading zeros kept; upper-case digits read; fields at their largest.
  assert.deepEqual(api.parse('00000008000000000000'), { serial: '00000001', otp1: 0, otp2: 0 });
  assert.deepEqual(api.parse('FFFFFFFFFFFFFFFFFFFF'), { serial: '1fffffff', otp1: 2147483647, otp2: 1048575 });
  const [frame] = api.decode(api.encode('FFFFFFFFFFFFFFFFFFFF'), 8000);
  assert.equal(frame.message, 'ffffffffffffffffffff');
});

test('encode is the tool\'s synthesizer, and every sample type decodes alike', (t) => {
  const raw = new Int8Array(readFileSync(toolEncode(scratch(t), { message: A, speed: 1.02 })).buffer);
  const audio = api.encode(A, { speed: 1.02 });
  assert.equal(audio.length, raw.length);
  // Rounded to bytes, as the tool writes it; a float lying on a half may tip.
  const differing = raw.filter((sample, i) => Math.round(audio[i] * 128) !== sample).length;
  assert.ok(differing <= 2, `${differing} samples differ`);

  const expected = api.decode(raw, 8000);
  assert.equal(expected.length, 1);
  assert.deepEqual(api.decode(audio, 8000), expected);
  assert.deepEqual(api.decode(Int16Array.from(raw, (x) => x * 256), 8000), expected);
  assert.deepEqual(api.decode(Float32Array.from(raw, (x) => x / 128), 8000), expected);
});

const throws = (call, type, text) => assert.throws(call, (error) => {
  assert.equal(error.constructor, type, `${error.constructor.name}: ${error.message}`);
  assert.equal(error.message, text);
  return true;
});

test('bad input: an error naming the argument, nothing decoded, the module usable', async (t) => {
  const frame = api.encode(A);
  const withNaN = new Float32Array(70000);
  withNaN[69999] = NaN;  // past the first piece copied into the module
  const withInfinity = Float32Array.of(0, -Infinity);
  const cases = [
    [() => api.decode(undefined, 8000), TypeError,
      'samples: expected a Float32Array, Int16Array or Int8Array, got undefined'],
    [() => api.decode([0.1, 0.2], 8000), TypeError,
      'samples: expected a Float32Array, Int16Array or Int8Array, got Array'],
    [() => api.decode(new Uint8Array(8), 8000), TypeError,
      'samples: expected a Float32Array, Int16Array or Int8Array, got Uint8Array'],
    [() => api.decode(new Float64Array(8), 8000), TypeError,
      'samples: expected a Float32Array, Int16Array or Int8Array, got Float64Array'],
    [() => api.decode(new Float32Array(0), 8000), RangeError,
      'samples: empty, there is nothing to decode'],
    [() => api.decode(withNaN, 8000), RangeError,
      'samples: samples[69999] is NaN; every sample must be finite'],
    [() => api.decode(withInfinity, 8000), RangeError,
      'samples: samples[1] is -Infinity; every sample must be finite'],
    [() => api.decode(frame), TypeError, 'sampleRate: expected a number, got undefined'],
    [() => api.decode(frame, '8000'), TypeError, 'sampleRate: expected a number, got string'],
    [() => api.decode(frame, NaN), RangeError,
      'sampleRate: NaN is not a number of samples per second'],
    [() => api.decode(frame, Infinity), RangeError,
      'sampleRate: Infinity is not a number of samples per second'],
    [() => api.decode(frame, 999.5), RangeError,
      'sampleRate: sample rate 999.5 Hz is too low: at least 1000 Hz is needed'],
    [() => api.decode(frame, -8000), RangeError,
      'sampleRate: sample rate -8000 Hz cannot be resampled'],
    [() => api.decode(frame, 1e7 + 1), RangeError,
      'sampleRate: sample rate 10000001 Hz is too high: at most 10000000 Hz is taken'],
    [() => api.parse(), TypeError,
      'message: expected 20 hexadecimal digits or a Uint8Array of 10 bytes, got undefined'],
    [() => api.parse(12), TypeError,
      'message: expected 20 hexadecimal digits or a Uint8Array of 10 bytes, got number'],
    [() => api.parse('0123'), RangeError,
      'message: expected 20 hexadecimal digits; \'0123\' has 4 characters'],
    [() => api.parse('0x23456789abcdef0123'), RangeError,
      'message: expected 20 hexadecimal digits; \'0x23456789abcdef0123\' holds a character that is not a hexadecimal digit'],
    [() => api.parse(`${A} `), RangeError,
      `message: expected 20 hexadecimal digits; '${A} ' has 21 characters`],
    [() => api.parse(new Uint8Array(9)), RangeError, 'message: expected 10 bytes, got 9'],
    [() => api.parse(new Int8Array(10)), TypeError,
      'message: expected 20 hexadecimal digits or a Uint8Array of 10 bytes, got Int8Array'],
    [() => api.encode(null), TypeError,
      'message: expected 20 hexadecimal digits or a Uint8Array of 10 bytes, got null'],
    [() => api.encode({ serial: 'xyz', otp1: 1, otp2: 2 }), RangeError,
      'message.serial: \'xyz\' is not 1 to 8 hexadecimal digits'],
    [() => api.encode({ otp1: 1, otp2: 2 }), TypeError,
      'message.serial: expected hexadecimal digits or a number, got undefined'],
    [() => api.encode({ serial: 1, otp1: '1', otp2: 2 }), TypeError,
      'message.otp1: expected a number, got string'],
    [() => api.encode({ serial: 0x20000000, otp1: 1, otp2: 2 }), RangeError,
      'message.serial: 536870912 does not fit in 29 bits (at most 536870911)'],
    [() => api.encode({ serial: 1, otp1: 2 ** 31, otp2: 2 }), RangeError,
      'message.otp1: 2147483648 does not fit in 31 bits (at most 2147483647)'],
    [() => api.encode({ serial: 1, otp1: 1, otp2: 2 ** 20 }), RangeError,
      'message.otp2: 1048576 does not fit in 20 bits (at most 1048575)'],
    [() => api.encode({ serial: 1, otp1: -1, otp2: 2 }), RangeError,
      'message.otp1: -1 is not from 0 to 4294967295'],
    [() => api.encode({ serial: 1, otp1: 1.5, otp2: 2 }), RangeError,
      'message.otp1: 1.5 is not a whole number'],
    [() => api.encode({ serial: 1, otp1: 1, otp2: NaN }), RangeError,
      'message.otp2: NaN is not from 0 to 4294967295'],
    [() => api.encode(A, { speed: 0.9 }), RangeError,
      'options.speed: 0.9 is not from 0.958 to 1.042'],
    [() => api.encode(A, { speed: '1' }), TypeError, 'options.speed: expected a number, got string'],
    [() => api.encode(A, { sampleRate: 7999 }), RangeError,
      'options.sampleRate: 7999 is not from 8000 to 768000'],
    [() => api.encode(A, { amplitude: 0 }), RangeError,
      'options.amplitude: 0 is not above 0 and at most 1'],
    [() => api.encode(A, { amplitude: 100 }), RangeError,
      'options.amplitude: 100 is not above 0 and at most 1'],
    [() => new api.CaptureWindow({ capacity: 0 }), RangeError,
      'options.capacity: 0 is not from 1 to 2147483647'],
    [() => new api.CaptureWindow({ capacity: 2.5 }), RangeError,
      'options.capacity: 2.5 is not a whole number'],
    [() => new api.CaptureWindow({ capacity: 2 ** 31 - 1 }), RangeError,
      'sirko-audio: the module\'s memory cannot hold what this call needs'],
    [() => new api.CaptureWindow({ capacity: '80000' }), TypeError,
      'options.capacity: expected a number, got string'],
    [() => new api.CaptureWindow().feed(new Uint8Array(4)), TypeError,
      'period: expected an Int8Array of signed samples, got Uint8Array'],
    [() => new api.CaptureWindow().feed(), TypeError,
      'period: expected an Int8Array of signed samples, got undefined'],
  ];
  for (const [call, type, text] of cases) {
    await t.test(text, () => {
      throws(call, type, text);
      assert.deepEqual(api.decode(frame, 8000).map((f) => f.message), [A]);
    });
  }
  await t.test('a disposed window', () => {
    const window = new api.CaptureWindow();
    window.dispose();
    window.dispose();
    throws(() => window.feed(new Int8Array(4)), Error, 'CaptureWindow: used after dispose()');
  });
});

test('an empty period changes nothing; a frame fed in periods gives its bytes', () => {
  const window = new api.CaptureWindow();
  const signed = Int8Array.from(api.encode(A), (x) => Math.round(x * 128));
  const recording = new Int8Array(32000);
  recording.set(signed, 12000);  // across the two periods
  assert.equal(window.feed(new Int8Array(0)), null);
  assert.equal(window.feed(recording.subarray(0, 16000)), null);
  assert.equal(window.length, 0);
  const bytes = window.feed(recording.subarray(16000));
  assert.equal(Buffer.from(bytes).toString('hex'), A);
  assert.equal(window.length, 30000);
  assert.deepEqual(window.samples(), recording.slice(2000));
  window.clear();
  assert.equal(window.length, 0);
  assert.equal(Buffer.from(window.rawMessage()).toString('hex'), A);
  window.dispose();
});

test('a thousand calls, good and bad, leave the module\'s heap where it was', async () => {
  const testing = await loadTesting();
  const core = testing.testingCore();
  const frame = testing.encode(A);
  const noise = Float32Array.from({ length: 3000 }, (_, i) => Math.sin(i * i) / 4);
  const period = Int8Array.from(noise, (x) => Math.round(x * 128));
  const calls = [
    () => testing.decode(frame, 8000),
    () => testing.decode(noise, 44100),
    () => testing.decode(period, 8000),
    () => testing.decode(Float32Array.of(0, NaN), 8000),
    () => testing.decode(noise, 10),
    () => testing.parse(A),
    () => testing.parse('0123'),
    () => testing.encode({ serial: 'abc', otp1: 1, otp2: 2 }, { sampleRate: 11025 }),
    () => testing.encode(A, { speed: 2 }),
    () => {
      const window = new testing.CaptureWindow({ capacity: 4000 });
      window.feed(period);
      window.samples();
      window.dispose();
    },
  ];
  const run = (count) => {
    for (let i = 0; i < count; ++i) {
      try {
        calls[i % calls.length]();
      } catch {
        // refused, as meant
      }
    }
  };
  run(calls.length);  // the first use of each path may keep what it keeps for good
  const before = core._sirko_test_heap_in_use();
  run(1000);
  assert.equal(core._sirko_test_heap_in_use(), before);
});

test('in a worker thread, as in a Worker: no document, no window', async () => {
  const worker = new Worker(new URL('./worker.mjs', import.meta.url),
    { workerData: { module: distModule, message: A } });
  const answer = await new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
  });
  await worker.terminate();
  assert.deepEqual(answer, { globals: 'undefined undefined', messages: [A] });
});
