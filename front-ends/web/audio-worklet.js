// The PC's sound on the audio thread: blocks of interleaved 16-bit stereo at
// the context's rate, played in order. Every few render quanta it tells the
// page how many frames have gone out (the clock the run keeps pace with) and
// how loud they were; when the queue runs dry it plays silence and counts nothing.
class Kestel2Output extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.at = 0;        // frames of queue[0] already played
    this.played = 0;    // frames played since the start
    this.quanta = 0;
    this.peak = 0;      // the loudest sample played since the last report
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
        const l = block[(this.at + k) * 2], r = block[(this.at + k) * 2 + 1];
        left[i + k] = l / 32768;
        right[i + k] = r / 32768;
        this.peak = Math.max(this.peak, l < 0 ? -l : l, r < 0 ? -r : r);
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
    if (++this.quanta % 4 === 0) {
      this.port.postMessage({ played: this.played, peak: this.peak / 32768 });
      this.peak = 0;
    }
    return true;
  }
}

registerProcessor('kestel2-output', Kestel2Output);
