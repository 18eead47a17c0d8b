// Both page faces in headless Chromium, the microphone fed from WAV files
// made with the synthesizer: a page written for the plug-in with only the
// script tag added, and the module's Receiver.
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  distFolder, join, launchChromium, loadModule, openPage, pageResult, scratchFolder, startServer,
  top, writeWav,
} from './support.mjs';

const api = await loadModule();
const folder = scratchFolder();
const kRate = 48000;
const kMessage = '0123456789abcdef0123';
const kFields = api.parse(kMessage);

// A frame after a second of silence, then three more: the fake microphone
// plays it in a loop.
const frameWav = writeWav(path.join(folder, 'frame.wav'),
  join(kRate, api.encode(kMessage, { sampleRate: kRate, speed: 1.01 }), 3 * kRate), kRate);
const silentWav = writeWav(path.join(folder, 'silence.wav'), new Float32Array(kRate), kRate);

// The site without its .wasm: the capture Worker cannot load the module.
const brokenFolder = path.join(folder, 'broken');
mkdirSync(brokenFolder);
for (const file of readdirSync(distFolder)) {
  if (!file.endsWith('.wasm')) copyFileSync(path.join(distFolder, file), path.join(brokenFolder, file));
}

let server;
before(async () => {
  server = await startServer({ dist: distFolder, pages: path.join(top, 'tests/browser/pages'),
                               broken: brokenFolder });
});
after(() => server.stop());

const pageUrl = (name) => new URL(`pages/${name}`, server.url).href;

// The Base64 text of "b64" as the signed samples it holds.
function signedSamples(b64) {
  assert.ok(b64.split('\n').every((line) => line.length <= 72), 'lines of at most 72');
  return new Int8Array(Buffer.from(b64.replace(/\n/g, ''), 'base64'));
}

function logged(log, key) {
  const line = log.find((entry) => entry.startsWith(`${key} `));
  return line === undefined ? undefined : line.slice(key.length + 1);
}

describe('a microphone that hears a frame', () => {
  let browser;
  before(async () => { browser = await launchChromium(frameWav); });
  after(() => browser?.close());

  test('a page written for the plug-in gets every field', async () => {
    const page = await openPage(browser, pageUrl('plugin.html'));
    const { code, log } = await pageResult(page);
    assert.equal(code, 0, log.join('\n'));
    assert.equal(logged(log, 'version'), '1.3.0');
    assert.equal(logged(log, 'second record:'), 'A capture is already in progress');
    assert.match(logged(log, 'capturesuccess'), / 0$/, 'no argument');
    assert.equal(logged(log, 'serial'), kFields.serial);
    assert.equal(logged(log, 'otp1'), `${kFields.otp1}`);
    assert.equal(logged(log, 'otp2'), `${kFields.otp2}`);
    assert.equal(logged(log, 'message'), kMessage);
    // The window's signed samples hold the frame: they decode to it.
    const samples = signedSamples(logged(log, 'b64'));
    assert.ok(samples.length >= 16000 && samples.length <= 80000, `${samples.length} samples`);
    assert.deepEqual(api.decode(samples, 8000).map((frame) => frame.message), [kMessage]);
    await page.waitForFunction(() => window.microphoneReleased());
    assert.equal(await page.evaluate(() => window.onloadArgument === document.getElementById('capture')), true);
    // Read-only, as the plug-in's: assigning changes nothing and throws nothing.
    assert.deepEqual(await page.evaluate(() => {
      const plugin = document.getElementById('capture');
      const before = ['version', 'serial', 'otp1', 'otp2', 'message', 'b64'].map((name) => plugin[name]);
      for (const name of ['version', 'serial', 'otp1', 'otp2', 'message', 'b64']) plugin[name] = 'x';
      return ['version', 'serial', 'otp1', 'otp2', 'message', 'b64'].map((name, i) => plugin[name] === before[i]);
    }), [true, true, true, true, true, true]);
    const onloadAfter = await page.evaluate(() => window.onloadAfter);
    assert.ok(onloadAfter >= 240 && onloadAfter < 1500, `onload after ${onloadAfter} ms`);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('three elements, three outcomes: an element removed mid-capture says nothing more', async () => {
    const page = await openPage(browser, pageUrl('blank.html'));
    const outcome = await page.evaluate(() => new Promise((resolve) => {
      const events = { short: [], kept: [], removed: [] };
      const make = (tag) => {
        const element = document.createElement(tag);
        element.setAttribute('type', 'application/x-sirko_audio');
        document.body.appendChild(element);
        return element;
      };
      // An <embed> takes its parameters as attributes: one second, before
      // the frame (which ends 2.1 s in) can be heard.
      const short = make('embed');
      short.setAttribute('timeout', '1');
      const kept = make('object');
      const removed = make('object');
      const elements = { short, kept, removed };
      // Added later, the elements are answered once the observer has run.
      setTimeout(() => {
        for (const [name, element] of Object.entries(elements)) {
          element.oncapturesuccess = () => events[name].push(`success ${element.message}`);
          element.ontimeout = () => events[name].push('timeout');
          const dropped = () => events[name].push('a listener that was removed');
          element.addEventListener('oncapturesuccess', dropped);
          element.removeEventListener('capturesuccess', dropped);
          for (const type of ['audioerror', 'decodingerror', 'unexpected']) {
            element.addEventListener(type, (text) => events[name].push(`${type} ${text}`));
          }
          element.record();
        }
        // Removed once all three hold the microphone (the road loads its
        // files before it asks, which takes longer on a loaded machine).
        const startedAt = performance.now();
        const removeWhenListening = () => {
          if (window.microphoneTaken() < 3 && performance.now() - startedAt < 5000) {
            setTimeout(removeWhenListening, 50);
            return;
          }
          removed.remove();
          const taken = window.microphoneTaken();
          // Long enough for the kept one to hear the frame.
          setTimeout(() => resolve({ events, taken, keptMessage: kept.message,
                                     removedMessage: removed.message }), 9000);
        };
        setTimeout(removeWhenListening, 500);
      }, 0);
    }));
    assert.deepEqual(outcome.events,
                     { short: ['timeout'], kept: [`success ${kMessage}`], removed: [] });
    assert.equal(outcome.taken, 3);
    assert.equal(outcome.removedMessage, '');
    assert.equal(await page.evaluate(() => window.microphoneReleased()), true);
    await page.close();
  });

  test('the Receiver resolves with the fields and fires capturesuccess', async () => {
    const page = await openPage(browser, pageUrl('receiver.html'));
    await page.waitForFunction(() => window.receiverReady);
    const result = await page.evaluate(async () => {
      const receiver = new Receiver({ timeout: 10 });
      let detail = null;
      receiver.addEventListener('capturesuccess', (event) => { detail = event.detail; });
      const fields = await receiver.record();
      return { fields, detail, released: window.microphoneReleased() };
    });
    assert.equal(result.fields.serial, kFields.serial);
    assert.equal(result.fields.otp1, kFields.otp1);
    assert.equal(result.fields.otp2, kFields.otp2);
    assert.equal(result.fields.message, kMessage);
    assert.deepEqual(api.decode(signedSamples(result.fields.b64), 8000).map((f) => f.message), [kMessage]);
    assert.deepEqual(result.detail, result.fields);
    assert.equal(result.released, true);
    await page.close();
  });

  test('a Worker that cannot load the module: one "onunexpected" with the plug-in\'s prefix', async () => {
    const page = await openPage(browser, pageUrl('bare.html'));
    const events = await page.evaluate(async () => {
      const script = document.createElement('script');
      script.src = '/broken/sirko-audio-plugin.js';
      await new Promise((resolve) => { script.onload = resolve; document.head.appendChild(script); });
      const element = document.createElement('object');
      element.type = 'application/x-sirko_audio';
      document.body.appendChild(element);
      await new Promise((resolve) => setTimeout(resolve, 0));
      const seen = [];
      return new Promise((resolve) => {
        for (const type of ['capturesuccess', 'timeout', 'audioerror', 'decodingerror', 'unexpected']) {
          element.addEventListener(type, (text) => {
            seen.push([type, text]);
            setTimeout(() => resolve({ seen, released: window.microphoneReleased() }), 500);
          });
        }
        element.record();
      });
    });
    assert.equal(events.seen.length, 1, JSON.stringify(events.seen));
    assert.equal(events.seen[0][0], 'unexpected');
    assert.match(events.seen[0][1], /^INTERNAL ERROR : Unhandled exception. sirko-audio: cannot load .*sirko-audio.wasm: HTTP 404$/);
    assert.equal(events.released, true);
    await page.close();
  });

  test('listen() yields the looped frame once per playing until aborted; record() then keeps its Worker', async () => {
    const page = await openPage(browser, pageUrl('receiver.html'));
    await page.waitForFunction(() => window.receiverReady);
    const result = await page.evaluate(async () => {
      const Made = window.Worker;
      let workers = 0;
      window.Worker = class extends Made {
        constructor(...args) { super(...args); ++workers; }
      };
      const receiver = new Receiver({ timeout: 10 });
      const controller = new AbortController();
      // Two playings, or as long as a loaded machine may need for them.
      const lastChance = setTimeout(() => controller.abort(), 40000);
      const heard = [];
      for await (const frame of receiver.listen({ signal: controller.signal })) {
        heard.push({ message: frame.message, b64: frame.b64, at: frame.at.getTime(),
                     recording: receiver.recording });
        if (heard.length === 2) controller.abort();
      }
      clearTimeout(lastChance);
      const released = window.microphoneReleased() && !receiver.recording;
      const again = await receiver.record();
      return { heard, released, again: again.message, workers };
    });
    // The file plays a frame every 5.04 s.
    assert.equal(result.heard.length, 2, `heard ${result.heard.length}`);
    for (const [index, frame] of result.heard.entries()) {
      assert.equal(frame.message, kMessage);
      assert.equal(frame.recording, true);
      assert.deepEqual(api.decode(signedSamples(frame.b64), 8000).map((f) => f.message), [kMessage]);
      if (index > 0) assert.ok(frame.at - result.heard[index - 1].at > 4000, 'each playing once');
    }
    assert.deepEqual([result.released, result.again, result.workers], [true, kMessage, 1]);
    await page.close();
  });

  test('abort() and an AbortSignal end the capture and release the microphone', async () => {
    const page = await openPage(browser, pageUrl('receiver.html'));
    await page.waitForFunction(() => window.receiverReady);
    const result = await page.evaluate(async () => {
      const receiver = new Receiver();
      const events = [];
      for (const type of ['capturesuccess', 'timeout', 'audioerror', 'decodingerror', 'unexpected']) {
        receiver.addEventListener(type, () => events.push(type));
      }
      // Once the capture listens: on a loaded machine its Worker may take
      // more than a moment to load the module.
      const listening = async (count) => {
        while (window.microphoneTaken() < count) await new Promise((resolve) => setTimeout(resolve, 50));
        await new Promise((resolve) => setTimeout(resolve, 300));
      };
      const first = receiver.record().catch((error) => error.name);
      await listening(1);
      receiver.abort();
      const byAbort = await first;
      const controller = new AbortController();
      const second = receiver.record({ signal: controller.signal }).catch((error) => error.name);
      await listening(2);
      controller.abort();
      const bySignal = await second;
      await new Promise((resolve) => setTimeout(resolve, 500));
      return { byAbort, bySignal, events, released: window.microphoneReleased(),
               taken: window.microphoneTaken() };
    });
    assert.deepEqual(result, { byAbort: 'AbortError', bySignal: 'AbortError', events: [],
                               released: true, taken: 2 });
    await page.close();
  });
});

describe('a silent microphone', () => {
  let browser;
  // A name that is not this machine's: a page from it is no secure context.
  before(async () => {
    browser = await launchChromium(silentWav, { args: ['--host-resolver-rules=MAP insecure.test 127.0.0.1'] });
  });
  after(() => browser?.close());

  test('timeout=1: "ontimeout" 1.0 to 1.8 s after "record", no argument', async () => {
    const page = await openPage(browser, `${pageUrl('plugin.html')}?timeout=1`);
    const { code, log } = await pageResult(page);
    assert.equal(code, 1, log.join('\n'));
    const [after, count] = logged(log, 'timeout').split(' ').map(Number);
    assert.ok(after >= 1000 && after <= 1800, `ontimeout after ${after} ms`);
    assert.equal(count, 0);
    await page.waitForFunction(() => window.microphoneReleased());
    assert.deepEqual(await page.evaluate(() => {
      const plugin = document.getElementById('capture');
      return [plugin.serial, plugin.otp1, plugin.otp2, plugin.message, plugin.b64];
    }), ['', 0, 0, '', '']);
    await page.close();
  });

  test('a page that is no secure context: "onaudioerror" says so', async () => {
    const insecure = new URL(`${pageUrl('plugin.html')}?timeout=3`);
    insecure.hostname = 'insecure.test';
    const page = await openPage(browser, insecure.href);
    const { code, log } = await pageResult(page);
    assert.equal(code, 2, log.join('\n'));
    assert.equal(logged(log, 'audioerror'), 'The page may not use the microphone: it is not a ' +
                 'secure context (serve it over https:// or from http://localhost) 1');
    await page.close();
  });

  test('the Receiver plays a frame through the speakers and resolves when it has played', async () => {
    const page = await openPage(browser, pageUrl('receiver.html'));
    await page.waitForFunction(() => window.receiverReady);
    const took = await page.evaluate(async (message) => {
      const start = performance.now();
      await new Receiver().play(message, { speed: 1.02 });
      return { ms: performance.now() - start, closed: window.microphoneReleased() };
    }, kMessage);
    // The frame lasts about a second.
    assert.ok(took.ms > 800 && took.ms < 5000, `${took.ms} ms`);
    assert.equal(took.closed, true);
    await page.close();
  });

  test('the Receiver rejects with TimeoutError', async () => {
    const page = await openPage(browser, pageUrl('receiver.html'));
    await page.waitForFunction(() => window.receiverReady);
    const result = await page.evaluate(async () => {
      const receiver = new Receiver({ timeout: '1' });
      let fired = 0;
      receiver.addEventListener('timeout', () => { ++fired; });
      const error = await receiver.record().catch((e) => e);
      return { name: error.name, isError: error instanceof Error, fired,
               released: window.microphoneReleased() };
    });
    assert.deepEqual(result, { name: 'TimeoutError', isError: true, fired: 1, released: true });
    await page.close();
  });
});

describe('a microphone the page may not use', () => {
  let browser;
  before(async () => { browser = await launchChromium(silentWav, { deny: true }); });
  after(() => browser?.close());

  test('one "onaudioerror" that says permission was refused', async () => {
    const page = await openPage(browser, pageUrl('plugin.html'));
    const { code, log } = await pageResult(page);
    assert.equal(code, 2, log.join('\n'));
    assert.equal(logged(log, 'audioerror'),
                 'The page may not use the microphone: permission was refused 1');
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal((await page.evaluate(() => window.runnerLog)).length, log.length, 'one event');
    await page.close();
  });

  test('the Receiver rejects with AudioError', async () => {
    const page = await openPage(browser, pageUrl('receiver.html'));
    await page.waitForFunction(() => window.receiverReady);
    const error = await page.evaluate(() => new Receiver().record().catch((e) => [e.name, e.message]));
    assert.deepEqual(error, ['AudioError', 'The page may not use the microphone: permission was refused']);
    await page.close();
  });
});
