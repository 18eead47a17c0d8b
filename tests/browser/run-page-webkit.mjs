// Runs a page of the repository in WebKit as the page runner runs one in
// QtWebKit: the page calls runner.log(text) and runner.done(code); each
// line is printed as it comes and the exit status is the page's code.
// WebKit runs under an X server of its own and hears a PulseAudio server
// of its own, into which the WAV file plays in a loop.
//   node tests/browser/run-page-webkit.mjs [--timeout SECONDS] PAGE WAV
// PAGE is a path in the repository (scripts/demo/demo.html); the page is
// served from 127.0.0.1 with the repository's default folders.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { pageWatch, startPulseAudio, startServer, top } from './support.mjs';
import { launchWebKit, startXvfb, withWatch } from './webkit.mjs';

const args = process.argv.slice(2);
let timeout = 30;
if (args[0] === '--timeout') {
  timeout = Number(args[1]);
  args.splice(0, 2);
}
if (args.length !== 2) {
  console.error('usage: run-page-webkit.mjs [--timeout SECONDS] PAGE WAV');
  process.exit(2);
}
const [page, wav] = args;
const relative = path.relative(top, path.resolve(page));
const folder = path.dirname(relative);

const scratch = mkdtempSync(path.join(tmpdir(), 'sirko-webkit-'));
// Served beside the page's folder; its relative addresses resolve against
// the page's own.
const html = withWatch(readFileSync(path.join(top, relative), 'utf8'), pageWatch);
writeFileSync(path.join(scratch, 'watched.html'),
              html.replace(/<title>/i, `<base href="/${folder}/">\n$&`));
const stops = [];
let code = 1;
try {
  const server = await startServer({ 'build-web/dist': path.join(top, 'build-web/dist'),
                                     [folder]: path.join(top, folder),
                                     [`${folder}/watched`]: scratch });
  stops.push(() => server.stop());
  const display = await startXvfb();
  stops.push(() => display.stop());
  const pulse = await startPulseAudio(scratch, { remap: true });
  stops.push(() => pulse.stop());
  pulse.play(wav);
  const browser = await launchWebKit({ ...pulse.env, DISPLAY: display.display });
  stops.push(() => browser.close());
  console.log(`(WebKit ${browser.version})`);
  await browser.goto(new URL(`${folder}/watched/watched.html`, server.url).href);
  let printed = 0;
  const deadline = Date.now() + timeout * 1000;
  for (;;) {
    const { log, done } = await browser.evaluate(() => ({ log: window.runnerLog, done: window.runnerDone }));
    for (; printed < log.length; ++printed) console.log(log[printed]);
    if (done !== undefined && done !== null) { code = done; break; }
    if (Date.now() > deadline) {
      console.error(`run-page-webkit.mjs: the page did not say it was done within ${timeout} s`);
      break;
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
} finally {
  for (const stop of stops.reverse()) await stop().catch(() => {});
  rmSync(scratch, { recursive: true, force: true });
}
process.exit(code);
