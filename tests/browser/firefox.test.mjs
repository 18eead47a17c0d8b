// A second engine: the plug-in page and the Receiver again, in Firefox ESR
// with its microphone a real operating-system road (a PulseAudio server of
// the test's own: a WAV played into a null sink whose monitor is the
// default source). Firefox runs its audio graph at the device's rate.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  distFolder, join, launchFirefox, loadModule, pageWatch, scratchFolder, startPulseAudio, startServer, top,
  writeWav,
} from './support.mjs';

const api = await loadModule();
const folder = scratchFolder();
const kRate = 44100;
const kMessage = 'deadbeef010203040506';
const kFields = api.parse(kMessage);
const frameWav = writeWav(path.join(folder, 'frame.wav'),
  join(kRate / 2, api.encode(kMessage, { sampleRate: kRate, speed: 0.99 }), kRate), kRate);

let server;
let pulse;
let browser;
before(async () => {
  server = await startServer({ dist: distFolder, pages: path.join(top, 'tests/browser/pages') });
  pulse = await startPulseAudio(folder);
  browser = await launchFirefox(pulse.env);
});
after(async () => {
  await browser?.close();
  await pulse?.stop();
  await server?.stop();
});

async function open(name) {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(pageWatch);
  await page.goto(new URL(`pages/${name}`, server.url).href);
  return page;
}

test('a page written for the plug-in gets every field', async () => {
  const stop = pulse.play(frameWav);
  try {
    const page = await open('plugin.html');
    await page.waitForFunction(() => window.runnerDone !== undefined, { timeout: 30000 });
    const log = await page.evaluate(() => window.runnerLog);
    assert.ok(log.includes(`serial ${kFields.serial}`) && log.includes(`message ${kMessage}`),
              log.join('\n'));
    assert.ok(log.includes(`otp1 ${kFields.otp1}`) && log.includes(`otp2 ${kFields.otp2}`));
    await page.waitForFunction(() => window.microphoneReleased());
    await page.close();
  } finally {
    stop();
  }
});

test('the Receiver resolves with the fields, and rejects with TimeoutError on silence', async () => {
  const page = await open('receiver.html');
  await page.waitForFunction(() => window.receiverReady);
  const silent = await page.evaluate(async () => {
    const error = await new Receiver({ timeout: 1 }).record().catch((e) => e);
    return [error.name, window.microphoneReleased()];
  });
  assert.deepEqual(silent, ['TimeoutError', true]);
  const stop = pulse.play(frameWav);
  try {
    const fields = await page.evaluate(async () => {
      const { serial, otp1, otp2, message } = await new Receiver().record();
      return { serial, otp1, otp2, message, released: window.microphoneReleased() };
    });
    assert.deepEqual(fields, { ...kFields, message: kMessage, released: true });
  } finally {
    stop();
  }
  await page.close();
});

test('what play() sends through the speakers comes back through the microphone', async () => {
  // The page's output is the null sink, whose monitor is its microphone.
  const page = await open('receiver.html');
  await page.waitForFunction(() => window.receiverReady);
  const fields = await page.evaluate(async (message) => {
    const listening = new Receiver().record();
    await new Promise((resolve) => setTimeout(resolve, 700));
    await new Receiver().play(message, { speed: 1.03 });
    const { serial, otp1, otp2 } = await listening;
    return { serial, otp1, otp2 };
  }, kMessage);
  assert.deepEqual(fields, kFields);
  await page.close();
});
