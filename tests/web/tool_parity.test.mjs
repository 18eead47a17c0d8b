// decode() in WebAssembly against the native tool's `decode` on the same
// recordings, made by the tool's synthesizer: the same frames with the same
// fields, at the same times within one sample period at 8000 per second.
// The tool prints times to the millisecond; web_native_reference gives its
// frames' start samples, read and scanned by the tool's own code.
//
// At 8000 per second both read the same signed bytes, and the frames start
// at the same sample. Above it a recording is the 8 kHz one (noise
// included, so that no resampler can gain by filtering noise away) taken
// up to the rate and written as 16-bit WAV: the tool resamples it with
// soxr, the module with the capture library's resampler. The two filters
// differ where the frame has no tones (3.4 to 4 kHz), enough to move the
// decoder's estimate of a noisy frame's start by a few samples: there the
// module's frames start where the capture library's native road puts
// them, to the sample, and within half a millisecond (what the tool
// prints) of the tool's.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { concat, loadDist, runNative, scratch, toInt16, toolEncode, upsample, writeWav }
  from './support.mjs';

const A = '0123456789abcdef0123';
const B = 'fedcba98765432105aa5';
const C = '5e710a1aff00807f4224';

// Speeds across the transmitters' +-4.2 %; noise down to -8 dB per sample,
// where every frame still decodes natively (amplitude 20 keeps it below
// full scale); recordings past the 10-second window with several frames.
const cases = [
  { name: 'one clean frame', rate: 8000, parts: [{ message: A, lead: 0.6, tail: 0.5 }] },
  { name: 'slowest at -8 dB', rate: 8000,
    parts: [{ message: B, speed: 0.958, amplitude: 20, snr: -8, lead: 1.3, tail: 0.7 }] },
  { name: 'fastest at 0 dB, 44.1 kHz', rate: 44100,
    parts: [{ message: C, speed: 1.042, amplitude: 20, snr: 0, lead: 0.9, tail: 0.4 }] },
  { name: 'three speeds at 6 dB, 48 kHz', rate: 48000, parts: [
    { message: A, speed: 0.958, amplitude: 40, snr: 6, lead: 0.7, tail: 0.5, seed: 3 },
    { message: B, speed: 1.0, amplitude: 40, snr: 6, lead: 0.9, tail: 0.3, seed: 4 },
    { message: C, speed: 1.042, amplitude: 40, snr: 6, lead: 0.4, tail: 0.8, seed: 5 }] },
  { name: 'two frames at -8 dB, 44.1 kHz', rate: 44100, parts: [
    { message: C, speed: 0.972, amplitude: 20, snr: -8, lead: 1.1, tail: 0.6, seed: 7 },
    { message: A, speed: 1.031, amplitude: 20, snr: -8, lead: 1.5, tail: 0.9, seed: 8 }] },
  { name: 'one frame at -8 dB, 48 kHz, as floats', rate: 48000, floats: true,
    parts: [{ message: B, speed: 1.021, amplitude: 20, snr: -8, lead: 1.1, tail: 0.9, seed: 9 }] },
  { name: 'four frames over 24 s', rate: 8000, parts: [
    { message: A, speed: 1.01, amplitude: 30, snr: 3, lead: 3.5, tail: 1.0, seed: 11 },
    { message: B, speed: 0.96, amplitude: 30, snr: 3, lead: 5.2, tail: 0.2, seed: 12 },
    { message: A, speed: 1.04, amplitude: 30, snr: 3, lead: 0.3, tail: 4.0, seed: 13 },
    { message: C, speed: 0.99, amplitude: 30, snr: 3, lead: 4.4, tail: 1.5, seed: 14 }] },
  { name: 'noise alone', rate: 8000,
    parts: [{ message: A, amplitude: 0.001, snr: -60, lead: 1, tail: 1, seed: 15 }] },
];

test('decode finds what the native tool finds, where it finds it', async (t) => {
  const api = await loadDist();
  const folder = scratch(t);
  const files = [];
  const ours = [];
  const floats = [];  // [rate, file] of the resampled recordings, as the module read them
  for (const [index, c] of cases.entries()) {
    const signed = concat(c.parts.map((part) =>
      new Int8Array(readFileSync(toolEncode(folder, part)).buffer)), Int8Array);
    if (c.rate === 8000) {
      const file = path.join(folder, `${index}.raw`);
      files.push(file);
      writeFileSync(file, signed);
      ours.push(api.decode(signed, 8000));
    } else {
      const wide = toInt16(upsample(Float32Array.from(signed, (x) => x / 128), c.rate));
      const file = path.join(folder, `${index}.wav`);
      writeWav(file, wide, c.rate);
      files.push(file);
      floats.push([index, c.rate, file + '.f32']);
      writeFileSync(file + '.f32', Float32Array.from(wide, (x) => x / 32768));
      ours.push(c.floats ? api.decode(Float32Array.from(wide, (x) => x / 32768), c.rate)
                         : api.decode(wide, c.rate));
    }
  }
  const tool = runNative('sirko-audio', ['decode', '--json', ...files]).trim().split('\n')
    .map((line) => JSON.parse(line).frames ?? []);
  const startsOf = (output) => output.trim().split('\n')
    .map((line) => JSON.parse(line).frames.map((frame) => frame.start_sample));
  const starts = startsOf(runNative('web_native_reference', ['frames', ...files]));
  const library = [];
  for (const [index, rate, file] of floats) {
    library[index] = startsOf(runNative('web_native_reference', ['audio', `${rate}`, file]))[0];
  }

  for (const [index, c] of cases.entries()) {
    await t.test(c.name, () => {
      const found = ours[index];
      assert.deepEqual(found.map(({ message, serial, otp1, otp2 }) => ({ message, serial, otp1, otp2 })),
        tool[index].map(({ message, serial, otp1, otp2 }) => ({ message, serial, otp1, otp2 })));
      const samples = found.map((frame) => Math.round(frame.at * 8000));
      if (c.rate === 8000) {
        assert.deepEqual(samples, starts[index]);
        // The tool's own rounding of the same start.
        assert.deepEqual(samples.map((s) => Math.floor(s / 8 + 0.5) / 1000),
          tool[index].map((frame) => frame.at));
      } else {
        assert.deepEqual(samples, library[index]);
        for (const [i, sample] of samples.entries()) {
          assert.ok(Math.abs(sample - starts[index][i]) <= 4,
            `frame ${i} at sample ${sample}, the tool's at ${starts[index][i]}`);
        }
      }
      // Not vacuous: every frame put in is found, and only those.
      const placed = c.parts.filter((part) => part.amplitude !== 0.001).map((p) => p.message);
      assert.deepEqual(found.map((f) => f.message), placed);
    });
  }
});
