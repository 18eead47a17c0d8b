// The web road deployed as sites deploy it: pages that load the scripts
// from files, the scripts on another origin, a content security policy, a
// frame, play() at load, a permission prompt left open. The driver never
// touches a page before its outcome (in Chromium a single evaluate counts
// as the user's gesture): each page tells its outcomes on its console,
// "sirko-outcome {face, kind, text}".
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  distFolder, fromWeb, join, kChromium, launchChromium, launchFirefox, loadModule, pageWatch,
  scratchFolder, startPulseAudio, startServer, writeWav,
} from './support.mjs';

const api = await loadModule();
const folder = scratchFolder();
const kMessage = 'c0ffee00112233445566';
const kRate = 48000;
const frameWav = writeWav(path.join(folder, 'frame.wav'),
  join(kRate, api.encode(kMessage, { sampleRate: kRate, speed: 1.01 }), 3 * kRate), kRate);

// The site's own files: what reports, and the pages, made below.
const site = path.join(folder, 'site');
mkdirSync(site);
writeFileSync(path.join(site, 'report.js'), `
function report(face, kind, text) {
  console.log('sirko-outcome ' + JSON.stringify({ face: face, kind: kind,
    text: text === undefined ? null : String(text) }));
}
function wire(p) {
  ['capturesuccess', 'timeout', 'audioerror', 'decodingerror', 'unexpected'].forEach(function (kind) {
    p.addEventListener(kind, function (text) {
      report('plugin', kind, kind === 'capturesuccess' ? p.message : text);
    });
  });
}
`);
// For pages under a policy that forbids inline scripts.
writeFileSync(path.join(site, 'wire.js'), `var p = document.getElementById('p'); wire(p); p.record();\n`);
writeFileSync(path.join(site, 'receive.js'), `import { Receiver } from '../dist/sirko-audio.js';
new Receiver().record().then((r) => report('receiver', 'capturesuccess', r.message),
                             (e) => report('receiver', e.name, e.message));
`);
// The scripts' folder without its Worker, and without its worklet.
const broken = path.join(folder, 'broken');
const noWorklet = path.join(folder, 'no-worklet');
for (const [into, missing] of [[broken, 'sirko-audio-worker.js'], [noWorklet, 'sirko-audio-worklet.js']]) {
  mkdirSync(into);
  for (const file of readdirSync(distFolder)) {
    if (file !== missing) copyFileSync(path.join(distFolder, file), path.join(into, file));
  }
}

const kElement = '<object id="p" type="application/x-sirko_audio"><param name="timeout" value="10"></object>';
const plugin = (lib) => `<script src="${lib}sirko-audio-plugin.js"></script>`;
const wiredInline = '<script>var p = document.getElementById("p"); wire(p); p.record();</script>';
const onProperties = `var p = document.getElementById("p");
  p.oncapturesuccess = function () { report("plugin", "capturesuccess", p.message); };
  p.ontimeout = function () { report("plugin", "timeout"); };
  p.onaudioerror = function (text) { report("plugin", "audioerror", text); };
  p.ondecodingerror = function (text) { report("plugin", "decodingerror", text); };
  p.onunexpected = function (text) { report("plugin", "unexpected", text); };
  p.record();`;

// Page name → its body; `lib` is the scripts' folder as the page names it.
const pages = {
  // Where pages written for the plug-in wire it.
  'inline-after': (lib) => `${plugin(lib)}<script src="report.js"></script>${kElement}${wiredInline}`,
  'domcontentloaded': (lib) => `${plugin(lib)}<script src="report.js"></script>
    <script>document.addEventListener("DOMContentLoaded", function () { ${onProperties} });</script>${kElement}`,
  'onload': (lib) => `${plugin(lib)}<script src="report.js"></script>
    <script>window.onload = function () { var p = document.getElementById("p"); wire(p); p.record(); };</script>${kElement}`,
  'script-after': (lib) => `<script src="report.js"></script>${kElement}${plugin(lib)}<script>${onProperties}</script>`,
  'receiver': (lib) => `<script src="report.js"></script><script type="module">
    import { Receiver } from '${lib}sirko-audio.js';
    new Receiver().record().then((r) => report('receiver', 'capturesuccess', r.message),
                                 (e) => report('receiver', e.name, e.message));</script>`,
  // No inline script: for a strict policy.
  'plugin-files': (lib) => `${plugin(lib)}<script src="report.js"></script>${kElement}<script src="wire.js"></script>`,
  'receiver-files': () => '<script src="report.js"></script><script type="module" src="receive.js"></script>',
  'play-at-load': (lib) => `<script src="report.js"></script><script type="module">
    import { Receiver } from '${lib}sirko-audio.js';
    const start = performance.now();
    new Receiver().play('${kMessage}').then(() => report('play', 'played'),
      (e) => report('play', e.name, Math.round(performance.now() - start) + ' ' + e.message));</script>`,
  // Both faces at timeout=1, for a prompt nobody answers.
  'both-short': (lib) => `${plugin(lib)}<script src="report.js"></script>
    <object id="p" type="application/x-sirko_audio"><param name="timeout" value="1"></object>${wiredInline}
    <script type="module">
    import { Receiver } from '${lib}sirko-audio.js';
    new Receiver({ timeout: 1 }).record().then((r) => report('receiver', 'capturesuccess', r.message),
                                               (e) => report('receiver', e.name, e.message));</script>`,
};

// The servers: the site, a folder of scripts on another origin (with and
// without CORS), and the site under policies.
const kPolicies = {
  strict: "default-src 'self'",
  sufficient: "script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'",
};
const servers = {};
before(async () => {
  const roots = { site, dist: distFolder, broken, 'no-worklet': noWorklet };
  servers.site = await startServer(roots);
  servers.cdn = await startServer(roots, ['--cors']);
  servers.noCors = await startServer(roots);
  for (const [name, policy] of Object.entries(kPolicies)) {
    servers[name] = await startServer(roots, ['--header', `Content-Security-Policy: ${policy}`]);
  }
  // Scripts from the CDN under a policy that allows them everywhere but
  // in worker-src.
  const cdn = new URL(servers.cdn.url).origin;
  const cdnPolicy = (workers) => ['--header', 'Content-Security-Policy: ' +
    `script-src 'self' 'unsafe-inline' ${cdn} 'wasm-unsafe-eval'; worker-src ${workers}; connect-src 'self' ${cdn}`];
  servers.noBlob = await startServer(roots, cdnPolicy("'self'"));
  // The line the docs give for scripts on another origin.
  servers.cdnPolicy = await startServer(roots, cdnPolicy(`blob: ${cdn}`));
  // blob: alone: the Worker starts, its imports from the CDN do not.
  servers.blobOnly = await startServer(roots, cdnPolicy('blob:'));
});
after(async () => {
  for (const server of Object.values(servers)) await server.stop();
});

// The address of `page` on server `at`, its scripts from server `lib`
// (the same when not given), written out for this pair.
let made = 0;
function pageUrl(page, at, { lib = at, libFolder = 'dist' } = {}) {
  const libUrl = at === lib ? `../${libFolder}/` : new URL(`${libFolder}/`, servers[lib].url).href;
  const name = `${page}-${++made}.html`;
  writeFileSync(path.join(site, name), `<!DOCTYPE html>\n<title>${page}</title>\n${pages[page](libUrl)}\n`);
  return new URL(`site/${name}`, servers[at].url).href;
}

// A page whose outcomes (of every frame) are collected from its console.
function collect(page) {
  const outcomes = [];
  const waiting = [];
  page.on('console', (message) => {
    const text = typeof message.text === 'function' ? message.text() : String(message.text);
    if (process.env.SIRKO_BROWSER_CONSOLE) console.log(`[page] ${text}`);
    if (!text.startsWith('sirko-outcome ')) return;
    outcomes.push(JSON.parse(text.slice('sirko-outcome '.length)));
    for (const wait of waiting.splice(0)) wait();
  });
  // The first `count` outcomes, or those seen by `ms` milliseconds.
  page.outcomes = (count, ms = 30000) => new Promise((resolve) => {
    const timer = setTimeout(() => resolve(outcomes.slice()), ms);
    const check = () => {
      if (outcomes.length >= count) {
        clearTimeout(timer);
        resolve(outcomes.slice(0, count));
      } else {
        waiting.push(check);
      }
    };
    check();
  });
  return page;
}

async function open(browser, url) {
  const page = collect(await browser.newPage());
  await page.addInitScript(pageWatch);
  await page.goto(url);
  return page;
}

const success = (face) => ({ face, kind: 'capturesuccess', text: kMessage });

describe('Chromium, a microphone that hears a frame', () => {
  let browser;
  before(async () => { browser = await launchChromium(frameWav); });
  after(() => browser?.close());

  // [what, page, server, options, expected outcome, microphone asked for]
  const cases = [
    ['listeners from an inline script right after the element', 'inline-after', 'site', {}, success('plugin'), 1],
    ['on... properties at DOMContentLoaded', 'domcontentloaded', 'site', {}, success('plugin'), 1],
    ['listeners at window onload', 'onload', 'site', {}, success('plugin'), 1],
    ['the face\'s script after the element', 'script-after', 'site', {}, success('plugin'), 1],
    ['the plug-in face from another origin', 'inline-after', 'site', { lib: 'cdn' }, success('plugin'), 1],
    ['the Receiver from another origin', 'receiver', 'site', { lib: 'cdn' }, success('receiver'), 1],
    ['another origin without CORS', 'inline-after', 'site', { lib: 'noCors' },
      { face: 'plugin', kind: 'unexpected', text: /^INTERNAL ERROR : Unhandled exception. cannot load http:\/\/127\.0\.0\.1:\d+\/dist\/sirko-audio-worker\.js: the request failed \(another origin must send Access-Control-Allow-Origin\)$/ }, 0],
    ['a site without the Worker\'s file', 'inline-after', 'site', { libFolder: 'broken' },
      { face: 'plugin', kind: 'unexpected', text: /^INTERNAL ERROR : Unhandled exception. cannot load http:\/\/127\.0\.0\.1:\d+\/broken\/sirko-audio-worker\.js: HTTP 404$/ }, 0],
    ['a site without the worklet\'s file', 'receiver', 'site', { libFolder: 'no-worklet' },
      { face: 'receiver', kind: 'UnexpectedError', text: /^INTERNAL ERROR : Unhandled exception. cannot load http:\/\/127\.0\.0\.1:\d+\/no-worklet\/sirko-audio-worklet\.js: HTTP 404$/ }, 0],
    ['a strict policy, the plug-in face', 'plugin-files', 'strict', {},
      { face: 'plugin', kind: 'unexpected', text: /Content-Security-Policy forbids compiling WebAssembly: add 'wasm-unsafe-eval' to script-src$/ }, 0],
    ['a strict policy, the Receiver', 'receiver-files', 'strict', {},
      { face: 'receiver', kind: 'UnexpectedError', text: /add 'wasm-unsafe-eval' to script-src$/ }, 0],
    ['a sufficient policy, the plug-in face', 'plugin-files', 'sufficient', {}, success('plugin'), 1],
    ['a sufficient policy, the Receiver', 'receiver-files', 'sufficient', {}, success('receiver'), 1],
    ['another origin under a policy without blob: in worker-src', 'inline-after', 'noBlob', { lib: 'cdn' },
      { face: 'plugin', kind: 'unexpected', text: /blocked the capture Worker, a blob: module that imports its script from another origin: add blob: \(and that origin\) to worker-src$/ }, 0],
    ['another origin under the policy the docs give for it', 'receiver', 'cdnPolicy', { lib: 'cdn' },
      success('receiver'), 1],
    ['another origin with only blob: in worker-src', 'receiver', 'blobOnly', { lib: 'cdn' },
      { face: 'receiver', kind: 'UnexpectedError', text: /^INTERNAL ERROR : Unhandled exception. the capture worker failed to start \(from http:\/\/127\.0\.0\.1:\d+; a Content-Security-Policy must allow blob: and that origin in worker-src\)$/ }, 0],
  ];
  for (const [what, name, at, options, expected, asked] of cases) {
    test(what, async () => {
      const page = await open(browser, pageUrl(name, at, options));
      const [outcome] = await page.outcomes(1);
      assert.ok(outcome, 'an outcome');
      const { text, ...rest } = expected;
      assert.deepEqual({ face: outcome.face, kind: outcome.kind }, rest, outcome.text);
      if (text instanceof RegExp) assert.match(outcome.text, text);
      else assert.equal(outcome.text, text);
      assert.equal(await page.evaluate(() => window.microphoneTaken()), asked, 'the microphone asked for');
      await page.waitForFunction(() => window.microphoneReleased());
      await page.close();
    });
  }

  test('a frame from another origin: with allow="microphone" it hears, without it says what to allow', async () => {
    for (const [allow, expected] of [
      [' allow="microphone"', success('plugin')],
      ['', { face: 'plugin', kind: 'audioerror', text: 'The page may not use the microphone: it is in a ' +
        'frame that does not allow it (the embedding page must write <iframe allow="microphone" ...>)' }],
    ]) {
      const inner = pageUrl('inline-after', 'cdn');
      const outer = path.join(site, `outer-${++made}.html`);
      writeFileSync(outer, `<!DOCTYPE html>\n<title>outer</title>\n<iframe src="${inner}"${allow}></iframe>\n`);
      const page = await open(browser, new URL(`site/${path.basename(outer)}`, servers.site.url).href);
      assert.deepEqual((await page.outcomes(1))[0], expected, `allow: '${allow}'`);
      await page.close();
    }
  });

  test('play() at load, no gesture: NotAllowedError soon, its context closed', async () => {
    const page = await open(browser, pageUrl('play-at-load', 'site'));
    const [outcome] = await page.outcomes(1, 10000);
    assert.equal(outcome?.kind, 'NotAllowedError', JSON.stringify(outcome));
    const [ms, ...message] = outcome.text.split(' ');
    assert.ok(Number(ms) < 2500, `after ${ms} ms`);
    assert.match(message.join(' '), /call play\(\) from a click handler$/);
    assert.equal(await page.evaluate(() => window.watched.contexts.every((c) => c.state === 'closed')), true);
    await page.close();
  });
});

// Firefox's microphone: a PulseAudio road that plays the frame.
describe('Firefox, a microphone that hears a frame', () => {
  let pulse;
  let browser;
  let stopPlaying;
  before(async () => {
    pulse = await startPulseAudio(folder);
    stopPlaying = pulse.play(frameWav);
    browser = await launchFirefox(pulse.env);
  });
  after(async () => {
    await browser?.close();
    stopPlaying?.();
    await pulse?.stop();
  });

  async function openFirefox(url) {
    const page = collect(await browser.newPage());
    await page.evaluateOnNewDocument(pageWatch);
    await page.goto(url);
    return page;
  }

  for (const [what, name, face] of [['the plug-in face', 'inline-after', 'plugin'],
                                     ['the Receiver', 'receiver', 'receiver']]) {
    test(`${what} from another origin`, async () => {
      const page = await openFirefox(pageUrl(name, 'site', { lib: 'cdn' }));
      assert.deepEqual((await page.outcomes(1))[0], success(face));
      await page.waitForFunction(() => window.microphoneReleased());
      await page.close();
    });
  }

  test('a strict policy: named before the microphone is asked for', async () => {
    const page = await openFirefox(pageUrl('plugin-files', 'strict'));
    const [outcome] = await page.outcomes(1);
    assert.equal(outcome?.kind, 'unexpected', JSON.stringify(outcome));
    assert.match(outcome.text, /add 'wasm-unsafe-eval' to script-src$/);
    assert.equal(await page.evaluate(() => window.microphoneTaken()), 0);
    await page.close();
  });

  test('a frame from another origin without allow="microphone"', async () => {
    const outer = path.join(site, `outer-${++made}.html`);
    writeFileSync(outer, `<!DOCTYPE html>\n<title>outer</title>\n<iframe src="${pageUrl('inline-after', 'cdn')}"></iframe>\n`);
    const page = await openFirefox(new URL(`site/${path.basename(outer)}`, servers.site.url).href);
    const [outcome] = await page.outcomes(1);
    assert.equal(outcome?.kind, 'audioerror', JSON.stringify(outcome));
    assert.match(outcome.text, /<iframe allow="microphone" \.\.\.>\)$/);
    await page.close();
  });

  test('play() at load, no gesture: NotAllowedError soon', async () => {
    const page = await openFirefox(pageUrl('play-at-load', 'site'));
    const [outcome] = await page.outcomes(1, 10000);
    assert.equal(outcome?.kind, 'NotAllowedError', JSON.stringify(outcome));
    assert.ok(Number(outcome.text.split(' ')[0]) < 3500, outcome.text);
    await page.close();
  });
});

// Headed Chromium under a virtual display, where a prompt stays open: the
// microphone is neither granted nor refused.
describe('Chromium, a permission prompt nobody answers', () => {
  let display;
  let browser;
  before(async () => {
    const { spawn } = await import('node:child_process');
    const number = 90 + (process.pid % 400);
    display = spawn('Xvfb', [`:${number}`, '-screen', '0', '1024x768x24', '-nolisten', 'tcp'],
                    { stdio: 'ignore' });
    await new Promise((resolve) => setTimeout(resolve, 500));
    const { chromium } = fromWeb('playwright-core');
    browser = await chromium.launch({
      executablePath: kChromium, headless: false,
      env: { ...process.env, DISPLAY: `:${number}` },
      args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
             '--disable-component-update', '--disable-sync', '--use-fake-device-for-media-stream',
             `--use-file-for-fake-audio-capture=${frameWav}`],
    });
  });
  after(async () => {
    await browser?.close();
    if (display && display.exitCode === null) process.kill(display.pid, 'SIGTERM');
  });

  test('"timeout" waits for the microphone: no outcome while the prompt is open', async () => {
    const page = await open(browser, pageUrl('both-short', 'site'));
    // Well past both faces' one second.
    assert.deepEqual(await page.outcomes(1, 4000), []);
    assert.equal(await page.evaluate(() => window.microphoneTaken()), 0);
    await page.close();
  });
});
