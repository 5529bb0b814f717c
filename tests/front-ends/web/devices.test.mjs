// The page on other devices and for other people: a phone with touch alone,
// keyboard only, a mistaken address, with no network once visited, from a
// server that serves the pre-compressed copies.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { KnownDevices } from 'puppeteer-core';
import { serve, open, ended, pageDir, pageSession, sleep } from './harness.mjs';

const env = pageSession();

const focused = (page) => page.evaluate(() => document.activeElement.id || document.activeElement.tagName);
const visible = (page, id) => page.evaluate((i) => {
  const el = document.getElementById(i);
  return !!el && !el.hidden && el.offsetParent !== null && !el.closest('[hidden]');
}, id);


// Until the page has laid itself out for a new screen: two animation frames,
// the first of which runs the page's resize handling.
const settled = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

// What is wrong with the layout on this screen: controls off it, over the
// picture or too small for a finger, a page that scrolls sideways, a
// picture that does not take the width (upright) or the height (on its side).
// `only`: the elements to look at (CSS), the controls and the status lines unless told.
const layoutProblems = (page, only = '#side button, #console') => page.evaluate((only) => {
  const problems = [];
  const box = (el) => el.getBoundingClientRect();
  const picture = box(document.getElementById('screen'));
  if (document.documentElement.scrollWidth > innerWidth) problems.push('the page scrolls sideways');
  const upright = innerHeight > innerWidth;
  if (upright ? picture.width < 0.95 * innerWidth : picture.height < 0.95 * innerHeight)
    problems.push(`the picture is ${picture.width}x${picture.height} on a ${innerWidth}x${innerHeight} screen`);
  for (const el of document.querySelectorAll(only)) {
    if (el.hidden || el.offsetParent === null) continue;
    const b = box(el);
    if (b.left < 0 || b.right > innerWidth + 0.5 || b.top < 0 || b.bottom > innerHeight + 0.5)
      problems.push(`${el.id} is off the screen`);
    if (el.tagName === 'BUTTON' && b.height < 40) problems.push(`${el.id} is ${b.height} px high`);
    if (b.right > picture.left && b.left < picture.right && b.bottom > picture.top && b.top < picture.bottom)
      problems.push(`${el.id} covers the picture`);
  }
  const status = document.getElementById('console');
  if (status.scrollWidth > status.clientWidth) problems.push('the status lines are cut off');
  return problems;
}, only);

// Each phone upright and on its side: the controls beside the picture, and a
// message in the panel there too, whole, its buttons within reach.
for (const name of ['Pixel 5', 'Pixel 5 landscape', 'iPhone 13', 'iPhone 13 landscape']) {
  test(`on ${name}, the controls and the panel fit beside the picture, and the help begins with touch`, async () => {
    const { page, log } = await open(env.browser, env.site.url, { device: KnownDevices[name] });
    await page.waitForFunction(() => window.kestel2 && window.kestel2.shown(), { timeout: 10000 });
    await settled(page);
    assert.deepEqual(await layoutProblems(page), [], 'the controls');
    // "Copy link" before the start puts its link in the panel (copied or not).
    await page.tap('#share');
    await page.waitForFunction(() => !document.getElementById('panel').hidden, { timeout: 10000 });
    await settled(page);
    // On its side the column of controls scrolls under a long message; the panel itself stays whole.
    assert.deepEqual(await layoutProblems(page, '#panel, #panel button, #panel input'), [], 'the panel');
    const sizes = await page.evaluate(() => [...document.querySelectorAll('#panel p')]
      .filter((el) => !el.hidden).map((el) => [el.id, el.scrollWidth <= el.clientWidth + 1]));
    assert.deepEqual(sizes.filter(([, fits]) => !fits), [], 'nothing in it cut off sideways');
    // The help begins with what a finger does.
    await page.tap('#help-open');
    const first = await page.evaluate(() => document.querySelector('#help h3, #help p').closest('#help > div')?.id);
    assert.equal(first, 'help-touch');
    assert.ok(!log.some((l) => l.includes('page error')), log.join('\n'));
    await page.close();
  });
}

test('on a phone, taps, a swipe and the on-screen buttons alone walk the whole show to exit 0', async () => {
  const { page, log } = await open(env.browser, env.site.url, { device: KnownDevices['Pixel 5'] });
  await page.waitForFunction(() => window.kestel2 && window.kestel2.shown(), { timeout: 10000 });
  assert.deepEqual(await layoutProblems(page), [], 'upright');
  const scene = () => page.evaluate(() => window.kestel2.scene());
  const until = (want, timeout = 30000) => page.waitForFunction((w) => {
    const s = window.kestel2.scene();
    return s.scene === w.scene && (w.page === undefined || s.page === w.page) && (!w.waiting || s.waiting);
  }, { timeout, polling: 20 }, want);

  // A tap on the picture starts the run, and the sound with it.
  await page.tap('#stage');
  await page.waitForFunction(() => window.kestel2.audio().state === 'running' && window.kestel2.shown().index > 10,
    { timeout: 10000, polling: 20 });
  // "Next scene" until the pager waits with its first page.
  for (let i = 0; i < 8 && !((await scene()).scene === 'pager' && (await scene()).waiting); ++i) {
    const was = (await scene()).scene;
    await page.tap('#v-next');
    await page.waitForFunction((w) => window.kestel2.scene().scene !== w || window.kestel2.scene().waiting,
      { timeout: 20000, polling: 20 }, was);
  }
  await until({ scene: 'pager', page: 0, waiting: true });

  // Turned on its side half way through the pages.
  for (let n = 0; n < 9; ++n) {
    if (n === 4) {
      await page.emulate(KnownDevices['Pixel 5 landscape']);
      await settled(page);
      assert.deepEqual(await layoutProblems(page), [], 'on its side');
    }
    await until({ scene: 'pager', page: n, waiting: true });
    if (n === 2) {
      // A swipe to the left across the picture turns the page too.
      const b = await page.evaluate(() => {
        const r = document.getElementById('screen').getBoundingClientRect();
        return { x: r.left + r.width * 0.8, y: r.top + r.height / 2, w: r.width };
      });
      await page.touchscreen.touchStart(b.x, b.y);
      for (let k = 1; k <= 5; ++k) {
        await page.touchscreen.touchMove(b.x - (k * b.w) / 10, b.y);
        await sleep(60);
      }
      await page.touchscreen.touchEnd();
    } else {
      await page.tap('#stage');
    }
    await until({ scene: 'pager', page: (n + 1) % 9, waiting: true });
  }
  // The Esc button leaves the pager, and then the closing scroller.
  await page.tap('#k-esc');
  await until({ scene: 'scroller' });
  // Two seconds of the scroller as shown, however long a busy machine takes for them.
  const scrolling = await page.evaluate(() => window.kestel2.shown().seconds);
  await page.waitForFunction((t) => window.kestel2.shown().seconds > t + 2, { timeout: 30000, polling: 50 }, scrolling);
  await page.tap('#k-esc');
  await ended(page, 30000);
  assert.equal(await page.evaluate(() => window.kestel2.ended()), 0, log.join('\n'));
  assert.ok(await page.evaluate(() => window.kestel2.audio().peak) > 0.1, 'the music played');
  assert.deepEqual(await page.evaluate(() => window.kestel2.pcKeys()),
    [...Array(9).fill('Space'), 'Escape', 'Escape'], 'the PC got exactly the keys the taps stand for');
  assert.ok(!log.some((l) => l.includes('page error')), log.join('\n'));
  await page.close();
});

test('sound the system stopped comes back with the next tap, and the page says so', async () => {
  const page = await env.browser.newPage();
  await page.emulate(KnownDevices['Pixel 5']);
  // The page's sound context, for the test to stop as a phone's system does.
  await page.evaluateOnNewDocument(() => {
    const Context = window.AudioContext;
    window.AudioContext = class extends Context {
      constructor(...a) {
        super(...a);
        window.testSoundContext = this;
      }
    };
  });
  await page.goto(env.site.url);
  await page.waitForFunction(() => window.kestel2 && window.kestel2.shown(), { timeout: 10000 });
  await page.tap('#stage');
  await page.waitForFunction(() => window.kestel2.audio().state === 'running', { timeout: 10000, polling: 20 });
  await page.evaluate(() => window.testSoundContext.suspend());
  await page.waitForFunction(() => document.getElementById('console').textContent.includes('stopped the sound'),
    { timeout: 5000, polling: 20 });
  const keys = (await page.evaluate(() => window.kestel2.pcKeys())).length;
  await page.tap('#stage');
  await page.waitForFunction(() => window.kestel2.audio().state === 'running', { timeout: 5000, polling: 20 });
  await page.waitForFunction(() => document.getElementById('console').textContent.includes('The sound is back'),
    { timeout: 5000, polling: 20 });
  assert.equal((await page.evaluate(() => window.kestel2.pcKeys())).length, keys + 1, 'the tap was still the PC\'s SPACE');
  await page.close();
});

test('a browser without fullscreen for a page: the Fullscreen button says so, and what it has instead', async () => {
  const page = await env.browser.newPage();
  await page.emulate(KnownDevices['iPhone 13']);
  // As a phone's Safari is: no fullscreen for anything but a video.
  await page.evaluateOnNewDocument(() => {
    delete Element.prototype.requestFullscreen;
    Object.defineProperty(Document.prototype, 'fullscreenEnabled', { get: () => false });
  });
  await page.goto(env.site.url);
  await page.waitForFunction(() => window.kestel2 && window.kestel2.shown(), { timeout: 10000 });
  await page.tap('#stage');
  await page.tap('#fullscreen');
  await page.waitForFunction(() => !document.getElementById('panel').hidden, { timeout: 5000 });
  const told = await page.evaluate(() => [document.getElementById('panel-text').textContent,
                                          document.getElementById('panel-hint').textContent]);
  assert.match(told[0], /no fullscreen/);
  assert.match(told[1], /Add to Home Screen/);
  await page.close();

  // Where the browser has it, the same tap goes fullscreen and says nothing.
  const { page: other } = await open(env.browser, env.site.url, { device: KnownDevices['Pixel 5'] });
  await other.waitForFunction(() => window.kestel2 && window.kestel2.shown(), { timeout: 10000 });
  await other.tap('#stage');
  await other.tap('#fullscreen');
  await other.waitForFunction(() => document.fullscreenElement !== null, { timeout: 5000 });
  assert.equal(await other.evaluate(() => document.getElementById('panel').hidden), true);
  await other.close();
});

test('an option the page cannot run: its message in the panel with what to do, and Run again runs without it',
  async () => {
    const { page, log } = await open(env.browser, env.site.url + '?memory=9999&autoplay&seconds=4');
    await page.waitForFunction(() => !document.getElementById('panel').hidden, { timeout: 10000 });
    const panel = await page.evaluate(() => ({
      kind: document.getElementById('panel').className, text: document.getElementById('panel-text').textContent,
      hint: document.getElementById('panel-hint').textContent, start: document.getElementById('overlay').className,
      alert: document.getElementById('panel-text').getAttribute('role'),
      words: document.getElementById('screen-now').textContent,
      againButtons: [...document.querySelectorAll('button')].filter((b) => b.offsetParent !== null &&
                                                                     b.textContent === 'Run again').map((b) => b.id),
    }));
    assert.equal(panel.kind, 'problem');
    assert.equal(panel.alert, 'alert', 'read out as it comes');
    assert.match(panel.text, /\?memory=9999/, 'it names the option: ' + panel.text);
    assert.match(panel.text, /64 to 640/, 'and what it takes: ' + panel.text);
    assert.match(panel.hint, /Run again runs without \?memory=9999/, panel.hint);
    assert.match(panel.start, /gone/, 'no Start button over a black screen');
    assert.match(panel.words, /did not start/, 'nor a text alternative of a screen that is not there: ' + panel.words);
    assert.equal(await page.evaluate(() => window.kestel2.ended()), 2);
    assert.deepEqual(panel.againButtons, ['panel-again'], 'one Run again, the panel\'s');

    await page.click('#panel-again');
    await page.waitForFunction(() => window.kestel2.ended() === null, { timeout: 10000, polling: 20 });
    assert.equal(await page.evaluate(() => location.search), '?autoplay&seconds=4', 'the address without it');
    assert.equal(await page.evaluate(() => document.getElementById('panel').hidden), true, 'the panel goes');
    await ended(page, 30000);
    assert.equal(await page.evaluate(() => window.kestel2.ended()), 0, log.join('\n'));
    assert.ok(await page.evaluate(() => window.kestel2.shown().seconds) > 3.5, 'it ran');
    await page.close();
  });

test('keyboard only: F10 reaches every page button, Space and Enter press them, Esc gives the keys back', async () => {
  const { page, log } = await open(env.browser, env.site.url + '?seconds=8');
  await page.waitForFunction(() => window.kestel2 && window.kestel2.shown(), { timeout: 10000 });

  // Before the start Tab walks the page, to the Start button among others.
  let seen = [];
  for (let i = 0; i < 30 && (await focused(page)) !== 'start'; ++i) {
    await page.keyboard.press('Tab');
    seen.push(await focused(page));
  }
  assert.equal(await focused(page), 'start', 'Tab reaches Start: ' + seen.join(' '));
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.kestel2.shown().index > 100, { timeout: 20000 });
  assert.deepEqual(await page.evaluate(() => window.kestel2.pcKeys()), [], 'the Enter was the button\'s');

  // Started, Tab is the PC's like any other key: the focus stays.
  await page.keyboard.press('Tab');
  assert.deepEqual(await page.evaluate(() => window.kestel2.pcKeys()), ['Tab']);
  assert.ok(!(await page.evaluate(() => document.getElementById('side').contains(document.activeElement))));

  // F10: the page's buttons, every one of them in Tab's order.
  await page.keyboard.press('F10');
  const first = await focused(page);
  const buttons = await page.evaluate(() => [...document.querySelectorAll('#controls button')]
    .filter((b) => !b.hidden && b.offsetParent !== null).map((b) => b.id));
  assert.equal(first, buttons[0]);
  seen = [first];
  for (let i = 0; i < buttons.length - 1; ++i) {
    await page.keyboard.press('Tab');
    seen.push(await focused(page));
  }
  assert.deepEqual(seen, buttons, 'Tab walks the buttons');
  for (const id of ['k-space', 'k-esc', 'v-pause', 'v-step', 'v-back', 'v-forward', 'v-next', 'v-overlay', 'v-shot',
                    'fullscreen', 'mute', 'open', 'share', 'help-open'])
    assert.ok(buttons.includes(id), id + ' is reached');

  // Space and Enter press the focused button, not the PC's keys.
  await page.focus('#mute');
  await page.keyboard.press('Space');
  assert.equal(await page.evaluate(() => window.kestel2.audio().muted), true, 'Space pressed Mute');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => window.kestel2.audio().muted), false, 'Enter pressed it again');
  assert.deepEqual(await page.evaluate(() => window.kestel2.pcKeys()), ['Tab'], 'the PC got neither');

  // The PC's Space on screen is the PC's, from the keyboard too.
  await page.focus('#k-space');
  await page.keyboard.press('Enter');
  assert.deepEqual(await page.evaluate(() => window.kestel2.pcKeys()), ['Tab', 'Space']);

  // The help, and Esc back to where it was opened.
  await page.focus('#help-open');
  await page.keyboard.press('Enter');
  assert.ok(await visible(page, 'help'), 'the help is up');
  assert.equal(await page.evaluate(() => document.querySelector('#help > div').id), 'help-keys', 'the keys first');
  assert.equal(await focused(page), 'help-close');
  await page.keyboard.press('Escape');
  assert.ok(!(await visible(page, 'help')), 'Esc closed it');
  assert.equal(await focused(page), 'help-open');

  // Enter on "Your music..." opens the file picker.
  await page.focus('#open');
  const choosing = page.waitForFileChooser({ timeout: 5000 });
  await page.evaluate(() => 0);  // the browser told to catch the picker before the key goes
  await page.keyboard.press('Enter');
  await (await choosing).cancel();

  // Esc gives the keys back to the PC.
  await page.keyboard.press('Escape');
  assert.equal(await focused(page), 'stage');
  await page.keyboard.press('KeyA');
  assert.deepEqual(await page.evaluate(() => window.kestel2.pcKeys()), ['Tab', 'Space', 'KeyA']);

  // At the end "Run again" is there, and the keyboard reaches it too.
  await ended(page, 30000);
  await page.keyboard.press('F10');
  for (let i = 0; i < 30 && (await focused(page)) !== 'again'; ++i) await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'again');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.kestel2.ended() === null, { timeout: 10000, polling: 20 });
  assert.ok(!log.some((l) => l.includes('page error')), log.join('\n'));
  await page.close();
});

test('make web wrote a gzip and a brotli copy of each file but the pictures, each equal to its file', () => {
  const names = fs.readdirSync(pageDir);
  const files = names.filter((n) => !/\.(gz|br|png)$/.test(n));
  for (const want of ['index.html', 'page.js', 'kestel2.js', 'kestel2.wasm', 'kestel2.mod', 'sw.js', 'manifest.webmanifest'])
    assert.ok(files.includes(want), want + ' is in the page');
  for (const f of files) {
    const bytes = fs.readFileSync(path.join(pageDir, f));
    assert.ok(names.includes(f + '.gz') && names.includes(f + '.br'), f + ' has its copies');
    assert.deepEqual(zlib.gunzipSync(fs.readFileSync(path.join(pageDir, f + '.gz'))), bytes, f + '.gz');
    assert.deepEqual(zlib.brotliDecompressSync(fs.readFileSync(path.join(pageDir, f + '.br'))), bytes, f + '.br');
  }
  const wasm = fs.statSync(path.join(pageDir, 'kestel2.wasm.br')).size;
  assert.ok(wasm < fs.statSync(path.join(pageDir, 'kestel2.wasm.gz')).size, 'brotli is the smaller');
});

test('once visited, the page plays again with no network; its files came pre-compressed', async () => {
  const served = await serve(pageDir, { precompressed: true });
  const context = await env.browser.createBrowserContext();
  // A failure closes the server too, so that the file's process can end.
  const stop = () => new Promise((r) => {
    served.server.close(r);
    served.server.closeAllConnections();
  });
  try {
    const encodings = [];
    const page = await context.newPage();
    const log = [];
    page.on('console', (m) => log.push(m.text()));
    page.on('pageerror', (e) => log.push('page error: ' + e.message));
    page.on('response', (r) => encodings.push([new URL(r.url()).pathname, r.headers()['content-encoding'] || '']));
    await page.goto(served.url + '?seconds=30');
    await page.waitForFunction(() => window.kestel2 && window.kestel2.shown(), { timeout: 10000 });
    // The service worker has kept every file once it controls the page.
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 20000 });
    assert.ok(encodings.some(([p, e]) => p === '/kestel2.wasm' && e === 'br'), JSON.stringify(encodings));
    // The copy took what the page had loaded from the browser's cache: nothing came twice but the
    // page itself, which the browser keeps by its address with the options (a few KiB).
    const twice = served.bodies.filter((p, i) => served.bodies.indexOf(p) !== i);
    assert.deepEqual(twice.filter((p) => p !== '/'), [], served.bodies.join(' '));

    // The network goes: the server stops and the browser is offline.
    await stop();
    await page.setOfflineMode(true);
    const before = served.requests.length;
    await page.reload();
    await page.waitForFunction(() => window.kestel2 && window.kestel2.shown(), { timeout: 10000 });
    await page.click('#start');
    await page.waitForFunction(() => window.kestel2.shown().index > 280 && window.kestel2.audio().peak > 0.05,
      { timeout: 30000, polling: 50 });
    assert.equal(served.requests.length, before, 'nothing reached the server');
    assert.ok(log.some((l) => l.includes('Gravis UltraSound found at 240h')), log.join('\n'));
    assert.ok(!log.some((l) => /page error|Failed to load/.test(l)), log.join('\n'));
  } finally {
    await context.close();
    if (served.server.listening) await stop();
  }
});
