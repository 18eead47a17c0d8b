// Loads the module in a worker thread, encodes and decodes a frame there.
import { parentPort, workerData } from 'node:worker_threads';

const api = await import(workerData.module);
await api.ready();
parentPort.postMessage({
  globals: `${typeof document} ${typeof window}`,
  messages: api.decode(api.encode(workerData.message, { sampleRate: 48000 }), 48000)
    .map((frame) => frame.message),
});
