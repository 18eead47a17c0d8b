// The capture Worker of the microphone road: the microphone's samples at
// the device's rate arrive from the audio thread; here they are resampled
// to 8000 per second, made the stream's signed bytes and fed to the
// capture window in 2-second periods, as the plug-in's recorder feeds its
// window. The page hears "ready" once the module has loaded (or the
// failure), before it asks for the microphone; then one answer, and the
// Worker is done.
import { CaptureWindow, MicrophoneStream, parse, ready } from './sirko-audio.js';

const kPeriodSamples = 16000;  // 2 seconds at 8000 per second

function answer(message, transfer) {
  postMessage(message, transfer);
  close();
}

function capture({ sampleRate, port }) {
  const stream = new MicrophoneStream(sampleRate);
  const window = new CaptureWindow({ capacity: 80000 });
  const period = new Int8Array(kPeriodSamples);
  let filled = 0;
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
        if (!raw) continue;
        port.onmessage = null;
        let fields;
        try {
          fields = { message: Array.from(raw, (b) => b.toString(16).padStart(2, '0')).join(''),
                     ...parse(raw) };
        } catch (error) {
          answer({ kind: 'decodingerror', text: error.message });
          return;
        }
        const samples = window.samples();
        answer({ kind: 'capturesuccess', fields, samples }, [samples.buffer]);
        return;
      }
    } catch (error) {
      port.onmessage = null;
      unexpected(error);
    }
  };
}

function unexpected(error) {
  answer({ kind: 'unexpected',
           text: `INTERNAL ERROR : Unhandled exception. ${error && error.message || error}` });
}

onmessage = (event) => {
  if (event.data.kind !== 'start') return;
  try {
    capture(event.data);
  } catch (error) {
    unexpected(error);
  }
};
ready().then(() => postMessage({ kind: 'ready' }), unexpected);
