// The capture Worker of the microphone road: the microphone's samples at
// the device's rate arrive from the audio thread; here they are resampled
// to 8000 per second, made the stream's signed bytes and fed to the
// capture window in 2-second periods, as the plug-in's recorder feeds its
// window. Between periods, when the level says tones just ended, an early
// attempt decodes the newest samples on their own, so that the page hears
// of a frame as it ends; the periods go on exactly as before. The page
// hears "ready" once the module has loaded (or the failure), before it
// asks for the microphone; then one answer per capture, or for a capture
// that listens on, every frame. The page may keep the Worker for its next
// capture: "stop" ends the one under way, "start" begins another.
import { CaptureWindow, MicrophoneStream, parse, ready } from './sirko-audio.js';

const kPeriodSamples = 16000;  // 2 seconds at 8000 per second
const kBlock = 160;            // 20 ms: one tone, the step of the level watch
const kEarlySamples = 20000;   // 2.5 s: a frame of about 1 s with room before it
const kMinEarlySamples = 9600; // 1.2 s: less cannot hold a frame
const kQuietBlocks = 5;        // the newest 100 ms ...
const kLoudBlocks = 25;        // ... against the half-second before them
const kDrop = 4;               // a fall of 6 dB or more
const kEarlyGap = 5;           // blocks between attempts after one fall (100 ms)
const kEarlyTries = 5;         // attempts per fall

// The capture under way: {id, stop()}; null between captures.
let current = null;

function stopCurrent() {
  if (current) current.stop();
  current = null;
}

// Ends the capture with its one answer.
function answer(message, transfer) {
  const id = current ? current.id : undefined;
  stopCurrent();
  postMessage({ ...message, id }, transfer);
}

// Tells when the level just fell, as it does when a frame's tones stop.
// Energies of 20-ms blocks of the newest samples; cheap next to a decode,
// and in steady noise it never fires.
class LevelWatch {
  #energies = new Float64Array(kQuietBlocks + kLoudBlocks);
  #count = 0;
  #partial = 0;
  #partialCount = 0;
  #sinceTry = Infinity;
  #tries = 0;

  // The number of blocks the samples completed at which an early attempt
  // is due (0 or 1 per call: the newest samples are what it decodes).
  push(samples) {
    let due = false;
    for (let at = 0; at < samples.length; ++at) {
      this.#partial += samples[at] * samples[at];
      if (++this.#partialCount < kBlock) continue;
      this.#energies[this.#count++ % this.#energies.length] = this.#partial;
      this.#partial = 0;
      this.#partialCount = 0;
      ++this.#sinceTry;
      if (this.#fell()) {
        if (this.#tries < kEarlyTries && this.#sinceTry >= kEarlyGap) due = true;
      } else {
        this.#tries = 0;
      }
    }
    if (due) {
      ++this.#tries;
      this.#sinceTry = 0;
    }
    return due;
  }

  #fell() {
    const size = this.#energies.length;
    if (this.#count < size) return false;
    let quiet = 0;
    let loud = 0;
    for (let back = 1; back <= size; ++back) {
      const energy = this.#energies[(this.#count - back) % size];
      if (back <= kQuietBlocks) quiet += energy; else loud += energy;
    }
    return quiet / kQuietBlocks * kDrop < loud / kLoudBlocks;
  }
}

function capture({ id, sampleRate, port, listen }) {
  const stream = new MicrophoneStream(sampleRate);
  const window = new CaptureWindow({ capacity: 80000 });
  const period = new Int8Array(kPeriodSamples);
  let filled = 0;
  // The newest samples, for early attempts, and a window that decodes them
  // once and forgets them: the periods' window never sees them twice.
  const newest = new Int8Array(kEarlySamples);
  let newestCount = 0;
  const early = new CaptureWindow({ capacity: kEarlySamples });
  const watch = new LevelWatch();

  function stop() {
    port.onmessage = null;
    port.close();
    stream.dispose();
    window.dispose();
    early.dispose();
  }
  current = { id, stop };

  // True when the capture ended with it.
  function succeed(raw, from) {
    let fields;
    try {
      fields = { message: Array.from(raw, (b) => b.toString(16).padStart(2, '0')).join(''),
                 ...parse(raw) };
    } catch (error) {
      if (!listen) {
        answer({ kind: 'decodingerror', text: error.message });
        return true;
      }
      fields = null;
    }
    const samples = from.samples();
    if (!listen) {
      answer({ kind: 'capturesuccess', fields, samples }, [samples.buffer]);
      return true;
    }
    // Listening on: what decoded is forgotten by both windows, so that
    // each occurrence of a frame is told once.
    window.clear();
    early.clear();
    newestCount = 0;
    filled = 0;
    if (fields) postMessage({ kind: 'frame', id, fields, samples }, [samples.buffer]);
    return false;
  }

  function remember(made) {
    if (made.length >= kEarlySamples) {
      newest.set(made.subarray(made.length - kEarlySamples));
    } else {
      newest.copyWithin(0, made.length);
      newest.set(made, kEarlySamples - made.length);
    }
    newestCount = Math.min(newestCount + made.length, kEarlySamples);
  }

  port.onmessage = (event) => {
    try {
      const made = stream.push(event.data);
      for (let taken = 0; taken < made.length;) {
        const count = Math.min(made.length - taken, kPeriodSamples - filled);
        period.set(made.subarray(taken, taken + count), filled);
        filled += count;
        taken += count;
        if (filled < kPeriodSamples) continue;
        filled = 0;
        const raw = window.feed(period);
        if (raw && succeed(raw, window)) return;
      }
      remember(made);
      if (watch.push(made) && newestCount >= kMinEarlySamples) {
        const raw = early.feed(newest.subarray(kEarlySamples - newestCount));
        if (raw && succeed(raw, early)) return;
        early.clear();
      }
    } catch (error) {
      unexpected(error);
    }
  };
}

function unexpected(error) {
  answer({ kind: 'unexpected',
           text: `INTERNAL ERROR : Unhandled exception. ${error && error.message || error}` });
}

onmessage = (event) => {
  stopCurrent();
  if (event.data.kind !== 'start') return;
  try {
    capture(event.data);
  } catch (error) {
    current = { id: event.data.id, stop() {} };
    unexpected(error);
  }
};
ready().then(() => postMessage({ kind: 'ready' }), unexpected);
