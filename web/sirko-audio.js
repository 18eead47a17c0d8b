// The receiver's JavaScript API. The build appends this file to the
// module's Emscripten glue (which defines createSirkoAudioCore) to make
// sirko-audio.js, one ES module beside its sirko-audio.wasm. It runs alike
// in a page, a Worker and Node: it touches no `document` or `window`.
//
// The C++ receiver is reached through the small C interface of
// web/bindings.cpp. This side checks the types of arguments, copies typed
// arrays into the module's memory at one place (`withBuffer`), frees it in
// a `finally`, and turns each failure the module reports into one error.

const wasmUrl = new URL('./sirko-audio.wasm', import.meta.url);

let core = null;  // the module's instance, once loaded
let loading = null;

// In Node the module's file is read from disk (its fetch takes no file:
// URLs); elsewhere it is fetched, compiled as it arrives where the server
// labels it application/wasm.
async function instantiate(imports) {
  if (wasmUrl.protocol === 'file:') {
    // Named through a variable, so that bundlers for pages leave it alone.
    const fsModule = 'node:fs/promises';
    const { readFile } = await import(/* webpackIgnore: true */ /* @vite-ignore */ fsModule);
    return WebAssembly.instantiate(await readFile(wasmUrl), imports);
  }
  let response;
  try {
    response = await fetch(wasmUrl, { credentials: 'same-origin' });
  } catch {
    throw new Error(`sirko-audio: cannot load ${wasmUrl}: the request failed` +
                    (isOtherOrigin(wasmUrl) ? ' (another origin must send Access-Control-Allow-Origin)' : ''));
  }
  if (!response.ok) throw new Error(`sirko-audio: cannot load ${wasmUrl}: HTTP ${response.status}`);
  try {
    // Compiling a stream needs the server to say what it is.
    if (typeof WebAssembly.instantiateStreaming === 'function' &&
        response.headers.get('Content-Type')?.startsWith('application/wasm')) {
      return await WebAssembly.instantiateStreaming(response, imports);
    }
    return await WebAssembly.instantiate(await response.arrayBuffer(), imports);
  } catch (error) {
    // Engines word a policy that forbids WebAssembly each their own way,
    // and Chromium's names 'unsafe-eval', which is not what a page needs.
    if (/Content.Security.Policy|CSP|unsafe-eval/i.test(error?.message ?? '')) {
      throw new Error('sirko-audio: the Content-Security-Policy forbids compiling WebAssembly: ' +
                      "add 'wasm-unsafe-eval' to script-src");
    }
    throw error;
  }
}

function isOtherOrigin(url) {
  return typeof location === 'object' && url.origin !== location.origin;
}

/** Resolves once the module has loaded; every call returns the same promise. */
export function ready() {
  if (!loading) {
    // The glue tells of a failed instantiation only by aborting; this
    // rejects the promise instead.
    let rejectLoad;
    const failed = new Promise((_, reject) => { rejectLoad = reject; });
    const created = createSirkoAudioCore({
      instantiateWasm(imports, receive) {
        instantiate(imports).then((result) => receive(result.instance, result.module), rejectLoad);
        return {};
      },
    });
    loading = Promise.race([created, failed]).then((instance) => { core = instance; });
  }
  return loading;
}

function loaded() {
  if (!core) throw new Error('sirko-audio: not loaded yet; await ready() first');
  return core;
}

// --- the module's memory -------------------------------------------------------

const kMessageBytes = 10;
// Offsets of the C interface's MessageFields.
const kFields = { size: 44, message: 0, serial: 24, otp1: 36, otp2: 40 };
// Samples copied into the module per step of a decode: the recording is
// never held in the module's memory at its own rate.
const kPieceSamples = 1 << 16;

function bytes() { return core.HEAPU8; }

// Calls body(pointer) with `size` bytes of the module's memory, freed after.
function withBuffer(size, body) {
  const pointer = core._malloc(Math.max(size, 1));
  if (!pointer) throw new RangeError('sirko-audio: the module\'s memory cannot hold what this call needs');
  try {
    return body(pointer);
  } finally {
    core._free(pointer);
  }
}

function text(pointer, room) {
  const view = bytes().subarray(pointer, pointer + room);
  const end = view.indexOf(0);
  return String.fromCharCode(...view.subarray(0, end < 0 ? room : end));
}

// The error for the failure the module just reported.
function failure() {
  const kind = core._sirko_failure_kind();
  const message = text(core._sirko_failure_text(), 1024);
  return kind === 1 || kind === 2 ? new RangeError(message) : new Error(message);
}

function readFields(pointer) {
  const words = new Uint32Array(bytes().buffer, pointer + kFields.otp1, 2);
  return {
    message: text(pointer + kFields.message, 24),
    serial: text(pointer + kFields.serial, 12),
    otp1: words[0],
    otp2: words[1],
  };
}

// --- arguments -------------------------------------------------------------

function describe(value) {
  if (value === null) return 'null';
  if (typeof value === 'object') return value.constructor?.name ?? 'an object';
  return typeof value;
}

function checkNumber(value, name) {
  if (typeof value !== 'number') {
    throw new TypeError(`${name}: expected a number, got ${describe(value)}`);
  }
}

const kHexMessage = /^[0-9a-fA-F]{20}$/;

// The ten bytes of a message given as 20 hexadecimal digits or 10 bytes.
function messageBytes(message, name) {
  if (typeof message === 'string') {
    if (!kHexMessage.test(message)) {
      const why = message.length === 20 ? 'holds a character that is not a hexadecimal digit'
                                        : `has ${message.length} characters`;
      throw new RangeError(`${name}: expected 20 hexadecimal digits; '${message}' ${why}`);
    }
    return withBuffer(24, (pointer) => {
      for (let i = 0; i < 20; ++i) bytes()[pointer + i] = message.charCodeAt(i);
      bytes()[pointer + 20] = 0;
      if (core._sirko_message_from_hex(pointer, pointer) !== 0) throw failure();
      return bytes().slice(pointer, pointer + kMessageBytes);
    });
  }
  if (message instanceof Uint8Array) {
    if (message.length !== kMessageBytes) {
      throw new RangeError(`${name}: expected 10 bytes, got ${message.length}`);
    }
    return Uint8Array.from(message);
  }
  throw new TypeError(
    `${name}: expected 20 hexadecimal digits or a Uint8Array of 10 bytes, got ${describe(message)}`);
}

function fieldsOf(raw) {
  return withBuffer(kMessageBytes + kFields.size, (pointer) => {
    bytes().set(raw, pointer);
    const fields = pointer + kMessageBytes + 2;  // aligned for the numbers
    if (core._sirko_message_fields(pointer, fields) !== 0) throw failure();
    return readFields(fields);
  });
}

// --- the API -----------------------------------------------------------------

const kSampleKinds = new Map([[Float32Array, 0], [Int16Array, 1], [Int8Array, 2]]);

/**
 * Every distinct frame in a recording: mono samples, Float32Array (full
 * scale +-1), Int16Array or Int8Array (the microphone's signed bytes), at
 * any rate from 1000 Hz to 10 MHz.
 */
export function decode(samples, sampleRate) {
  loaded();
  const kind = kSampleKinds.get(samples?.constructor);
  if (kind === undefined || !ArrayBuffer.isView(samples)) {
    throw new TypeError(
      `samples: expected a Float32Array, Int16Array or Int8Array, got ${describe(samples)}`);
  }
  if (samples.length === 0) throw new RangeError('samples: empty, there is nothing to decode');
  checkNumber(sampleRate, 'sampleRate');
  if (!Number.isFinite(sampleRate)) {
    throw new RangeError(`sampleRate: ${sampleRate} is not a number of samples per second`);
  }
  const decoding = core._sirko_decode_new(sampleRate);
  if (!decoding) throw failure();
  try {
    const piece = Math.min(samples.length, kPieceSamples);
    // The same buffer takes each frame's fields at the end.
    return withBuffer(Math.max(piece * samples.BYTES_PER_ELEMENT, kFields.size), (pointer) => {
      for (let start = 0; start < samples.length; start += piece) {
        const part = samples.subarray(start, start + piece);
        new samples.constructor(bytes().buffer, pointer, part.length).set(part);
        const outcome = core._sirko_decode_push(decoding, pointer, part.length, kind);
        if (outcome >= 0) {
          const index = start + outcome;
          throw new RangeError(
            `samples: samples[${index}] is ${samples[index]}; every sample must be finite`);
        }
        if (outcome !== -1) throw failure();
      }
      const count = core._sirko_decode_finish(decoding);
      if (count < 0) throw failure();
      const frames = [];
      for (let i = 0; i < count; ++i) {
        if (core._sirko_decode_frame_fields(decoding, i, pointer) !== 0) throw failure();
        frames.push({ at: core._sirko_decode_frame_at(decoding, i), ...readFields(pointer) });
      }
      return frames;
    });
  } finally {
    core._sirko_decode_delete(decoding);
  }
}

/** The fields of a message: 20 hexadecimal digits or a Uint8Array of 10 bytes. */
export function parse(message) {
  loaded();
  const { serial, otp1, otp2 } = fieldsOf(messageBytes(message, 'message'));
  return { serial, otp1, otp2 };
}

function packedFields(message) {
  const { serial, otp1, otp2 } = message;
  let serialNumber = serial;
  if (typeof serial === 'string') {
    if (!/^[0-9a-fA-F]{1,8}$/.test(serial)) {
      throw new RangeError(`message.serial: '${serial}' is not 1 to 8 hexadecimal digits`);
    }
    serialNumber = parseInt(serial, 16);
  } else if (typeof serial !== 'number') {
    throw new TypeError(
      `message.serial: expected hexadecimal digits or a number, got ${describe(serial)}`);
  }
  checkNumber(otp1, 'message.otp1');
  checkNumber(otp2, 'message.otp2');
  return withBuffer(kMessageBytes, (pointer) => {
    if (core._sirko_message_pack(serialNumber, otp1, otp2, pointer) !== 0) throw failure();
    return bytes().slice(pointer, pointer + kMessageBytes);
  });
}

/**
 * The frame that carries a message, as the synthesizer makes it: mono
 * samples at full scale +-1.
 */
export function encode(message, { speed = 1, sampleRate = 8000, amplitude = 100 / 128 } = {}) {
  loaded();
  const raw = message !== null && typeof message === 'object' && !ArrayBuffer.isView(message)
    ? packedFields(message)
    : messageBytes(message, 'message');
  checkNumber(speed, 'options.speed');
  checkNumber(sampleRate, 'options.sampleRate');
  checkNumber(amplitude, 'options.amplitude');
  return withBuffer(kMessageBytes + 6, (pointer) => {
    bytes().set(raw, pointer);
    const count = pointer + 12;
    const samples = core._sirko_encode(pointer, speed, sampleRate, amplitude, count);
    if (!samples) throw failure();
    try {
      const length = new Int32Array(bytes().buffer, count, 1)[0];
      return new Float32Array(bytes().buffer, samples, length).slice();
    } finally {
      core._free(samples);
    }
  });
}

// Frees a window's native part should its object be collected undisposed.
const windows = new FinalizationRegistry((handle) => core._sirko_window_delete(handle));

/**
 * The live rules over a stream of periods of signed bytes at 8000 per
 * second: each period is appended, the window of at most `capacity` samples
 * decoded; on a failure the oldest eighth of the period goes.
 */
export class CaptureWindow {
  #handle;
  #capacity;

  constructor({ capacity = 80000 } = {}) {
    loaded();
    checkNumber(capacity, 'options.capacity');
    this.#handle = core._sirko_window_new(capacity);
    if (!this.#handle) throw failure();
    this.#capacity = capacity;
    windows.register(this, this.#handle, this);
  }

  #live() {
    if (!this.#handle) throw new Error('CaptureWindow: used after dispose()');
    return this.#handle;
  }

  get capacity() { return this.#capacity; }

  /** Samples in the window: none while listening, those decoded after a success. */
  get length() { return core._sirko_window_length(this.#live()); }

  /** Appends a period and decodes; the ten bytes when a frame decoded, else null. */
  feed(period) {
    const handle = this.#live();
    if (!(period instanceof Int8Array)) {
      throw new TypeError(`period: expected an Int8Array of signed samples, got ${describe(period)}`);
    }
    if (period.length === 0) return null;
    return withBuffer(period.length, (pointer) => {
      new Int8Array(bytes().buffer, pointer, period.length).set(period);
      const decoded = core._sirko_window_feed(handle, pointer, period.length);
      if (decoded < 0) throw failure();
      return decoded === 1 ? this.rawMessage() : null;
    });
  }

  /** The last decoded message's ten bytes, or null before the first. */
  rawMessage() {
    const handle = this.#live();
    return withBuffer(kMessageBytes, (pointer) => {
      const copied = core._sirko_window_raw_message(handle, pointer);
      if (copied < 0) throw failure();
      return copied === 1 ? bytes().slice(pointer, pointer + kMessageBytes) : null;
    });
  }

  /** A copy of the window, signed samples as they were fed. */
  samples() {
    const handle = this.#live();
    const length = core._sirko_window_length(handle);
    return withBuffer(length, (pointer) => {
      const copied = core._sirko_window_samples(handle, pointer, length);
      if (copied < 0) throw failure();
      return new Int8Array(bytes().buffer, pointer, copied).slice();
    });
  }

  /** Forgets the samples; the last message stays. */
  clear() { core._sirko_window_clear(this.#live()); }

  /** Releases the window's memory in the module; the object is unusable after. */
  dispose() {
    if (!this.#handle) return;
    windows.unregister(this);
    core._sirko_window_delete(this.#handle);
    this.#handle = 0;
  }

  [Symbol.dispose ?? Symbol.for('Symbol.dispose')]() { this.dispose(); }
}

const streams = new FinalizationRegistry((handle) => core._sirko_stream_delete(handle));

/**
 * A live microphone's samples at its own rate become the stream's signed
 * bytes at 8000 per second, ready for CaptureWindow: the resampler keeps
 * its state between pushes, so the pieces may be of any size.
 */
export class MicrophoneStream {
  #handle;
  #sampleRate;

  constructor(sampleRate) {
    loaded();
    checkNumber(sampleRate, 'sampleRate');
    this.#handle = core._sirko_stream_new(sampleRate);
    if (!this.#handle) throw failure();
    this.#sampleRate = sampleRate;
    streams.register(this, this.#handle, this);
  }

  get sampleRate() { return this.#sampleRate; }

  /** The signed bytes that these samples (full scale +-1) make; often none or a few. */
  push(samples) {
    if (!this.#handle) throw new Error('MicrophoneStream: used after dispose()');
    if (!(samples instanceof Float32Array)) {
      throw new TypeError(`samples: expected a Float32Array, got ${describe(samples)}`);
    }
    if (samples.length === 0) return new Int8Array(0);
    return withBuffer(samples.length * 4, (pointer) => {
      new Float32Array(bytes().buffer, pointer, samples.length).set(samples);
      const count = core._sirko_stream_push(this.#handle, pointer, samples.length);
      if (count < 0) throw failure();
      const made = core._sirko_stream_bytes(this.#handle);
      return new Int8Array(bytes().buffer, made, count).slice();
    });
  }

  /** Releases the resampler's memory in the module; the object is unusable after. */
  dispose() {
    if (!this.#handle) return;
    streams.unregister(this);
    core._sirko_stream_delete(this.#handle);
    this.#handle = 0;
  }

  [Symbol.dispose ?? Symbol.for('Symbol.dispose')]() { this.dispose(); }
}
