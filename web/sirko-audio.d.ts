// The receiver in WebAssembly: the same in a page, a Worker and Node 20.
// Every function but ready() is synchronous and needs ready() to have
// resolved; a bad argument throws a TypeError (wrong type) or a RangeError
// (wrong value) whose message names the argument.

/** Resolves once the module has loaded; every call returns the same promise. */
export function ready(): Promise<void>;

/** A message's fields, as the plug-in gives them. */
export interface Fields {
  /** 8 lowercase hexadecimal digits. */
  serial: string;
  otp1: number;
  otp2: number;
}

export interface Frame extends Fields {
  /** Seconds from the recording's start to the frame's, to 1/8000 s. */
  at: number;
  /** The ten raw bytes as 20 lowercase hexadecimal digits. */
  message: string;
}

/**
 * Every distinct frame in a mono recording, by start: Float32Array samples
 * at full scale +-1, Int16Array, or Int8Array (the microphone's signed
 * bytes), at any rate from 1000 Hz to 10 MHz. The same frames at the same
 * times as `sirko-audio decode` finds in the same samples. NaN or infinite
 * samples, an empty array or a rate out of range are a RangeError.
 */
export function decode(samples: Float32Array | Int16Array | Int8Array, sampleRate: number): Frame[];

/** The fields of a message: 20 hexadecimal digits (any case) or 10 bytes. */
export function parse(message: string | Uint8Array): Fields;

export interface MessageFields {
  /** 1 to 8 hexadecimal digits, or a number; at most 0x1fffffff. */
  serial: string | number;
  /** At most 2147483647. */
  otp1: number;
  /** At most 1048575. */
  otp2: number;
}

export interface EncodeOptions {
  /** The transmitter's speed factor, 0.958 to 1.042; 1 by default. */
  speed?: number;
  /** 8000 (the default) to 768000 samples per second. */
  sampleRate?: number;
  /** The tones' peak, above 0 and at most 1; 100/128 by default. */
  amplitude?: number;
}

/** The frame that carries a message, as a transmitter plays it: mono, full scale +-1. */
export function encode(message: string | Uint8Array | MessageFields, options?: EncodeOptions): Float32Array;

export interface CaptureWindowOptions {
  /** The most samples the window holds; 80000 (10 s) by default. */
  capacity?: number;
}

/**
 * The live rules over a stream of periods of signed 8-bit samples at 8000
 * per second, as the plug-in's recorder applies them: each period is
 * appended and the window (at most `capacity` samples, the newest) decoded;
 * on a failure the oldest eighth of the period is dropped, on a success the
 * ten bytes are kept. Holds memory in the module until dispose().
 */
export class CaptureWindow {
  constructor(options?: CaptureWindowOptions);
  readonly capacity: number;
  /** Samples in the window: none while listening, those that decoded after a success. */
  readonly length: number;
  /** Appends a period and decodes; the ten bytes when a frame decoded, else null. An empty period changes nothing. */
  feed(period: Int8Array): Uint8Array | null;
  /** The last decoded message's ten bytes, or null before the first success. */
  rawMessage(): Uint8Array | null;
  /** A copy of the window, the samples as they were fed. */
  samples(): Int8Array;
  /** Forgets the samples; the last message stays. */
  clear(): void;
  /** Releases the window's memory in the module; any later use throws. */
  dispose(): void;
}

/**
 * A live microphone's samples at its own rate made the stream's signed
 * bytes at 8000 per second, for CaptureWindow; keeps the resampler's state
 * between pushes. Holds memory in the module until dispose().
 */
export class MicrophoneStream {
  /** Throws RangeError for a rate outside 1000 Hz to 10 MHz. */
  constructor(sampleRate: number);
  readonly sampleRate: number;
  /** The signed bytes these samples (full scale +-1) make. */
  push(samples: Float32Array): Int8Array;
  dispose(): void;
}

export interface ReceiverOptions {
  /**
   * Seconds of listening before the "timeout" outcome: any positive number (Infinity: no
   * end); 10 by default; 0 is taken as 1, what is no number as 10. Counted from the
   * microphone's first samples: a permission prompt left open keeps the capture waiting.
   */
  timeout?: number | string;
}

export interface ReceivedMessage extends MessageFields {
  /** 20 lowercase hexadecimal digits. */
  message: string;
  /** The window the frame decoded from, signed bytes in Base64, a line feed after every 72 characters. */
  b64: string;
}

/** A frame heard while listening. */
export interface HeardMessage extends ReceivedMessage {
  /**
   * When it was decoded: about 0.3 s after its last tone when a pause follows it, within a
   * 2-second period otherwise.
   */
  at: Date;
}

/**
 * Receives one message through the microphone per record(), or every one
 * heard with listen(), in a page
 * served from a secure context. Events: "capturesuccess" (CustomEvent,
 * detail: the ReceivedMessage), "timeout", "audioerror", "decodingerror",
 * "unexpected" (detail: the text).
 */
export class Receiver extends EventTarget {
  constructor(options?: ReceiverOptions);
  readonly timeout: number;
  readonly recording: boolean;
  /**
   * Resolves with the message; rejects with an Error named TimeoutError,
   * AudioError, DecodingError or UnexpectedError, or AbortError.
   */
  record(options?: { signal?: AbortSignal }): Promise<ReceivedMessage>;
  /**
   * Listens until `signal` aborts or the loop reading it stops, for as long as that takes:
   * every frame heard, each occurrence once. Listening starts with the first read. Throws an
   * Error named AudioError or UnexpectedError when the microphone cannot be had; no timeout.
   * record() rejects meanwhile; abort() ends it too.
   */
  listen(options?: { signal?: AbortSignal }): AsyncIterableIterator<HeardMessage>;
  /** Ends a capture under way: its promise rejects with AbortError and no event fires. */
  abort(): void;
  /**
   * Plays the frame of a message through the page's speakers; resolves once played. Browsers
   * play only after the user has clicked or pressed a key on the page: without that it rejects
   * soon with a DOMException named NotAllowedError (call it from a click handler).
   */
  play(message: string | Uint8Array | MessageFields, options?: { speed?: number }): Promise<void>;
}
