// The audio thread's part of the microphone road: it only collects. Blocks
// of samples go, as they fill, straight to the capture Worker through the
// port the page hands over; nothing here decodes or allocates per quantum.
const kBlockSamples = 4096;

class Collector extends AudioWorkletProcessor {
  constructor() {
    super();
    this.port.onmessage = (event) => { this.worker = event.data.port; };
    this.worker = null;
    this.block = new Float32Array(kBlockSamples);
    this.filled = 0;
    this.heard = false;
  }

  process(inputs) {
    const channel = inputs[0] && inputs[0][0];
    if (channel && !this.heard) {
      // The page's clock of "timeout" starts with the first samples.
      this.heard = true;
      this.port.postMessage('hearing');
    }
    if (channel && this.worker) {
      let taken = 0;
      while (taken < channel.length) {
        const count = Math.min(channel.length - taken, kBlockSamples - this.filled);
        this.block.set(channel.subarray(taken, taken + count), this.filled);
        this.filled += count;
        taken += count;
        if (this.filled === kBlockSamples) {
          this.worker.postMessage(this.block, [this.block.buffer]);
          this.block = new Float32Array(kBlockSamples);
          this.filled = 0;
        }
      }
    }
    return true;
  }
}

registerProcessor('sirko-audio-collector', Collector);
