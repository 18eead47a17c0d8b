// The face for new pages: Receiver, appended to the ES module after the
// microphone road. It touches the page (navigator, AudioContext) only when
// asked to record or play, so the module still loads in a Worker and Node.

const kOutcomeErrors = {
  timeout: 'TimeoutError',
  audioerror: 'AudioError',
  decodingerror: 'DecodingError',
  unexpected: 'UnexpectedError',
};

function outcomeError(name, text) {
  const error = new Error(text);
  error.name = name;
  return error;
}

// Seconds of listening: any positive number (a string of one too), no
// end for Infinity; what is not positive falls back as in the plug-in's
// rule (0 is 1 s, no number 10 s).
function receiverTimeout(value) {
  if (typeof value === 'number' && value > 0) return value;
  if (typeof value === 'string' && /^\s*\+?(\d+\.?\d*|\.\d+)/.test(value)) {
    const seconds = parseFloat(value);
    if (seconds > 0) return seconds;
  }
  return captureTimeout(value);
}

// An idle capture Worker is kept this long for the next capture.
const kKeepWorker = 60000;  // ms

/**
 * Receives one message through the microphone per record(), or every one
 * heard with listen(). Fires the
 * plug-in's five outcomes as events: "capturesuccess" (detail: the
 * fields), "timeout", "audioerror", "decodingerror", "unexpected" (detail:
 * the text).
 */
export class Receiver extends EventTarget {
  #timeout;
  #capture = null;
  #kept = null;
  #keepTimer = null;
  // The capture Worker and its compiled module, from one capture to the next.
  #workers = {
    take: () => {
      const kept = this.#kept;
      this.#kept = null;
      clearTimeout(this.#keepTimer);
      return kept;
    },
    give: (kept) => {
      this.#workers.take()?.worker.terminate();
      this.#kept = kept;
      this.#keepTimer = setTimeout(() => this.#workers.take()?.worker.terminate(), kKeepWorker);
      // Node would wait for it before it exits.
      this.#keepTimer.unref?.();
    },
  };

  constructor({ timeout = 10 } = {}) {
    super();
    this.#timeout = receiverTimeout(timeout);
  }

  /**
   * Seconds of listening before "timeout": any positive number (Infinity:
   * none); counted from the microphone's first samples, not while the
   * browser asks the user.
   */
  get timeout() { return this.#timeout; }

  /** True from record() until its outcome. */
  get recording() { return this.#capture !== null; }

  /**
   * Listens until a frame decodes; resolves with {serial, otp1, otp2,
   * message, b64}. Rejects with an Error named after the outcome, or
   * AbortError when `signal` aborts or abort() is called.
   */
  record({ signal } = {}) {
    if (this.#capture) {
      return Promise.reject(new Error('A capture is already in progress'));
    }
    if (signal?.aborted) return Promise.reject(abortReason(signal));
    return new Promise((resolve, reject) => {
      const onAbort = () => this.#end(abortReason(signal));
      const capture = {
        reject,
        road: null,
        done: () => signal?.removeEventListener('abort', onAbort),
      };
      this.#capture = capture;
      signal?.addEventListener('abort', onAbort, { once: true });
      capture.road = this.#road({
        timeout: this.#timeout,
        onOutcome: (outcome) => {
          capture.done();
          this.#capture = null;
          if (outcome.kind === 'capturesuccess') {
            const result = { ...outcome.fields, b64: windowBase64(outcome.samples) };
            this.dispatchEvent(new CustomEvent('capturesuccess', { detail: result }));
            resolve(result);
            return;
          }
          const text = outcome.text ?? '';
          this.dispatchEvent(new CustomEvent(outcome.kind, { detail: text }));
          reject(outcomeError(kOutcomeErrors[outcome.kind],
                              text || `no frame heard within ${this.#timeout} seconds`));
        },
      });
    });
  }

  /**
   * Listens until `signal` aborts (or the loop that reads it stops),
   * however long: yields every frame heard, each occurrence once, as
   * {serial, otp1, otp2, message, b64, at} (`at`: the Date it was heard).
   * Listening starts with the first read. No "timeout"; a microphone that
   * cannot be had throws an Error named as record()'s do. Meanwhile
   * record() rejects, and abort() ends the listening too.
   */
  async *listen({ signal } = {}) {
    if (this.#capture) throw new Error('A capture is already in progress');
    if (signal?.aborted) return;
    const heard = [];
    let failure = null;
    let wake = null;
    const awake = () => { wake?.(); wake = null; };
    const onAbort = () => this.#end(null);
    const capture = {
      reject: (error) => { failure = error; awake(); },
      road: null,
      done: () => signal?.removeEventListener('abort', onAbort),
    };
    this.#capture = capture;
    signal?.addEventListener('abort', onAbort, { once: true });
    capture.road = this.#road({
      timeout: Infinity,
      onFrame: ({ fields, samples }) => {
        heard.push({ ...fields, b64: windowBase64(samples), at: new Date() });
        awake();
      },
      onOutcome: (outcome) => {
        capture.done();
        if (this.#capture === capture) this.#capture = null;
        const text = outcome.text ?? '';
        failure = outcomeError(kOutcomeErrors[outcome.kind] ?? 'UnexpectedError', text);
        awake();
      },
    });
    try {
      for (;;) {
        if (heard.length) {
          yield heard.shift();
        } else if (failure) {
          if (failure.name === 'AbortError') return;
          throw failure;
        } else if (this.#capture !== capture) {
          return;
        } else {
          await new Promise((resolve) => { wake = resolve; });
        }
      }
    } finally {
      if (this.#capture === capture) this.#end(null);
    }
  }

  #road(options) {
    return startMicrophoneRoad({
      // Each URL written out whole, so that bundlers find the files.
      workerUrl: new URL('./sirko-audio-worker.js', import.meta.url).href,
      workletUrl: new URL('./sirko-audio-worklet.js', import.meta.url).href,
      makeWorker: () => new Worker(new URL('./sirko-audio-worker.js', import.meta.url),
                                   { type: 'module' }),
      workers: this.#workers,
      ...options,
    });
  }

  /** Ends a capture under way: its promise rejects with AbortError, no outcome event. */
  abort() {
    if (this.#capture) this.#end(outcomeError('AbortError', 'The capture was aborted'));
  }

  #end(error) {
    const capture = this.#capture;
    if (!capture) return;
    this.#capture = null;
    capture.done();
    capture.road.abort();
    capture.reject(error ?? outcomeError('AbortError', 'The listening was aborted'));
  }

  /**
   * Plays the frame of a message through the page's speakers (the
   * transmitter's side); resolves when it has played. Browsers let a page
   * play only after the user has clicked or pressed a key on it: without
   * that it rejects with NotAllowedError, soon.
   */
  async play(message, { speed = 1 } = {}) {
    await ready();
    if (audioPolicy() === 'disallowed') throw notAllowed();
    const context = new AudioContext();
    try {
      const samples = encode(message, { speed, sampleRate: context.sampleRate });
      const buffer = context.createBuffer(1, samples.length, context.sampleRate);
      buffer.copyToChannel(samples, 0);
      const source = context.createBufferSource();
      source.buffer = buffer;
      source.connect(context.destination);
      const played = new Promise((resolve) => { source.onended = resolve; });
      if (!await started(context)) throw notAllowed();
      source.start();
      await played;
    } finally {
      await context.close();
    }
  }
}

// What the engine says of an AudioContext started now, where it says.
function audioPolicy() {
  try {
    return navigator.getAutoplayPolicy?.('audiocontext');
  } catch {
    return undefined;
  }
}

// True once the context runs; false when the engine keeps it suspended
// (it never rejects resume(), the promise just stays pending). An allowed
// context may take Firefox up to about 2 s to start; without the user's
// activation Chromium would never start it, so that wait is short.
async function started(context) {
  const activated = navigator.userActivation?.hasBeenActive ?? true;
  const wait = audioPolicy() === 'allowed' || activated ? 3000 : 1000;
  let timer;
  const late = new Promise((resolve) => { timer = setTimeout(resolve, wait); });
  try {
    await Promise.race([context.resume(), late]);
  } finally {
    clearTimeout(timer);
  }
  return context.state === 'running';
}

function notAllowed() {
  return new DOMException('The browser lets a page play sound only after the user has clicked or ' +
                          'pressed a key on it: call play() from a click handler', 'NotAllowedError');
}

function abortReason(signal) {
  return signal.reason ?? outcomeError('AbortError', 'The capture was aborted');
}
