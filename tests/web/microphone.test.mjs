// What the page's microphone road computes, in Node: the Worker's stream
// of signed bytes from a device's samples, and the plug-in's "timeout"
// rule that both page faces apply.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { loadDist } from './support.mjs';

const api = await loadDist();
const A = '0123456789abcdef0123';

test('MicrophoneStream: the same bytes however the samples are split, and they decode', () => {
  for (const rate of [44100, 48000, 96000, 8000]) {
    const frame = api.encode(A, { sampleRate: rate, speed: 1.03, amplitude: 0.5 });
    const recording = new Float32Array(rate + frame.length + rate);
    recording.set(frame, rate);
    const whole = new api.MicrophoneStream(rate);
    const once = whole.push(recording);
    whole.dispose();
    const pieces = new api.MicrophoneStream(rate);
    const parts = [];
    // Sizes as an AudioWorklet hands them and odd ones.
    for (let at = 0, size = 128; at < recording.length; at += size, size = size === 128 ? 4093 : 128) {
      parts.push(pieces.push(recording.subarray(at, at + size)));
    }
    pieces.dispose();
    const split = new Int8Array(parts.reduce((sum, part) => sum + part.length, 0));
    parts.reduce((at, part) => { split.set(part, at); return at + part.length; }, 0);
    assert.deepEqual(split, once, `at ${rate}`);
    const expected = Math.round((recording.length * 8000) / rate);
    assert.ok(once.length <= expected && once.length > expected - 200, `${once.length} of ${expected}`);
    // The level kept: full scale is 128.
    const peak = once.reduce((most, value) => Math.max(most, Math.abs(value)), 0);
    assert.ok(peak >= 60 && peak <= 72, `peak ${peak} at ${rate}`);
    assert.deepEqual(api.decode(once, 8000).map((f) => f.message), [A]);
  }
});

test('MicrophoneStream: bad input named, and unusable after dispose()', () => {
  assert.throws(() => new api.MicrophoneStream('48000'), { name: 'TypeError', message: /^sampleRate: / });
  assert.throws(() => new api.MicrophoneStream(500), { name: 'RangeError', message: /^sampleRate: / });
  const stream = new api.MicrophoneStream(48000);
  assert.throws(() => stream.push(new Int16Array(4)), { name: 'TypeError', message: /^samples: / });
  assert.equal(stream.push(new Float32Array(0)).length, 0);
  // What cannot be a sample is silence, and leaves nothing behind.
  const odd = new Float32Array(4800).fill(NaN);
  odd[1] = Infinity;
  odd[2] = -Infinity;
  const frame = api.encode(A, { sampleRate: 48000 });
  const after = new Float32Array(frame.length + 48000);
  after.set(frame, 4800);
  const made = [...stream.push(odd), ...stream.push(after)];
  assert.deepEqual(api.decode(Int8Array.from(made), 8000).map((f) => f.message), [A]);
  stream.dispose();
  assert.throws(() => stream.push(new Float32Array(4)), /used after dispose/);
});

test('the Receiver\'s "timeout": any positive number; else the plug-in\'s fallbacks', () => {
  const cases = [
    [undefined, 10], ['', 10], ['abc', 10], ['0', 1], [0, 1], ['3', 3], [3, 3], ['25', 25], [' 4', 4],
    ['4s', 4], ['-3', 10], [-3, 10], [NaN, 10], [1, 1], [10, 10], ['7.9', 7.9], [0.25, 0.25],
    [3600, 3600], [Infinity, Infinity],
  ];
  for (const [value, seconds] of cases) {
    const options = value === undefined ? {} : { timeout: value };
    assert.equal(new api.Receiver(options).timeout, seconds, `timeout ${JSON.stringify(value)}`);
  }
});

test('the Receiver outside a page: record() rejects with AudioError, nothing held', async () => {
  const receiver = new api.Receiver({ timeout: 1 });
  const events = [];
  receiver.addEventListener('audioerror', (event) => events.push(event.detail));
  await assert.rejects(receiver.record(), { name: 'AudioError', message: 'Unable to find a microphone' });
  assert.deepEqual(events, ['Unable to find a microphone']);
  assert.equal(receiver.recording, false);
  // Listening throws the same from its first read.
  await assert.rejects(receiver.listen().next(), { name: 'AudioError', message: 'Unable to find a microphone' });
  assert.equal(receiver.recording, false);
  // An aborted signal: nothing to hear, nothing asked.
  assert.deepEqual(await receiver.listen({ signal: AbortSignal.abort() }).next(), { value: undefined, done: true });
});

// A page's microphone and capture Worker as stand-ins: the Worker says
// `workerSays` once made; getUserMedia fails with `refusal`.
async function withStandIns({ workerSays = { kind: 'ready' }, refusal }, body) {
  const asked = [];
  const saved = { navigator: Object.getOwnPropertyDescriptor(globalThis, 'navigator'), Worker: globalThis.Worker };
  Object.defineProperty(globalThis, 'navigator', { configurable: true, value: {
    mediaDevices: { getUserMedia: (constraints) => { asked.push(constraints); return Promise.reject(refusal); } },
  } });
  globalThis.Worker = class {
    constructor() { setTimeout(() => this.onmessage({ data: workerSays }), 0); }
    postMessage() {}
    terminate() {}
  };
  try {
    return await body(asked);
  } finally {
    if (saved.navigator) Object.defineProperty(globalThis, 'navigator', saved.navigator);
    else delete globalThis.navigator;
    globalThis.Worker = saved.Worker;
  }
}

test('what a microphone that cannot be had becomes: the plug-in\'s texts, WebKit\'s "no microphone" too', async () => {
  const named = (name, more = {}) => Object.assign(new Error(`a ${name}`), { name }, more);
  const cases = [
    [named('NotFoundError'), 'Unable to find a microphone'],
    [named('NotAllowedError'), 'The page may not use the microphone: permission was refused'],
    [named('OverconstrainedError', { constraint: 'sampleRate' }),
      'Unable to set the microphone to the desired sample rate and format'],
    // WebKit without a microphone.
    [named('OverconstrainedError', { constraint: '' }), 'Unable to find a microphone'],
    [named('NotReadableError'), 'Unable to open the microphone: a NotReadableError'],
  ];
  for (const [refusal, text] of cases) {
    await withStandIns({ refusal }, async (asked) => {
      const error = await new api.Receiver({ timeout: 1 }).record().catch((e) => e);
      assert.deepEqual([error.name, error.message], ['AudioError', text], refusal.name);
      assert.equal(asked.length, 1);
      assert.equal(asked[0].audio.echoCancellation, false);
    });
  }
});

test('a capture Worker that cannot load the module: told, and the microphone never asked for', async () => {
  const workerSays = { kind: 'unexpected', text: 'INTERNAL ERROR : Unhandled exception. sirko-audio: cannot load x: HTTP 404' };
  await withStandIns({ workerSays, refusal: new Error('not reached') }, async (asked) => {
    const error = await new api.Receiver().record().catch((e) => e);
    assert.deepEqual([error.name, error.message], ['UnexpectedError', workerSays.text]);
    assert.equal(asked.length, 0);
  });
});
