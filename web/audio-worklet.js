// The PC's sound on the audio thread: blocks of interleaved 16-bit stereo at
// the context's rate, played in order. Every few render quanta it tells the
// page how many frames have gone out, which is the clock the run keeps pace
// with; when the queue runs dry it plays silence and counts nothing.
class Kestel2Output extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.at = 0;        // frames of queue[0] already played
    this.played = 0;    // frames played since the start
    this.quanta = 0;
    this.port.onmessage = (e) => this.queue.push(e.data);
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out[1] || out[0];
    const n = left.length;
    let i = 0;
    while (i < n && this.queue.length) {
      const block = this.queue[0];
      const take = Math.min((block.length >> 1) - this.at, n - i);
      for (let k = 0; k < take; ++k) {
        left[i + k] = block[(this.at + k) * 2] / 32768;
        right[i + k] = block[(this.at + k) * 2 + 1] / 32768;
      }
      i += take;
      this.at += take;
      this.played += take;
      if (this.at * 2 >= block.length) {
        this.queue.shift();
        this.at = 0;
      }
    }
    for (; i < n; ++i) {
      left[i] = 0;
      right[i] = 0;
    }
    if (++this.quanta % 4 === 0) this.port.postMessage(this.played);
    return true;
  }
}

registerProcessor('kestel2-output', Kestel2Output);
