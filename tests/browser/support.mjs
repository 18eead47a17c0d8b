// What the browser tests share: the page server, WAV files made with the
// synthesizer, Chromium with a file-fed microphone, and pages watched for
// what they log and for the microphones they hold.
//
// The web tree defaults to build-web/ at the top of the repository;
// SIRKO_BUILD_WEB names another.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export {
  fromWeb, launchChromium, openPage, pageResult, startServer, writeWav,
} from '../../web/harness.mjs';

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
  const length = parts.reduce((sum, part) => sum + (typeof part === 'number' ? part : part.length), 0);
  const out = new Float32Array(length);
  let at = 0;
  for (const part of parts) {
    if (typeof part === 'number') at += part;
    else { out.set(part, at); at += part.length; }
  }
  return out;
}

