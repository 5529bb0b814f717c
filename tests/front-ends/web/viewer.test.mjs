// The viewer's keys on the page, with the window's meaning: pause and step,
// ten seconds back (a run again from power-on with the keys so far, the
// sound following), the next scene, a screenshot as a PNG download, and the
// link to a moment. What the page shows and plays after each is held against
// the native program run with the same keys.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { open, ended, decodePng, fnv1a64, hex64, root, pageSession, sleep } from './harness.mjs';

const env = pageSession();

const native = path.join(root, 'build', 'kestel2');
const digestOf = (f) => `${f.width}x${f.height}:${hex64(fnv1a64(f.rgb))}`;

// The native headless run with these options; its PNG frames decoded, its WAV file's digest.
function runNative(args) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kestel2-native-'));
  const r = spawnSync(native, ['--headless', ...args.map((a) => a.replace('@DIR', dir))], { encoding: 'utf8' });
  assert.equal(r.status, 0, `${native} ${args.join(' ')}: ${r.stderr}`);
  const frames = {};
  for (const name of fs.readdirSync(dir).filter((n) => n.endsWith('.png')))
    frames[Number(/(\d+)/.exec(name)[1])] = decodePng(fs.readFileSync(path.join(dir, name)));
  const wav = fs.existsSync(path.join(dir, 'run.wav')) ? hex64(fnv1a64(fs.readFileSync(path.join(dir, 'run.wav')))) : null;
  fs.rmSync(dir, { recursive: true, force: true });
  return { frames, wav };
}

const scene = (page) => page.evaluate(() => window.kestel2.scene());
async function untilScene(page, want, timeout = 30000) {
  await page.waitForFunction((w) => {
    const s = window.kestel2.scene();
    return s.scene === w.scene && (w.page === undefined || s.page === w.page) && (!w.waiting || s.waiting);
  }, { timeout, polling: 20 }, want);
}
// F9 until the pager waits with its first page up.
async function onToPager(page) {
  for (let i = 0; i < 8; ++i) {
    const s = await scene(page);
    if (s.scene === 'pager' && s.waiting) return;
    const was = await page.evaluate(() => window.kestel2.newest().index);
    await page.keyboard.press('F9');
    await page.waitForFunction((w) => window.kestel2.newest().index > w + 5, { timeout: 20000, polling: 20 }, was);
    await sleep(200);
  }
  await untilScene(page, { scene: 'pager', page: 0, waiting: true });
}

test('F5 pauses (virtual time and sound stand still), F6 steps one frame, F5 goes on', async () => {
  const { page, log } = await open(env.browser, env.site.url + '?seconds=60');
  await page.waitForFunction(() => window.kestel2 && window.kestel2.shown(), { timeout: 10000 });
  await page.click('#start');
  await page.waitForFunction(() => window.kestel2.shown().index > 300 && window.kestel2.audio().played > 0,
    { timeout: 30000, polling: 20 });
  await page.keyboard.press('F5');
  await page.waitForFunction(() => window.kestel2.paused(), { timeout: 5000, polling: 20 });
  await sleep(300);
  const look = () => page.evaluate(() => ({
    made: window.kestel2.newest().index, shown: window.kestel2.shown().index, played: window.kestel2.audio().played,
    pressed: document.getElementById('v-pause').getAttribute('aria-pressed'),
  }));
  const a = await look();
  await sleep(1500);
  const b = await look();
  assert.equal(b.made, a.made, 'no frame made while paused');
  assert.equal(b.played, a.played, 'no sound played while paused');
  assert.equal(b.shown, b.made, 'the picture is the PC\'s of this moment');
  assert.equal(b.pressed, 'true', 'the Pause button says so');

  await page.keyboard.press('F6');
  await page.waitForFunction((w) => window.kestel2.newest().index > w, { timeout: 5000, polling: 20 }, b.made);
  // Shown once the page has drawn it, and nothing more made after it.
  await page.waitForFunction(() => window.kestel2.shown().index === window.kestel2.newest().index,
    { timeout: 5000, polling: 20 });
  await sleep(500);
  const c = await look();
  assert.equal(c.made, b.made + 1, 'F6 made one frame');
  assert.equal(c.shown, c.made, 'and showed it');
  assert.equal(await page.evaluate(() => window.kestel2.paused()), true, 'still paused');

  await page.keyboard.press('F5');
  // On again: frames made and sound played (waited for, not timed: a busy machine is slower).
  await page.waitForFunction((w) => window.kestel2.newest().index > w.made + 50 && window.kestel2.audio().played > w.played,
    { timeout: 20000, polling: 20 }, c);
  const d = await look();
  assert.ok(d.made > c.made + 50, `on again: ${d.made - c.made} frames`);
  assert.ok(d.played > c.played, 'and the sound');
  assert.equal(d.pressed, 'false');
  assert.ok(!log.some((l) => l.includes('page error')), log.join('\n'));
  await page.close();
});

test('F7 goes back ten seconds with the keys so far; then frames and sound are the native run\'s with those keys',
  async () => {
    const every = 35;
    const { page, log } = await open(env.browser, env.site.url + '?seconds=40', { tap: true, every });
    await page.waitForFunction(() => window.kestel2 && window.kestel2.shown(), { timeout: 10000 });
    await page.click('#start');
    await onToPager(page);
    await page.keyboard.press('Space');
    await untilScene(page, { scene: 'pager', page: 1, waiting: true });
    const before = await page.evaluate(() => window.kestel2.shown().seconds);
    await page.keyboard.press('F7');
    // The first picture shown after the jump, as the page showed it.
    const landed = await (await page.waitForFunction((b) => {
      const s = window.kestel2.shown().seconds;
      return s < b - 8 ? s : false;
    }, { timeout: 10000, polling: 'raf' }, before)).jsonValue();
    // The picture is ten seconds back, and its sound with it, playing on.
    assert.ok(Math.abs(landed - (before - 10)) < 0.4, `shown ${landed} s after going back from ${before} s`);
    await page.waitForFunction((l) => window.kestel2.shown().seconds > l + 0.7, { timeout: 20000, polling: 20 }, landed);
    const back = await page.evaluate(() => ({ shown: window.kestel2.shown().seconds, heard: window.kestel2.audio().heard }));
    assert.ok(Math.abs(back.heard - back.shown) < 0.1, `the sound follows: heard ${back.heard} s, shown ${back.shown} s`);
    // The kept SPACE comes again at its moment: the same second page.
    await untilScene(page, { scene: 'pager', page: 1, waiting: true });
    await page.keyboard.press('F10');
    await page.evaluate(() => document.getElementById('share').click());
    await page.waitForFunction(() => window.kestel2.link, { timeout: 5000 });
    const link = new URL(await page.evaluate(() => window.kestel2.link));
    const keys = link.searchParams.get('keys');
    assert.match(keys, /^f\d+:\+Space,f\d+:-Space$/, 'the one key pressed, down and up, at its retraces');
    await ended(page, 60000);
    assert.equal(await page.evaluate(() => window.kestel2.ended()), 0, log.join('\n'));

    const mine = await page.evaluate(() => ({ digests: window.k2tap.digests, wav: window.k2tap.wavDigest() }));
    const theirs = runNative(['--keys', keys, '--seconds', '40', '--wav', '@DIR/run.wav', '--png', '@DIR',
                              '--png-every', String(every)]);
    const indices = Object.keys(theirs.frames).map(Number).sort((x, y) => x - y);
    assert.ok(indices.length > 60, `${indices.length} native frames`);
    for (const i of indices)
      assert.equal(mine.digests['autoplay.frame-' + String(i).padStart(6, '0')], digestOf(theirs.frames[i]), `frame ${i}`);
    assert.equal(Object.keys(mine.digests).length, indices.length, 'no frame more, none less');
    assert.equal(mine.wav, theirs.wav, 'the sound, sample for sample');
    await page.close();
  });

test('F12 downloads the picture as a PNG at the PC\'s resolution, the native frame\'s pixels, with the overlay if shown',
  async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kestel2-shots-'));
    const { page, log } = await open(env.browser, env.site.url + '?seconds=30');
    const cdp = await env.browser.target().createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
    await page.waitForFunction(() => window.kestel2 && window.kestel2.shown(), { timeout: 10000 });
    await page.click('#start');
    await page.waitForFunction(() => window.kestel2.shown().index > 500, { timeout: 30000, polling: 20 });
    await page.keyboard.press('F5');
    await page.waitForFunction(() => window.kestel2.paused(), { timeout: 5000, polling: 20 });
    await sleep(300);
    const index = await page.evaluate(() => window.kestel2.shown().index);
    const shot = async (name) => {
      await page.keyboard.press('F12');
      const file = path.join(dir, name);
      for (let i = 0; i < 100 && !fs.existsSync(file); ++i) await sleep(50);
      assert.ok(fs.existsSync(file), `${name} downloaded: ${fs.readdirSync(dir).join(' ')}`);
      const png = decodePng(fs.readFileSync(file));
      fs.rmSync(file);
      return png;
    };
    const name = `kestel2-frame-${String(index).padStart(6, '0')}.png`;
    const plain = await shot(name);
    assert.equal(`${plain.width}x${plain.height}`, '320x200', 'the PC\'s own resolution');
    const theirs = runNative(['--frames', String(index + 1), '--png', '@DIR', '--png-every', String(index)]);
    assert.equal(digestOf(plain), digestOf(theirs.frames[index]), `frame ${index}, pixel for pixel`);

    await page.keyboard.press('F1');
    await sleep(300);
    const overlaid = await shot(name);
    const withOverlay = runNative(['--frames', String(index + 1), '--png', '@DIR', '--png-every', String(index), '--overlay']);
    assert.notEqual(digestOf(overlaid), digestOf(plain), 'the overlay is in it');
    assert.equal(digestOf(overlaid), digestOf(withOverlay.frames[index]), 'as the native run draws it');
    assert.ok(!log.some((l) => l.includes('page error')), log.join('\n'));
    await page.close();
    fs.rmSync(dir, { recursive: true, force: true });
  });

test('"Copy link" copies a link that starts at the moment shown, with the keys pressed so far', async () => {
  const context = await env.browser.createBrowserContext();
  await context.overridePermissions(env.site.url, ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
  const page = await context.newPage();
  await page.goto(env.site.url + '?mute');
  await page.waitForFunction(() => window.kestel2 && window.kestel2.shown(), { timeout: 10000 });
  await page.click('#start');
  await onToPager(page);
  await page.keyboard.press('Space');
  await untilScene(page, { scene: 'pager', page: 1, waiting: true });
  await page.click('#share');
  await page.waitForFunction(() => window.kestel2.link, { timeout: 5000 });
  const link = await page.evaluate(() => window.kestel2.link);
  const panel = await page.evaluate(() => ({ text: document.getElementById('panel-text').textContent,
                                             link: document.getElementById('panel-link').value }));
  assert.match(panel.text, /^Copied the link to this moment/);
  assert.equal(panel.link, link);
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), link);
  const url = new URL(link);
  assert.equal(url.searchParams.has('mute'), true, 'the address\'s own options stay');
  const at = Number(url.searchParams.get('start-at'));
  const shown = await page.evaluate(() => window.kestel2.shown().seconds);
  const made = await page.evaluate(() => window.kestel2.newest().seconds);
  assert.ok(at <= shown && at < made - 0.02, `start-at ${at} is a moment shown (${shown} s now), not the PC's (${made} s)`);
  await page.close();

  // Opened, it begins there, waiting for the click at its first picture:
  // the second page, which only the SPACE pressed before brings.
  const again = await context.newPage();
  await again.goto(link);
  await again.waitForFunction(() => window.kestel2 && window.kestel2.shown(), { timeout: 10000 });
  const first = await again.evaluate(() => window.kestel2.shown().seconds);
  // The first frames after the moment, which the link gives to the hundredth: the run lands at
  // the first retrace past it, and shows from the next one on, as in the window.
  assert.ok(first >= at - 0.005 && first < at + 0.05, `the first picture is at ${first} s: ${link}`);
  assert.deepEqual(await again.evaluate(() => [window.kestel2.scene().scene, window.kestel2.scene().page]), ['pager', 1]);
  await again.click('#start');
  await again.waitForFunction((a) => window.kestel2.shown().seconds > a + 0.5, { timeout: 10000, polling: 20 }, at);
  await context.close();
});
