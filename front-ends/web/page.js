// The page around the PC: the canvas (sharp 4:3 scaling, planned as the
// window plans it), the sound (an AudioWorklet fed at the context's rate),
// the keyboard (KeyboardEvent.code, every key to the PC but the viewer's),
// touch and the on-screen buttons, the start overlay, the message panel,
// fullscreen, mute, a module from a file or dropped on the page, the link to
// a moment, the offline copy, and the URL's options. The run itself is
// main.cpp beside it, compiled into kestel2.wasm.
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
  const kValues = ['gus-port', 'gus-memory', 'memory', 'display-code', 'keys', 'start-at', 'seconds', 'frames'];
  const params = new URLSearchParams(location.search);
  // The options for the next run, as [name, value] pairs (value null for a flag).
  let options = [];
  const ignored = [];
  let unpaced = false, startMuted = false;
  for (const [name, value] of params) {
    if (kFlags.includes(name)) options.push([name, null]);
    else if (kValues.includes(name)) options.push([name, value]);
    else if (name === 'unpaced') unpaced = true;
    else if (name === 'mute') startMuted = true;
    else ignored.push(name);
  }
  const toArgs = (list) => list.map(([n, v]) => (v === null ? '--' + n : '--' + n + '=' + v));

  // ------------------------------------------------------------ the console and the panel
  // The last lines the PC and the page printed, as a log a screen reader
  // follows; the messages that need the person's eye go to the panel too.
  const kConsoleLines = 3;
  function show(text) {
    for (const line of String(text).split('\n')) {
      console.log('kestel2: ' + line);
      const div = document.createElement('div');
      div.textContent = line;
      consoleBox.appendChild(div);
      while (consoleBox.childNodes.length > kConsoleLines) consoleBox.removeChild(consoleBox.firstChild);
    }
  }

  const panel = $('panel');
  let panelAgain = null;  // what "Run again" in the panel does
  // kind: 'problem' or 'info'; hint: what to do about it; again: a function
  // for the panel's own "Run again"; link: a text to show for copying.
  function tell({ kind = 'info', text, hint = '', again = null, link = null }) {
    panel.className = kind;
    $('panel-text').textContent = text;
    $('panel-hint').textContent = hint;
    $('panel-hint').hidden = !hint;
    const field = $('panel-link');
    field.hidden = link === null;
    if (link !== null) field.value = link;
    panelAgain = again;
    $('panel-again').hidden = !again;
    // One "Run again" on the page: the panel's, while it offers one.
    if (again) $('again').hidden = true;
    panel.hidden = false;
    if (kind === 'problem') console.log('kestel2 problem: ' + text + (hint ? ' ' + hint : ''));
  }
  function dismiss() {
    panel.hidden = true;
    panelAgain = null;
    if (ended) $('again').hidden = false;
  }
  $('panel-close').addEventListener('click', dismiss);
  $('panel-again').addEventListener('click', () => {
    const again = panelAgain;
    dismiss();
    if (again) again();
  });

  if (ignored.length)
    tell({
      text: 'The page takes no option ' + ignored.map((n) => '?' + n).join(', ') + ': it runs without it.',
      hint: 'It takes ?' + kFlags.concat(kValues, ['mute', 'unpaced']).join(', ?') + ' (Help says what they do).',
    });

  // ------------------------------------------------------------ the picture
  const source = document.createElement('canvas');
  const sg = source.getContext('2d', { alpha: false });
  let image = null;
  let last = null;  // the frame on the canvas
  let firstFrameMs = null;
  let newest = null;  // the last frame the run handed on, shown or not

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
    if (last.rgb) draw();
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

  function draw() {
    // Whole multiples, nearest neighbour; the browser scales the rest.
    g.imageSmoothingEnabled = false;
    g.drawImage(source, 0, 0, canvas.width, canvas.height);
    drawOverlay();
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
    draw();
    if (firstFrameMs === null) {
      firstFrameMs = performance.now();
      window.k2firstFrameMs = firstFrameMs;
      console.log('kestel2: first frame at ' + firstFrameMs.toFixed(1) + ' ms');
      setTimeout(keepOffline, 500);
    }
  }
  new ResizeObserver(layout).observe(stage);

  // Paced, each frame waits until its sound is heard. A hidden tab draws
  // nothing, so only the newest frame is kept for when it comes back; and
  // however the page falls behind, no more than a second of frames waits.
  const due = [];
  const kMostDue = 70;
  function offer(f) {
    if (document.hidden) due.length = 0;
    due.push(f);
    if (due.length > kMostDue) due.splice(0, due.length - kMostDue);
  }
  function drawDue() {
    requestAnimationFrame(drawDue);
    if (!due.length) return;
    // Until the start the PC stands at its first picture, with nothing to hear.
    const heard = started ? audio.heardSeconds() : null;
    // After a jump the frames wait for the time their sound begins at.
    if (started && audio.running() && audio.epochStart === null && !(ended || paused)) return;
    let pick = -1;
    for (let i = 0; i < due.length; ++i) {
      if (heard !== null && due[i].seconds > heard + 0.007) break;
      pick = i;
    }
    if ((ended || paused) && pick < 0) pick = due.length - 1;
    if (pick < 0) return;
    paint(due[pick]);
    due.splice(0, pick + 1);
  }
  requestAnimationFrame(drawDue);
  document.addEventListener('visibilitychange', () => {
    // Hidden, the run makes no frames for the page: only the newest is kept.
    // Back in view, that one at once, not after the next frame's sound.
    if (document.hidden) due.splice(0, due.length - 1);
    else if (due.length && !unpaced) {
      paint(due[due.length - 1]);
      due.length = 0;
    }
  });

  // ------------------------------------------------------------ the sound
  // Sound goes to the worklet in epochs: a run from power-on, or a jump in
  // virtual time (a seek), starts one, and the frames played in an epoch
  // count from the virtual time it began at. Sound made while the context is
  // not running (before the click, or suspended by the system) would only
  // pile up: it is counted as heard in its place and never sent.
  const audio = {
    ctx: null, node: null, gain: null, rate: 0, muted: startMuted,
    epoch: 0, epochStart: 0,  // the epoch's number and the virtual time it began at
    pushed: 0,                // frames handed to the worklet in this epoch (skipped ones too)
    played: 0,                // frames played in this epoch, as the worklet last said
    skipped: 0,               // frames not sent, to be counted as played in their place
    held: false,
    pending: [],              // what the worklet gets once it has loaded
    peak: 0,                  // the loudest sample heard so far, 0..1
    queued: 0,                // blocks waiting in the worklet, as it last said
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
          if (e.data.epoch !== this.epoch) return;
          this.played = e.data.played;
          this.queued = e.data.queued;
          this.peak = Math.max(this.peak, e.data.peak);
        };
        this.node.connect(this.gain);
        for (const [message, transfer] of this.pending) this.node.port.postMessage(message, transfer);
        this.pending = [];
      }, (e) => {
        show('No sound: the audio worklet did not load (' + e.message + ')');
        this.ctx = null;
        this.pending = [];
      });
    },
    post(message, transfer = []) {
      if (this.node) this.node.port.postMessage(message, transfer);
      else if (this.ctx) this.pending.push([message, transfer]);
    },
    // Virtual time `at` is what the next frame of sound is: what is queued goes.
    begin(at) {
      this.epoch += 1;
      this.epochStart = at;
      this.pushed = this.played = this.skipped = 0;
      this.pending = this.pending.filter(([m]) => m.hold !== undefined);
      this.post({ epoch: this.epoch });
    },
    push(view) {
      if (!this.ctx) return;
      const frames = view.length >> 1;
      this.pushed += frames;
      if (!this.running() && started) {
        this.skipped += frames;
        return;
      }
      if (this.skipped) {
        this.post({ skip: this.skipped });
        this.skipped = 0;
      }
      const block = new Int16Array(view);  // a copy: the view is the program's memory
      this.post(block, [block.buffer]);
    },
    hold(on) {
      this.held = on;
      this.post({ hold: on });
    },
    running() { return this.ctx && this.ctx.state === 'running' && this.node; },
    ahead() { return this.running() ? (this.pushed - this.skipped - this.played) / this.rate : -1; },
    heardSeconds() {
      if (!this.running() || this.epochStart === null) return null;
      const latency = this.ctx.outputLatency || this.ctx.baseLatency || 0;
      return this.epochStart + this.played / this.rate - latency;
    },
    setMuted(m) {
      this.muted = m;
      if (this.gain) this.gain.gain.value = m ? 0 : 1;
      $('mute').setAttribute('aria-pressed', String(m));
    },
  };
  audio.open();
  audio.setMuted(startMuted);

  // ------------------------------------------------------------ start, keys, buttons
  let started = unpaced, ended = false, paused = false;
  let hostKeys = new Set();  // the viewer's keys, as the program names them
  let endedStatus = null;
  let input = [];
  const held = new Set();
  const pcKeys = [];  // the last keys put down on the PC's keyboard, for whoever looks
  function toPcKeyboard(code, down) {
    input.push('k ' + code + (down ? ' 1' : ' 0'));
    if (!down) return;
    pcKeys.push(code);
    if (pcKeys.length > 50) pcKeys.shift();
  }

  function start() {
    if (started) return;
    started = true;
    overlay.classList.add('gone');
    if (audio.ctx) audio.ctx.resume();
  }
  if (unpaced) overlay.classList.add('gone');
  overlay.addEventListener('click', start);

  // The system may stop the sound later (a phone's call, another app, a
  // browser that suspends idle sound): the next tap or key, a gesture as the
  // browser counts one, brings it back. Meanwhile the run goes on and its
  // sound counts as heard (audio.push).
  let soundStopped = false;
  const soundBack = () => {
    if (started && audio.ctx && audio.ctx.state !== 'running' && audio.ctx.state !== 'closed') audio.ctx.resume();
  };
  window.addEventListener('pointerdown', soundBack, true);
  window.addEventListener('keydown', soundBack, true);
  if (audio.ctx)
    audio.ctx.addEventListener('statechange', () => {
      const stopped = started && audio.ctx.state !== 'running';
      if (stopped && !soundStopped) show('The browser stopped the sound: a tap or a key brings it back.');
      else if (!stopped && soundStopped) show('The sound is back.');
      soundStopped = stopped;
    });

  function releaseAll() {
    for (const code of held) toPcKeyboard(code, false);
    held.clear();
  }
  // A key the PC gets from a button or a press on the picture: down now, up
  // when the press ends but no sooner than kTapHoldMs, as the pager looks at
  // the keyboard only every 21st retrace (0.3 s) and a key let go before it
  // looks is never seen.
  const kTapHoldMs = 350;
  function keyDown(code) {
    if (held.has(code)) return false;
    held.add(code);
    toPcKeyboard(code, true);
    const downAt = performance.now();
    return () => setTimeout(() => {
      if (held.delete(code)) toPcKeyboard(code, false);
    }, Math.max(0, downAt + kTapHoldMs - performance.now()));
  }
  function tapKey(code) {
    if (!started) {
      start();
      return;
    }
    const up = keyDown(code);
    if (up) up();
  }

  // Some browsers (a phone's Safari among them) give a page no fullscreen:
  // said, with the way such a browser has, rather than a button that does nothing.
  const kNoFullscreenHint = 'Added to the home screen (the browser\'s Share or menu, "Add to Home Screen"), ' +
                            'the page opens as an app without the browser\'s bars.';
  function toggleFullscreen() {
    const page = $('page');
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (page.requestFullscreen && document.fullscreenEnabled !== false) {
      page.requestFullscreen().then(() => {
        // So that ESC reaches the PC too (held long, it still leaves).
        if (navigator.keyboard && navigator.keyboard.lock) navigator.keyboard.lock().catch(() => {});
      }, (e) => tell({ text: 'The browser did not let the page go fullscreen' + (e && e.message ? ': ' + e.message : '') + '.',
                       hint: kNoFullscreenHint }));
    } else {
      tell({ text: 'This browser has no fullscreen for a page.', hint: kNoFullscreenHint });
    }
  }

  // The viewer's keys (host/view/keys.h in the program): the run acts on
  // them as the window does, and so on the buttons that stand for them. The
  // frame on the canvas goes with them, for a screenshot of it.
  function viewer(code) {
    input.push('h ' + code + ' ' + (last ? last.index : -1));
  }

  // Where the keys go: to the PC, unless one of the page's own controls has
  // the focus (F10 takes it there and gives it back), where Tab, Space and
  // Enter do what they do on any page.
  const side = $('side'), help = $('help');
  const onPage = (el) => el && el !== document.body && el !== stage && (side.contains(el) || help.contains(el) ||
                                                                       overlay.contains(el));
  function firstControl() {
    const within = help.hidden ? side : help;
    return [...within.querySelectorAll('button')].find((b) => !b.hidden && !b.disabled && b.offsetParent !== null);
  }
  function toPage() {
    releaseAll();
    const b = firstControl();
    if (b) b.focus();
  }
  function toPc() {
    stage.focus({ preventScroll: true });
  }

  window.addEventListener('keydown', (e) => {
    if (e.code === 'F11' || (e.code === 'Enter' && e.altKey) || (e.code === 'NumpadEnter' && e.altKey)) {
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
      return;
    }
    if (hostKeys.has(e.code) && !e.ctrlKey && !e.metaKey) {
      e.preventDefault();
      if (!e.repeat) viewer(e.code);
      return;
    }
    const focused = document.activeElement;
    if (e.code === 'F10') {
      e.preventDefault();
      if (!e.repeat) (onPage(focused) ? toPc : toPage)();
      return;
    }
    if (onPage(focused)) {
      if (e.code === 'Escape') {
        e.preventDefault();
        if (!help.hidden) closeHelp();
        else toPc();
      }
      // Tab, Space, Enter and the rest: the page's, as on any page.
      return;
    }
    if (!started) {
      // Before the start Tab walks the page; any other key starts the run,
      // and is not the PC's.
      if (e.code === 'Tab') return;
      e.preventDefault();
      start();
      return;
    }
    e.preventDefault();
    // The PC's keyboard makes its own repeats from the held key.
    if (e.repeat || held.has(e.code) || !e.code) return;
    held.add(e.code);
    toPcKeyboard(e.code, true);
  });
  window.addEventListener('keyup', (e) => {
    if (!held.delete(e.code)) return;
    e.preventDefault();
    toPcKeyboard(e.code, false);
  });
  // A key let go while another window had the keyboard never comes up here.
  window.addEventListener('blur', releaseAll);
  document.addEventListener('visibilitychange', () => { if (document.hidden) releaseAll(); });
  // The focus moving to a button takes the keys from the PC: let go of what it holds.
  side.addEventListener('focusin', releaseAll);

  // A press on the picture is SPACE: a tap or a click turns the pager's page,
  // and so does a swipe across it; the first one starts the run.
  let pointerUp = null, pointerId = null;
  stage.addEventListener('pointerdown', (e) => {
    if (!e.isPrimary || e.button > 0) return;
    if (!help.hidden || overlay.contains(e.target)) return;
    toPc();
    e.preventDefault();
    if (!started) {
      start();
      return;
    }
    pointerUp = keyDown('Space');
    pointerId = e.pointerId;
  });
  const pointerEnd = (e) => {
    if (e.pointerId !== pointerId || !pointerUp) return;
    pointerUp();
    pointerUp = pointerId = null;
  };
  stage.addEventListener('pointerup', pointerEnd);
  stage.addEventListener('pointercancel', pointerEnd);
  stage.addEventListener('contextmenu', (e) => e.preventDefault());

  // The buttons act without taking the focus from the PC, unless the
  // keyboard brought it there.
  side.addEventListener('mousedown', (e) => {
    if (e.target.closest('button') && !onPage(document.activeElement)) e.preventDefault();
  });

  $('k-space').addEventListener('click', () => tapKey('Space'));
  $('k-esc').addEventListener('click', () => tapKey('Escape'));
  for (const b of side.querySelectorAll('button[data-key]'))
    b.addEventListener('click', () => {
      if (!started) start();
      viewer(b.dataset.key);
    });
  $('fullscreen').addEventListener('click', toggleFullscreen);
  $('mute').addEventListener('click', () => audio.setMuted(!audio.muted));
  $('open').addEventListener('click', () => $('file').click());
  $('again').addEventListener('click', runAgain);
  $('share').addEventListener('click', () => input.push('l'));

  // A touch screen's help begins with what a finger does; the keys follow.
  if (window.matchMedia && matchMedia('(pointer: coarse)').matches) $('help-keys').before($('help-touch'));

  let helpFrom = null;
  function openHelp() {
    helpFrom = document.activeElement;
    help.hidden = false;
    $('help-open').setAttribute('aria-expanded', 'true');
    if (onPage(helpFrom)) $('help-close').focus();
  }
  function closeHelp() {
    help.hidden = true;
    $('help-open').setAttribute('aria-expanded', 'false');
    if (onPage(helpFrom) && helpFrom.offsetParent !== null) helpFrom.focus();
    else toPc();
  }
  $('help-open').addEventListener('click', () => (help.hidden ? openHelp() : closeHelp()));
  $('help-close').addEventListener('click', closeHelp);

  // Sizes of files in binary units, as a file manager counts them.
  function size(bytes) {
    if (bytes < 1024) return bytes + ' bytes';
    if (bytes < 1024 * 1024) return (bytes / 1024).toFixed(1) + ' KiB';
    return (bytes / (1024 * 1024)).toFixed(1) + ' MiB';
  }
  const kLargestModule = 64 << 20;
  function offerModule(file) {
    if (!file) return;
    // The name only ever goes into status lines: one line, printable.
    const name = file.name.replace(/[\u0000-\u001f\u007f]/g, '?') || 'module';
    if (file.size > kLargestModule) {
      const text = name + ' is ' + size(file.size) + ' (' + file.size.toLocaleString('en') + ' bytes): far too large ' +
                   'for a module, whose samples the card must hold in at most 1 MiB.';
      show(text);
      tell({ kind: 'problem', text, hint: 'Choose a ProTracker MOD file; the run goes on as it was.' });
      return;
    }
    file.arrayBuffer().then((bytes) => {
      const send = () => {
        Module.FS.writeFile('/dropped.mod', new Uint8Array(bytes));
        input.push('m ' + name);
      };
      if (Module.FS) send();
      else ready.then(send);
    }, (e) => {
      show('Cannot read ' + name + ': ' + e.message);
      tell({ kind: 'problem', text: 'Cannot read ' + name + ': ' + e.message, hint: 'Choose the file again.' });
    });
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

  // ------------------------------------------------------------ what the run tells the page
  // A run again: after a run ended, from power-on with the same options;
  // after options the program refused, without those.
  function runAgain() {
    dismiss();
    if (endedStatus === kStatusBadOptions) {
      options = usableOptions(options);
      const url = new URL(location.href);
      url.search = '';
      for (const [n, v] of options) url.searchParams.append(n, v === null ? '' : v);
      if (unpaced) url.searchParams.append('unpaced', '');
      if (audio.muted) url.searchParams.append('mute', '');
      history.replaceState(null, '', url.search.replace(/=(?=&|$)/g, '') || location.pathname);
    }
    // The press on "Run again" is the gesture the sound waits for.
    start();
    input.push('a');
  }
  const kStatusBadOptions = 2, kStatusCrashed = 70;
  // The options the program takes, each alone and then together; none at all
  // when only their mix was wrong.
  function usableOptions(list) {
    if (!Module._k2_option_error) return [];
    const good = list.filter((o) => optionError([o]) === '');
    return optionError(good) === '' ? good : [];
  }
  function optionError(list) {
    const text = toArgs(list).join('\n');
    const n = Module.lengthBytesUTF8(text) + 1;
    const at = Module._malloc(n);
    Module.stringToUTF8(text, at, n);
    const error = Module.UTF8ToString(Module._k2_option_error(at));
    Module._free(at);
    return error;
  }

  function ending(status, why) {
    if (status === 0) return;
    if (status === kStatusBadOptions) {
      const bad = options.filter((o) => Module._k2_option_error && optionError([o]) !== '');
      const named = bad.map(([n, v]) => '?' + n + (v === null ? '' : '=' + v)).join(', ');
      overlay.classList.add('gone');
      tell({
        kind: 'problem',
        text: (bad.length === 1 ? 'The address\'s option ' + named + ' is not one the page can run: '
                                : 'The address\'s options cannot make a run together: ') + why + '.',
        hint: (bad.length ? 'Run again runs without ' + named : 'Run again runs without the address\'s options') +
              ' (Help lists the options and their values); or mend the address and load it again.',
        again: runAgain,
      });
      return;
    }
    tell({
      kind: 'problem',
      text: 'The program ended with exit code ' + status + (why ? ': ' + why : '') + '.',
      hint: status === kStatusCrashed
        ? 'The emulated PC stopped on a fault, which is the page\'s own: Run again starts it from power-on.'
        : 'The console below has the program\'s last lines. Run again starts it from power-on.',
      again: runAgain,
    });
  }

  // A picture, downloaded as a PNG file at the PC's own resolution.
  function downloadPng(rgb, width, height, name) {
    const c = document.createElement('canvas');
    c.width = width;
    c.height = height;
    const img = new ImageData(width, height);
    for (let i = 0, j = 0; i < rgb.length; i += 3, j += 4) {
      img.data[j] = rgb[i];
      img.data[j + 1] = rgb[i + 1];
      img.data[j + 2] = rgb[i + 2];
      img.data[j + 3] = 255;
    }
    c.getContext('2d').putImageData(img, 0, 0);
    c.toBlob((blob) => {
      if (!blob) {
        tell({ kind: 'problem', text: 'The screenshot could not be made: the browser made no PNG of it.' });
        return;
      }
      const a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = name;
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(a.href), 10000);
      show('screenshot ' + name);
    }, 'image/png');
  }

  // The link to a moment: the address's options (the sound off too, if it
  // asked for that), the keys so far added to its key script, and the
  // moment shown as ?start-at.
  function shareMoment(keys, seconds) {
    const url = new URL(location.href);
    url.search = '';
    let script = '';
    for (const [n, v] of options) {
      if (n === 'start-at') continue;
      if (n === 'keys') script = v;
      else url.searchParams.append(n, v === null ? '' : v);
    }
    if (startMuted) url.searchParams.append('mute', '');
    script = [script, keys].filter((s) => s).join(',');
    if (script) url.searchParams.append('keys', script);
    url.searchParams.append('start-at', seconds.toFixed(2));
    const link = url.origin + url.pathname + url.search.replace(/=(?=&|$)/g, '');
    const told = (copied) => tell({
      text: (copied ? 'Copied the link to this moment' : 'The link to this moment') + ' (' + seconds.toFixed(2) + ' s):',
      hint: copied ? '' : 'The browser let the page copy nothing: select the link and copy it.',
      link,
    });
    if (navigator.clipboard && navigator.clipboard.writeText)
      navigator.clipboard.writeText(link).then(() => told(true), () => told(false));
    else told(false);
    return link;
  }

  // What the page shows and plays, for whoever looks (its tests among them).
  window.kestel2 = {
    shown: () => (last ? { index: last.index, seconds: last.seconds, width: last.width, height: last.height } : null),
    audio: () => ({
      state: audio.ctx ? audio.ctx.state : 'none', rate: audio.rate, played: audio.played, peak: audio.peak,
      ahead: audio.ahead(), muted: audio.muted, queued: audio.queued, held: audio.held, heard: audio.heardSeconds(),
    }),
    ended: () => (ended ? endedStatus : null),
    paused: () => paused,
    waiting: () => due.length,
    scene: () => scene,
    newest: () => newest,
    memory: () => (window.HEAP8 ? HEAP8.length : 0),
    pcKeys: () => pcKeys.slice(),
    link: null,
  };

  // ------------------------------------------------------------ the screen in words
  // The canvas's text alternative follows the scenes: which one is up, and
  // the pager's page and the scroller's text as text. What the pager waits
  // for changes every few frames and is not announced.
  const kScenes = ['start-up', 'title', 'rise', 'pager', 'scroller'];
  let scene = { scene: 'start-up', page: -1, waiting: false };
  function describe(kind, page, text) {
    switch (kind) {
      case 'title': return 'The title picture, wiped in from the left.';
      case 'rise': return 'A kestrel rises from below the screen and comes to rest beside the text panel.';
      case 'pager':
        return 'The pager, page ' + (page + 1) + ' of 9 (SPACE for the next, ESC to leave)' + (text ? ': ' + text : '.');
      case 'scroller': return 'The closing scroller, its text passing in front of the logo (ESC to leave)' +
                              (text ? ': ' + text : '.');
      default: return 'The PC starts: what it prints is in the log below the picture.';
    }
  }
  function sceneNow(kind, page, waiting, text) {
    const name = kScenes[kind] || 'start-up';
    const changed = name !== scene.scene || page !== scene.page;
    scene = { scene: name, page, waiting: !!waiting };
    if (changed) $('screen-now').textContent = describe(name, page, text);
  }

  // ------------------------------------------------------------ the program
  let readyResolve;
  const ready = new Promise((r) => { readyResolve = r; });
  const moduleBytes = fetch('kestel2.mod').then((r) => {
    if (!r.ok) throw new Error('kestel2.mod: ' + r.status + ' ' + r.statusText);
    return r.arrayBuffer();
  });

  function setPaused(p) {
    paused = p;
    $('v-pause').setAttribute('aria-pressed', String(p));
    $('v-pause').firstChild.textContent = p ? 'Go on' : 'Pause';
    audio.hold(p);
  }

  window.Module = {
    print: show,
    printErr: show,
    k2: {
      frame(rgb, width, height, index, seconds, border) {
        const f = { rgb: new Uint8Array(rgb), width, height, index, seconds, border };
        newest = { index, seconds };
        if (unpaced) paint(f);
        else offer(f);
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
      // The options of the next run, one a line.
      args: () => toArgs(options).concat(unpaced ? ['--unpaced'] : []).join('\n'),
      started: () => started,
      hidden: () => document.hidden,
      begun() {
        // A run from power-on: its sound and pictures start at time 0 again.
        ended = false;
        endedStatus = null;
        due.length = 0;
        audio.begin(0);
        sceneNow(0, -1, false, '');
        $('again').hidden = true;
        if (window.k2tap && window.k2tap.begin) window.k2tap.begin();
      },
      // The picture and its sound jump (a seek, a start again): what waits goes,
      // and the sound's time is known once it comes.
      dropped() {
        due.length = 0;
        audio.begin(null);
      },
      // The sound from here on begins at this virtual time.
      jumped(seconds) {
        if (audio.pushed === 0) audio.epochStart = seconds;
        else audio.begin(seconds);
      },
      paused: (p) => setPaused(!!p),
      redraw() {
        if (last) draw();
      },
      scene: sceneNow,
      screenshot: (rgb, width, height, name) => downloadPng(new Uint8Array(rgb), width, height, name),
      moment(keys, seconds) {
        // The moment shown, not the PC's, which runs a little ahead of it.
        const at = last && last.seconds <= seconds ? last.seconds : seconds;
        window.kestel2.link = shareMoment(keys, at);
      },
      notice(problem, text, hint) { tell({ kind: problem ? 'problem' : 'info', text, hint }); },
      ended(status, why) {
        ended = true;
        endedStatus = status;
        window.k2endedMs = performance.now();
        show('The program ended with exit code ' + status + (why ? ' (' + why + ')' : ''));
        $('again').hidden = false;
        window.k2exitCode = status;
        scene = { scene: 'ended', page: -1, waiting: false };
        $('screen-now').textContent = status === kStatusBadOptions
          ? 'The presentation did not start: the address asks for options the page cannot run (the panel below says which).'
          : 'The program has ended with exit code ' + status +
            ': the PC shows its text screen, and the log below the picture what it printed.';
        ending(status, why);
        window.dispatchEvent(new CustomEvent('kestel2-ended', { detail: { status, why } }));
      },
      tap: window.k2tap || null,
    },
    onRuntimeInitialized() {
      readyResolve();
      hostKeys = new Set(Module.UTF8ToString(Module._k2_host_keys()).split(' ').filter((c) => c && c !== 'F11'));
      moduleBytes.then((bytes) => {
        Module.FS.writeFile('/kestel2.mod', new Uint8Array(bytes));
        window.k2startedMs = performance.now();
        Module.callMain([]);
      }, (e) => tell({
        kind: 'problem', text: 'The page cannot load its music: ' + e.message + '.',
        hint: 'Load the page again; served from a folder, it needs kestel2.mod beside index.html (make web puts it there).',
      }));
    },
  };

  // ------------------------------------------------------------ offline
  // Once visited, the page plays again with no network: its files are kept by
  // a service worker (sw.js), which also tells when a newer page is there. It
  // asks the server whether each file changed, and takes those the page has
  // loaded from the browser's cache; it starts once the first picture is up,
  // not competing with the page's own first load for the rest.
  function keepOffline() {
    if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
    const hadController = !!navigator.serviceWorker.controller;
    navigator.serviceWorker.register('sw.js').catch((e) => console.log('kestel2: no offline copy: ' + e.message));
    navigator.serviceWorker.addEventListener('controllerchange', () => {
      if (hadController)
        tell({ text: 'A newer page is here: it plays from the next load.', hint: 'Load the page again when you like.' });
    });
  }
})();
