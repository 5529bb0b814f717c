// The page around the PC: the canvas (sharp 4:3 scaling, planned as the
// window plans it), the sound (an AudioWorklet fed at the context's rate),
// the keyboard (KeyboardEvent.code, every key to the PC), the start overlay,
// fullscreen, mute, a module from a file or dropped on the page, and the URL's
// options. The run itself is main.cpp beside it, compiled into kestel2.wasm.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const stage = $('stage'), canvas = $('screen'), overlay = $('overlay'), consoleBox = $('console');
  const g = canvas.getContext('2d', { alpha: false });

  // ------------------------------------------------------------ the URL's options
  // The command line's options that describe the PC or the run, as ?name or
  // ?name=value; "mute" starts with the sound off, "unpaced" runs as fast as
  // the host can (no click, no sound: for tests and measurements).
  const kFlags = ['autoplay', 'no-gus', 'overlay'];
  const kValues = ['gus-port', 'gus-memory', 'memory', 'display-code', 'keys', 'seconds', 'frames'];
  const params = new URLSearchParams(location.search);
  const args = [];
  const ignored = [];
  let unpaced = false, startMuted = false;
  for (const [name, value] of params) {
    if (kFlags.includes(name)) args.push('--' + name);
    else if (kValues.includes(name)) args.push('--' + name + '=' + value);
    else if (name === 'unpaced') {
      unpaced = true;
      args.push('--unpaced');
    }
    else if (name === 'mute') startMuted = true;
    else ignored.push(name);
  }

  // ------------------------------------------------------------ the console
  const lines = [];
  function show(text) {
    for (const line of String(text).split('\n')) {
      lines.push(line);
      console.log('kestel2: ' + line);
    }
    while (lines.length > 60) lines.shift();
    consoleBox.textContent = lines.slice(-3).join('\n');
  }
  if (ignored.length)
    show('The page takes no option ' + ignored.map((n) => '?' + n).join(', ') +
         ' (it takes ' + kFlags.concat(kValues, ['mute']).join(', ') + ')');

  // ------------------------------------------------------------ the picture
  const source = document.createElement('canvas');
  const sg = source.getContext('2d', { alpha: false });
  let image = null;
  let last = null;  // the frame on the canvas
  let firstFrameMs = null;

  function layout() {
    if (!last || !window.Module || !Module._k2_plan_scale) return;
    const dpr = window.devicePixelRatio || 1;
    const outW = Math.max(1, Math.round(stage.clientWidth * dpr));
    const outH = Math.max(1, Math.round(stage.clientHeight * dpr));
    const p = Module._k2_plan_scale(last.width, last.height, outW, outH) >> 2;
    const [x, y, w, h, pw, ph, smooth] = Array.from(HEAP32.subarray(p, p + 7));
    if (canvas.width !== pw || canvas.height !== ph) {
      canvas.width = pw;
      canvas.height = ph;
    }
    canvas.style.left = x / dpr + 'px';
    canvas.style.top = y / dpr + 'px';
    canvas.style.width = w / dpr + 'px';
    canvas.style.height = h / dpr + 'px';
    canvas.classList.toggle('sharp', !smooth);
  }

  // The tracker overlay (F1), drawn by the program's own code over the
  // canvas's pixels at the canvas's resolution.
  function drawOverlay() {
    if (!window.Module || !Module._k2_overlay_panel) return;
    const p = Module._k2_overlay_panel(canvas.width, canvas.height) >> 2;
    const [x, y, w, h] = Array.from(HEAP32.subarray(p, p + 4));
    if (w <= 0 || h <= 0) return;
    const img = g.getImageData(x, y, w, h);
    const at = Module._malloc(img.data.length);
    HEAPU8.set(img.data, at);
    Module._k2_overlay_draw(at, canvas.width, canvas.height, x, y, w, h);
    img.data.set(HEAPU8.subarray(at, at + img.data.length));
    Module._free(at);
    g.putImageData(img, x, y);
  }

  function paint(f) {
    if (!image || image.width !== f.width || image.height !== f.height) {
      image = new ImageData(f.width, f.height);
      source.width = f.width;
      source.height = f.height;
    }
    const d = image.data, rgb = f.rgb;
    for (let i = 0, j = 0; i < rgb.length; i += 3, j += 4) {
      d[j] = rgb[i];
      d[j + 1] = rgb[i + 1];
      d[j + 2] = rgb[i + 2];
      d[j + 3] = 255;
    }
    sg.putImageData(image, 0, 0);
    const resized = !last || last.width !== f.width || last.height !== f.height;
    last = f;
    canvas.dataset.frame = f.index;
    if (resized) layout();
    // Whole multiples, nearest neighbour; the browser scales the rest.
    g.imageSmoothingEnabled = false;
    g.drawImage(source, 0, 0, canvas.width, canvas.height);
    drawOverlay();
    if (firstFrameMs === null) {
      firstFrameMs = performance.now();
      window.k2firstFrameMs = firstFrameMs;
      console.log('kestel2: first frame at ' + firstFrameMs.toFixed(1) + ' ms');
    }
  }
  new ResizeObserver(layout).observe(stage);

  // Paced, each frame waits until its sound is heard.
  const due = [];
  function drawDue() {
    requestAnimationFrame(drawDue);
    if (!due.length) return;
    // Until the start the PC stands at its first picture, with nothing to hear.
    const heard = started ? audio.heardSeconds() : null;
    let pick = -1;
    for (let i = 0; i < due.length; ++i) {
      if (heard !== null && due[i].seconds > heard + 0.007) break;
      pick = i;
    }
    if (ended && pick < 0) pick = due.length - 1;
    if (pick < 0) return;
    paint(due[pick]);
    due.splice(0, pick + 1);
  }
  requestAnimationFrame(drawDue);

  // ------------------------------------------------------------ the sound
  const audio = {
    ctx: null, node: null, gain: null, rate: 0, pushed: 0, played: 0, pending: [], muted: startMuted,
    base: 0,  // frames pushed before this run's first
    peak: 0,  // the loudest sample heard so far, 0..1
    open() {
      if (unpaced || !window.AudioContext || !window.AudioWorkletNode) return;
      try {
        this.ctx = new AudioContext({ latencyHint: 'interactive' });
      } catch (e) {
        show('No sound: ' + e.message);
        return;
      }
      this.rate = this.ctx.sampleRate;
      this.gain = this.ctx.createGain();
      this.gain.gain.value = this.muted ? 0 : 1;
      this.gain.connect(this.ctx.destination);
      this.ctx.audioWorklet.addModule('audio-worklet.js').then(() => {
        this.node = new AudioWorkletNode(this.ctx, 'kestel2-output', { outputChannelCount: [2] });
        this.node.port.onmessage = (e) => {
          this.played = e.data.played;
          this.peak = Math.max(this.peak, e.data.peak);
        };
        this.node.connect(this.gain);
        for (const block of this.pending) this.node.port.postMessage(block, [block.buffer]);
        this.pending = [];
      }, (e) => {
        show('No sound: the audio worklet did not load (' + e.message + ')');
        this.ctx = null;
      });
    },
    push(view) {
      const block = new Int16Array(view);  // a copy: the view is the program's memory
      this.pushed += block.length >> 1;
      if (this.node) this.node.port.postMessage(block, [block.buffer]);
      else this.pending.push(block);
    },
    running() { return this.ctx && this.ctx.state === 'running' && this.node; },
    ahead() { return this.running() ? (this.pushed - this.played) / this.rate : -1; },
    heardSeconds() {
      if (!this.running()) return null;
      const latency = this.ctx.outputLatency || this.ctx.baseLatency || 0;
      return (this.played - this.base) / this.rate - latency;
    },
    setMuted(m) {
      this.muted = m;
      if (this.gain) this.gain.gain.value = m ? 0 : 1;
      $('mute').textContent = m ? 'Unmute' : 'Mute';
    },
  };
  audio.open();
  audio.setMuted(startMuted);

  // ------------------------------------------------------------ start, keys, files
  let started = unpaced, ended = false;
  let input = [];
  const held = new Set();

  function start() {
    if (started) return;
    started = true;
    overlay.classList.add('gone');
    if (audio.ctx) audio.ctx.resume();
  }
  if (unpaced) overlay.classList.add('gone');
  overlay.addEventListener('click', start);

  function releaseAll() {
    for (const code of held) input.push('k ' + code + ' 0');
    held.clear();
  }

  function toggleFullscreen() {
    const page = $('page');
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (page.requestFullscreen) {
      page.requestFullscreen().then(() => {
        // So that ESC reaches the PC too (held long, it still leaves).
        if (navigator.keyboard && navigator.keyboard.lock) navigator.keyboard.lock().catch(() => {});
      }, () => {});
    }
  }

  window.addEventListener('keydown', (e) => {
    if (e.code === 'F11' || (e.code === 'Enter' && e.altKey) || (e.code === 'NumpadEnter' && e.altKey)) {
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
      return;
    }
    if (e.code === 'F1') {
      // The tracker overlay, the key help, neither: the page's own key.
      e.preventDefault();
      if (!e.repeat) input.push('o');
      return;
    }
    if (!started) {
      // The first key starts the run; it is not the PC's.
      e.preventDefault();
      start();
      return;
    }
    e.preventDefault();
    // The PC's keyboard makes its own repeats from the held key.
    if (e.repeat || held.has(e.code) || !e.code) return;
    held.add(e.code);
    input.push('k ' + e.code + ' 1');
  });
  window.addEventListener('keyup', (e) => {
    e.preventDefault();
    if (!held.delete(e.code)) return;
    input.push('k ' + e.code + ' 0');
  });
  // A key let go while another window had the keyboard never comes up here.
  window.addEventListener('blur', releaseAll);
  document.addEventListener('visibilitychange', () => { if (document.hidden) releaseAll(); });

  $('fullscreen').addEventListener('click', toggleFullscreen);
  $('mute').addEventListener('click', () => audio.setMuted(!audio.muted));
  $('open').addEventListener('click', () => $('file').click());
  $('again').addEventListener('click', () => input.push('a'));

  const kLargestModule = 64 << 20;
  function offerModule(file) {
    if (!file) return;
    // The name only ever goes into status lines: one line, printable.
    const name = file.name.replace(/[\u0000-\u001f\u007f]/g, '?') || 'module';
    if (file.size > kLargestModule) {
      show(name + ' is ' + (file.size >> 20) + ' MB: far too large for a module, which the card must hold');
      return;
    }
    file.arrayBuffer().then((bytes) => {
      const send = () => {
        Module.FS.writeFile('/dropped.mod', new Uint8Array(bytes));
        input.push('m ' + name);
      };
      if (Module.FS) send();
      else ready.then(send);
    }, (e) => show('Cannot read ' + name + ': ' + e.message));
  }
  $('file').addEventListener('change', (e) => {
    offerModule(e.target.files[0]);
    e.target.value = '';
  });
  let dragDepth = 0;
  window.addEventListener('dragenter', (e) => {
    e.preventDefault();
    if (++dragDepth === 1) stage.classList.add('dropping');
  });
  window.addEventListener('dragleave', () => {
    if (--dragDepth <= 0) {
      dragDepth = 0;
      stage.classList.remove('dropping');
    }
  });
  window.addEventListener('dragover', (e) => e.preventDefault());
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    dragDepth = 0;
    stage.classList.remove('dropping');
    offerModule(e.dataTransfer.files[0]);
  });

  // What the page shows and plays, for whoever looks (its tests among them).
  window.kestel2 = {
    shown: () => (last ? { index: last.index, seconds: last.seconds, width: last.width, height: last.height } : null),
    audio: () => ({
      state: audio.ctx ? audio.ctx.state : 'none', rate: audio.rate, played: audio.played, peak: audio.peak,
      ahead: audio.ahead(), muted: audio.muted,
    }),
    ended: () => (ended ? window.k2exitCode : null),
  };

  // ------------------------------------------------------------ the program
  let readyResolve;
  const ready = new Promise((r) => { readyResolve = r; });
  const moduleBytes = fetch('kestel2.mod').then((r) => {
    if (!r.ok) throw new Error('kestel2.mod: ' + r.status + ' ' + r.statusText);
    return r.arrayBuffer();
  });

  window.Module = {
    print: show,
    printErr: show,
    k2: {
      frame(rgb, width, height, index, seconds, border) {
        const f = { rgb: new Uint8Array(rgb), width, height, index, seconds, border };
        if (unpaced) paint(f);
        else due.push(f);
      },
      audioRate: () => audio.rate,
      audio: (view) => audio.push(view),
      audioAhead: () => audio.ahead(),
      takeInput() {
        if (!input.length) return '';
        const s = input.join('\n');
        input = [];
        return s;
      },
      started: () => started,
      begun() {
        // A run from power-on: its sound and pictures start at time 0 again.
        ended = false;
        due.length = 0;
        audio.base = audio.pushed;
        $('again').hidden = true;
        if (window.k2tap && window.k2tap.begin) window.k2tap.begin();
      },
      ended(status, why) {
        ended = true;
        window.k2endedMs = performance.now();
        show('The program ended with exit code ' + status + (why ? ' (' + why + ')' : ''));
        $('again').hidden = false;
        window.k2exitCode = status;
        window.dispatchEvent(new CustomEvent('kestel2-ended', { detail: { status, why } }));
      },
      tap: window.k2tap || null,
    },
    onRuntimeInitialized() {
      readyResolve();
      moduleBytes.then((bytes) => {
        Module.FS.writeFile('/kestel2.mod', new Uint8Array(bytes));
        window.k2startedMs = performance.now();
        Module.callMain(args);
      }, (e) => show('The page cannot load its music: ' + e.message));
    },
  };
})();
