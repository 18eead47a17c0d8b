// A third engine: both page faces in WebKit (Debian's WebKitGTK), driven
// over WebDriver, its microphone a PulseAudio source of the test's own.
// WebKit differs from the other engines in what it offers and reports:
// no monitor source as a microphone, no sample rate in the track's
// settings, voice processing that cannot all be turned off, and silence
// for its first moments; the road has to cope with each.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  distFolder, join, loadModule, pageWatch, scratchFolder, startPulseAudio, startServer, top, writeWav,
} from './support.mjs';
import { launchWebKit, startXvfb, withWatch } from './webkit.mjs';

const api = await loadModule();
const folder = scratchFolder();
const kRate = 48000;
const kMessage = 'c0ffee0102a0b0c0d0e0';
const kFields = api.parse(kMessage);
const frameWav = writeWav(path.join(folder, 'frame.wav'),
  join(kRate / 2, api.encode(kMessage, { sampleRate: kRate, speed: 1.02 }), kRate), kRate);

// The test pages served again with the watch (the page runner's `runner`
// and the record of microphones) as their first script.
const pages = path.join(folder, 'pages');
mkdirSync(pages);
for (const name of ['plugin.html', 'receiver.html']) {
  const page = readFileSync(path.join(top, 'tests/browser/pages', name), 'utf8');
  writeFileSync(path.join(pages, name), withWatch(page, pageWatch));
}

let server;
let display;
before(async () => {
  server = await startServer({ dist: distFolder, pages });
  display = await startXvfb();
});
after(async () => {
  await display?.stop();
  await server?.stop();
});

const pageUrl = (name) => new URL(`pages/${name}`, server.url).href;

function logged(log, key) {
  const line = log.find((entry) => entry.startsWith(`${key} `));
  return line === undefined ? undefined : line.slice(key.length + 1);
}

describe('a microphone', () => {
  let pulse;
  let browser;
  before(async () => {
    pulse = await startPulseAudio(path.join(folder, 'pulse'), { remap: true });
    browser = await launchWebKit({ ...pulse.env, DISPLAY: display.display });
  });
  after(async () => {
    await browser?.close();
    await pulse?.stop();
  });

  test('a page written for the plug-in gets every field and the window\'s samples', async () => {
    const stop = pulse.play(frameWav);
    try {
      await browser.goto(pageUrl('plugin.html'));
      await browser.waitFor(() => window.runnerDone !== undefined, 40000);
      const log = await browser.evaluate(() => window.runnerLog);
      assert.match(logged(log, 'capturesuccess') ?? '', / 0$/, log.join('\n'));
      assert.equal(logged(log, 'serial'), kFields.serial);
      assert.equal(logged(log, 'otp1'), `${kFields.otp1}`);
      assert.equal(logged(log, 'otp2'), `${kFields.otp2}`);
      assert.equal(logged(log, 'message'), kMessage);
      const samples = new Int8Array(Buffer.from(logged(log, 'b64').replace(/\n/g, ''), 'base64'));
      assert.deepEqual(api.decode(samples, 8000).map((frame) => frame.message), [kMessage]);
      await browser.waitFor(() => window.microphoneReleased());
    } finally {
      stop();
    }
  });

  test('silence: "ontimeout" and TimeoutError; abort() and an element removed end the capture quietly', async () => {
    await browser.goto(pageUrl('plugin.html?timeout=1'));
    await browser.waitFor(() => window.runnerDone !== undefined);
    const log = await browser.evaluate(() => window.runnerLog);
    assert.match(logged(log, 'timeout') ?? '', / 0$/, log.join('\n'));
    await browser.waitFor(() => window.microphoneReleased());

    await browser.goto(pageUrl('receiver.html'));
    await browser.waitFor(() => window.receiverReady);
    const outcome = await browser.evaluate(async () => {
      const timedOut = await new Receiver({ timeout: 1 }).record().catch((error) => error.name);
      const controller = new AbortController();
      const aborted = new Receiver().record({ signal: controller.signal }).catch((error) => error.name);
      setTimeout(() => controller.abort(), 500);
      return { timedOut, aborted: await aborted };
    });
    assert.deepEqual(outcome, { timedOut: 'TimeoutError', aborted: 'AbortError' });
    await browser.waitFor(() => window.microphoneReleased());

    await browser.goto(pageUrl('plugin.html?manual'));
    // An element that leaves the page mid-capture says nothing more.
    await browser.waitFor(() => window.onloadArgument !== undefined);
    const removed = await browser.evaluate(async () => {
      const plugin = document.getElementById('capture');
      const events = [];
      for (const type of ['capturesuccess', 'timeout', 'audioerror', 'decodingerror', 'unexpected']) {
        plugin.addEventListener(type, () => events.push(type));
      }
      plugin.record();
      const asked = performance.now();
      while (!window.microphoneTaken() && performance.now() - asked < 10000) {
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      await new Promise((resolve) => setTimeout(resolve, 300));
      plugin.remove();
      await new Promise((resolve) => setTimeout(resolve, 1500));
      return { events, taken: window.microphoneTaken(), released: window.microphoneReleased() };
    });
    assert.deepEqual(removed, { events: [], taken: 1, released: true });
  });

  test('the Receiver resolves with the fields; play() after a click comes back through the microphone', async () => {
    await browser.goto(pageUrl('receiver.html'));
    await browser.waitFor(() => window.receiverReady);
    await browser.evaluate((message) => {
      window.heard = new Receiver({ timeout: 20 }).record()
        .then(({ serial, otp1, otp2, message: heard }) => ({ serial, otp1, otp2, message: heard }),
              (error) => ({ error: `${error.name}: ${error.message}` }));
      const button = document.createElement('button');
      button.id = 'play';
      button.textContent = 'play';
      // The page's output is the null sink, whose monitor is its microphone.
      button.onclick = () => {
        window.played = new Receiver().play(message, { speed: 0.98 }).then(() => 'played', (error) => error.name);
      };
      document.body.appendChild(button);
    }, kMessage);
    // WebKit's microphone gives silence for its first moments.
    await new Promise((resolve) => setTimeout(resolve, 3000));
    await browser.click('#play');
    assert.deepEqual(await browser.evaluate(() => window.heard), { ...kFields, message: kMessage });
    assert.equal(await browser.evaluate(() => window.played), 'played');
    await browser.waitFor(() => window.microphoneReleased());
  });
});

describe('no microphone', () => {
  let pulse;
  let browser;
  before(async () => {
    // Only the null sink's monitor, which WebKit does not offer.
    pulse = await startPulseAudio(path.join(folder, 'pulse-none'));
    browser = await launchWebKit({ ...pulse.env, DISPLAY: display.display });
  });
  after(async () => {
    await browser?.close();
    await pulse?.stop();
  });

  test('"onaudioerror" and AudioError say that no microphone was found', async () => {
    await browser.goto(pageUrl('plugin.html'));
    await browser.waitFor(() => window.runnerDone !== undefined);
    const log = await browser.evaluate(() => window.runnerLog);
    assert.equal(logged(log, 'audioerror'), 'Unable to find a microphone 1', log.join('\n'));
    await browser.goto(pageUrl('receiver.html'));
    await browser.waitFor(() => window.receiverReady);
    const error = await browser.evaluate(() => new Receiver().record().catch((e) => [e.name, e.message]));
    assert.deepEqual(error, ['AudioError', 'Unable to find a microphone']);
  });
});
