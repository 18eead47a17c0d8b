// The road's sensitivity, through Chromium's file-fed microphone: frames
// under white noise at -8 dB per-sample SNR in the band the receiver
// hears. Frame and noise are made at 8000 per second and only their sum is
// brought to the WAV's rate (band-limited interpolation, as the Node tests do), so the road's
// resampler cannot gain by filtering noise away. The capture must also
// keep the stream's level: no gain control anywhere on the road.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  distFolder, launchChromium, loadModule, openPage, scratchFolder, startServer, top, writeWav,
} from './support.mjs';
import { upsample } from '../web/support.mjs';

const api = await loadModule();
const folder = scratchFolder();
// Chromium's fake microphone starts its file anew at every capture, so
// each trial is a browser of its own: half of them at each rate.
const kTrials = 20;
const kSnrDb = -8;
const kSeconds = 2.5;
const kAmplitude = 0.12;  // the noise's peaks stay below full scale

// Deterministic Gaussian noise (xorshift and Box-Muller).
function gaussian(seed) {
  let state = seed >>> 0 || 1;
  const uniform = () => {
    state ^= state << 13; state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5; state >>>= 0;
    return (state + 0.5) / 4294967296;
  };
  return () => Math.sqrt(-2 * Math.log(uniform())) * Math.cos(2 * Math.PI * uniform());
}

// Trial i's recording at 8000 per second: its own message, speed and
// noise; the frame a quarter second in, noise throughout, at the power
// that gives the SNR over the frame's own samples.
function recording(i) {
  const message = `${(0x10000000 + i * 0x01234567).toString(16).slice(-8)}00112233${(i * 797).toString(16).padStart(4, '0')}`;
  const frame = api.encode(message, { sampleRate: 8000, amplitude: kAmplitude,
                                      speed: 0.96 + (0.08 * i) / (kTrials - 1) });
  const samples = new Float32Array(kSeconds * 8000);
  samples.set(frame, 2000);
  const signalPower = frame.reduce((sum, value) => sum + value * value, 0) / frame.length;
  const sigma = Math.sqrt(signalPower / 10 ** (kSnrDb / 10));
  const noise = gaussian(20261213 + i);
  for (let n = 0; n < samples.length; ++n) samples[n] += sigma * noise();
  return { message, samples };
}

const rms = (values, scale = 1) =>
  Math.sqrt(values.reduce((sum, v) => sum + (v * scale) ** 2, 0) / values.length);

let server;
before(async () => {
  server = await startServer({ dist: distFolder, pages: path.join(top, 'tests/browser/pages') });
});
after(() => server.stop());

test(`at least 19 of ${kTrials} frames at ${kSnrDb} dB through the microphone, the level kept`, async (t) => {
  const outcomes = [];
  const levels = [];
  for (let i = 0; i < kTrials; ++i) {
    const rate = i % 2 ? 48000 : 44100;
    const { message, samples } = recording(i);
    const wav = writeWav(path.join(folder, `trial-${i}.wav`), upsample(samples, rate), rate);
    const browser = await launchChromium(wav);
    try {
      const page = await openPage(browser, new URL('pages/receiver.html', server.url).href);
      await page.waitForFunction(() => window.receiverReady);
      const outcome = await page.evaluate(() => new Receiver({ timeout: 6 }).record().then(
        ({ message, b64 }) => ({ message, b64 }), (error) => ({ error: error.name })));
      outcomes.push({ rate, sent: message, ...outcome });
      if (outcome.b64) {
        // Noise dominates both the window and the recording.
        const window = new Int8Array(Buffer.from(outcome.b64.replace(/\n/g, ''), 'base64'));
        levels.push(20 * Math.log10(rms(window) / rms(samples, 128)));
      }
    } finally {
      await browser.close();
    }
  }
  const summary = JSON.stringify(outcomes.map(({ rate, sent, message, error }) =>
    `${rate} ${sent}: ${message ?? error}`));
  assert.deepEqual(outcomes.filter((o) => o.message && o.message !== o.sent), [], 'no wrong frame');
  const heard = outcomes.filter((o) => o.message === o.sent).length;
  t.diagnostic(`${heard} of ${kTrials} heard; window levels ${levels.map((db) => db.toFixed(2)).join(' ')} dB`);
  assert.ok(heard >= 19, `${heard} of ${kTrials}: ${summary}`);
  for (const db of levels) assert.ok(Math.abs(db) < 1.5, `window level ${db.toFixed(2)} dB from the recording's`);
});
