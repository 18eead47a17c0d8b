// The npm package as an app installs it: `npm pack` of web/ with this
// build's dist/, installed into examples/ (whose Vite and webpack are
// pinned in its lock file; `npm ci` there first), the app built by both
// and each build receiving a frame in Chromium. The page reports on its
// console; the driver never touches it.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, cpSync, existsSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  distFolder, join, launchChromium, loadModule, scratchFolder, startServer, top, writeWav,
} from './support.mjs';

const api = await loadModule();
const folder = scratchFolder();
const examples = path.join(top, 'examples');
const kMessage = '0badcafe998877665544';
const kRate = 44100;
const frameWav = writeWav(path.join(folder, 'frame.wav'),
  join(kRate, api.encode(kMessage, { sampleRate: kRate, speed: 0.99 }), 3 * kRate), kRate);

function run(command, args, cwd) {
  const done = spawnSync(command, args, { cwd, encoding: 'utf8' });
  assert.equal(done.status, 0, `${command} ${args.join(' ')} in ${cwd}:\n${done.stdout}\n${done.stderr}`);
  return done.stdout;
}

let server;
let browser;
before(async () => {
  assert.ok(existsSync(path.join(examples, 'node_modules', 'vite')),
            'examples/ has no node_modules: run `npm ci` there first');
  // The package as npm makes it, from this build's files.
  const package_ = path.join(folder, 'package');
  mkdirSync(package_);
  for (const file of ['package.json', 'sirko-audio.d.ts']) {
    copyFileSync(path.join(top, 'web', file), path.join(package_, file));
  }
  cpSync(distFolder, path.join(package_, 'dist'), { recursive: true });
  const tarball = run('npm', ['pack', '--ignore-scripts', '--silent', '--pack-destination', folder],
                      package_).trim().split('\n').pop();
  run('npm', ['install', '--no-save', '--no-audit', '--no-fund', '--loglevel=error',
              path.join(folder, tarball)], examples);
  run(process.execPath, ['build.mjs'], examples);
  server = await startServer({ vite: path.join(examples, 'dist/vite'),
                               webpack: path.join(examples, 'dist/webpack') });
  browser = await launchChromium(frameWav);
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

for (const bundler of ['vite', 'webpack']) {
  test(`the app built with ${bundler} receives a frame`, async () => {
    const page = await browser.newPage();
    const outcome = new Promise((resolve) => {
      page.on('console', (message) => {
        if (message.text().startsWith('sirko-outcome ')) resolve(JSON.parse(message.text().slice(14)));
      });
    });
    await page.goto(new URL(`${bundler}/index.html`, server.url).href);
    let timer;
    const late = new Promise((resolve) => { timer = setTimeout(resolve, 30000, 'no outcome within 30 s'); });
    const heard = await Promise.race([outcome, late]);
    clearTimeout(timer);
    assert.deepEqual(heard, { face: 'receiver', kind: 'capturesuccess', text: kMessage });
    await page.close();
  });
}
