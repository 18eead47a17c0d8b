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

/**
 * Receives one message through the microphone per record(). Fires the
 * plug-in's five outcomes as events: "capturesuccess" (detail: the
 * fields), "timeout", "audioerror", "decodingerror", "unexpected" (detail:
 * the text).
 */
export class Receiver extends EventTarget {
  #timeout;
  #capture = null;

  constructor({ timeout = 10 } = {}) {
    super();
    this.#timeout = captureTimeout(timeout);
  }

  /** Seconds from record() to "timeout", 1 to 10, by the plug-in's rule. */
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
      capture.road = startMicrophoneRoad({
        base: new URL('./', import.meta.url),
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
    capture.reject(error);
  }

  /**
   * Plays the frame of a message through the page's speakers (the
   * transmitter's side); resolves when it has played.
   */
  async play(message, { speed = 1 } = {}) {
    await ready();
    const context = new AudioContext();
    try {
      const samples = encode(message, { speed, sampleRate: context.sampleRate });
      const buffer = context.createBuffer(1, samples.length, context.sampleRate);
      buffer.copyToChannel(samples, 0);
      const source = context.createBufferSource();
      source.buffer = buffer;
      source.connect(context.destination);
      const played = new Promise((resolve) => { source.onended = resolve; });
      await context.resume();
      source.start();
      await played;
    } finally {
      await context.close();
    }
  }
}

function abortReason(signal) {
  return signal.reason ?? outcomeError('AbortError', 'The capture was aborted');
}
