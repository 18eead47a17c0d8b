// What the browser tests share: the page server, WAV files made with the
// synthesizer, Chromium with a file-fed microphone, and pages watched for
// what they log and for the microphones they hold.
//
// The web tree defaults to build-web/ at the top of the repository;
// SIRKO_BUILD_WEB names another.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { fromWeb } from '../../web/dev/harness.mjs';
import { concat } from '../web/support.mjs';

export {
  fromWeb, kChromium, launchChromium, openPage, pageResult, pageWatch, startServer, writeWav,
} from '../../web/dev/harness.mjs';

export const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const webTree = path.resolve(top, process.env.SIRKO_BUILD_WEB ?? 'build-web');
export const distFolder = path.join(webTree, 'dist');
export async function loadModule() {
  const api = await import(pathToFileURL(path.join(distFolder, 'sirko-audio.js')).href);
  await api.ready();
  return api;
}

// A folder removed when the process ends (tests share one per file).
export function scratchFolder() {
  const folder = mkdtempSync(path.join(tmpdir(), 'sirko-browser-'));
  process.on('exit', () => rmSync(folder, { recursive: true, force: true }));
  return folder;
}

// Samples in a row: Float32Arrays and silences given as a number of samples.
export function join(...parts) {
  return concat(parts.map((part) => (typeof part === 'number' ? new Float32Array(part) : part)),
                Float32Array);
}


// A PulseAudio server of the test's own, on a socket in `folder`: a null
// sink whose monitor is the default source, so that what `play` sends
// into the sink is what a browser's microphone hears. stop() ends the
// server and any player by their process ids. WebKit offers no monitor
// as a microphone: with `remap`, the default source is a plain source
// remapped over the monitor; without it WebKit finds no microphone.
export async function startPulseAudio(folder, { remap = false } = {}) {
  const socket = path.join(folder, 'pulse-native');
  const env = { ...process.env, PULSE_RUNTIME_PATH: folder, PULSE_SERVER: `unix:${socket}`,
                HOME: folder, XDG_CONFIG_HOME: folder };
  const server = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1',
    '--use-pid-file=no', '-F', '/dev/null',
    `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`,
    '--load=module-null-sink sink_name=sirko rate=48000 channels=1',
    '--load=module-always-sink'], { env, stdio: 'ignore' });
  const exited = new Promise((resolve) => server.once('exit', resolve));
  const pactl = (...args) => spawnSync('pactl', args, { env, encoding: 'utf8' });
  try {
    for (let tries = 0; pactl('info').status !== 0; ++tries) {
      if (tries === 100 || server.exitCode !== null) throw new Error('PulseAudio did not start');
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    const steps = [['set-default-sink', 'sirko'], ['set-default-source', 'sirko.monitor']];
    if (remap) {
      steps.push(['load-module', 'module-remap-source', 'source_name=microphone', 'master=sirko.monitor'],
                 ['set-default-source', 'microphone']);
    }
    for (const args of steps) {
      const run = pactl(...args);
      if (run.status !== 0) throw new Error(`pactl ${args.join(' ')}: ${run.stderr}`);
    }
  } catch (error) {
    if (server.exitCode === null) process.kill(server.pid, 'SIGTERM');
    await exited;
    throw error;
  }
  const players = new Set();
  return {
    env,
    // Plays the WAV file into the sink over and over until stopped.
    play(wav) {
      const player = spawn('bash', ['-c', 'while paplay -d sirko "$0"; do :; done', wav],
                           { env, stdio: 'ignore', detached: true });
      players.add(player);
      return () => {
        if (player.exitCode === null) process.kill(-player.pid, 'SIGTERM');
        players.delete(player);
      };
    },
    async stop() {
      for (const player of players) if (player.exitCode === null) process.kill(-player.pid, 'SIGTERM');
      if (server.exitCode === null) process.kill(server.pid, 'SIGTERM');
      await exited;
    },
  };
}

// Debian's Firefox ESR, headless, driven by puppeteer-core over WebDriver
// BiDi; its microphone is the default source of `env`'s PulseAudio, used
// without asking.
export async function launchFirefox(env) {
  const puppeteer = fromWeb('puppeteer-core');
  return puppeteer.launch({
    browser: 'firefox',
    executablePath: '/usr/bin/firefox-esr',
    protocol: 'webDriverBiDi',
    headless: true,
    env,
    extraPrefsFirefox: {
      'media.navigator.permission.disabled': true,
      'media.navigator.streams.fake': false,
    },
  });
}
