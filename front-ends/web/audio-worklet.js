// The PC's sound on the audio thread: blocks of interleaved 16-bit stereo at
// the context's rate, played in order. Every few render quanta it tells the
// page how many frames have gone out in the current epoch (the clock the run
// keeps pace with), how loud they were and how many blocks wait; when the
// queue runs dry, or the page holds it (paused), it plays silence and counts
// nothing. A new epoch (a run from power-on, a seek) drops what was queued; a
// skip counts frames that were never sent as played, in their place.
class Kestel2Output extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.at = 0;        // frames of queue[0] already played
    this.epoch = 0;
    this.played = 0;    // frames played in this epoch
    this.held = false;
    this.quanta = 0;
    this.peak = 0;      // the loudest sample played since the last report
    this.port.onmessage = (e) => {
      const m = e.data;
      if (m instanceof Int16Array) {
        this.queue.push(m);
      } else if (m.epoch !== undefined) {
        this.epoch = m.epoch;
        this.queue = [];
        this.at = 0;
        this.played = 0;
        this.report();
      } else if (m.hold !== undefined) {
        this.held = m.hold;
      } else if (m.skip !== undefined) {
        this.queue.push(m);
      }
    };
  }

  report() {
    this.port.postMessage({ epoch: this.epoch, played: this.played, peak: this.peak / 32768, queued: this.queue.length });
    this.peak = 0;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out[1] || out[0];
    const n = left.length;
    let i = 0;
    while (i < n && this.queue.length && !this.held) {
      const block = this.queue[0];
      if (!(block instanceof Int16Array)) {
        this.played += block.skip;
        this.queue.shift();
        continue;
      }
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
    if (++this.quanta % 4 === 0) this.report();
    return true;
  }
}

registerProcessor('kestel2-output', Kestel2Output);
