// Runs a page in headless Chromium as the page runner runs one in
// QtWebKit: the page calls runner.log(text) and runner.done(code); each
// line is printed as it comes and the exit status is the page's code.
// The microphone plays a WAV file in a loop.
//   node web/dev/run-page.mjs [--timeout SECONDS] URL WAV
import { launchChromium, openPage } from './harness.mjs';

const args = process.argv.slice(2);
let timeout = 30;
if (args[0] === '--timeout') {
  timeout = Number(args[1]);
  args.splice(0, 2);
}
if (args.length !== 2) {
  console.error('usage: run-page.mjs [--timeout SECONDS] URL WAV');
  process.exit(2);
}
const [url, wav] = args;

const browser = await launchChromium(wav);
let code = 1;
try {
  const page = await openPage(browser, url);
  page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
  let printed = 0;
  const deadline = Date.now() + timeout * 1000;
  for (;;) {
    const { log, done } = await page.evaluate(() => ({ log: window.runnerLog, done: window.runnerDone }));
    for (; printed < log.length; ++printed) console.log(log[printed]);
    if (done !== undefined) { code = done; break; }
    if (Date.now() > deadline) {
      console.error(`run-page.mjs: the page did not say it was done within ${timeout} s`);
      break;
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
} finally {
  await browser.close();
}
process.exit(code);
