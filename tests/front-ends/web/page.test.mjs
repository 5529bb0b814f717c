// The page in headless Chromium, served from 127.0.0.1: the unattended run
// against the native one, the paced run a person starts and steers, and a
// module of the person's own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pinned, fnv1a64, hex64, open, ended, pageSession } from './harness.mjs';

const env = pageSession();

const openPage = (query, opts) => open(env.browser, env.site.url + query, opts);

test('unattended and unpaced, the page ends with 0 and sounds and shows as the native run', async () => {
  const { page, log } = await openPage('?autoplay&unpaced', { tap: true });
  await ended(page, 120000);
  assert.equal(await page.evaluate(() => window.kestel2.ended()), 0, log.join('\n'));
  const bytes = Array.from({ length: 1000 }, (_, i) => (i * 7919) & 255);
  assert.equal(await page.evaluate((b) => window.k2tap.selfCheck(b), bytes), hex64(fnv1a64(bytes)));

  const expected = pinned();
  const digests = await page.evaluate(() => window.k2tap.digests);
  const frames = Object.keys(expected).filter((k) => k.startsWith('autoplay.frame-'));
  assert.ok(frames.length > 40);
  for (const k of frames) assert.equal(digests[k], expected[k], k);
  assert.deepEqual(Object.keys(digests).sort(), frames.sort(), 'no frame more, none less');
  assert.equal(await page.evaluate(() => window.k2tap.wavDigest()), expected['autoplay.wav']);
  await page.close();
});

// The canvas's picture at the source's size: the prescaled pixels, one of each block.
async function canvasSource(page) {
  return page.evaluate(() => {
    const c = document.getElementById('screen');
    const s = window.kestel2.shown();
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const fx = c.width / s.width, fy = c.height / s.height;
    const rgb = [];
    for (let y = 0; y < s.height; ++y)
      for (let x = 0; x < s.width; ++x) {
        const at = (Math.floor(y * fy) * c.width + Math.floor(x * fx)) * 4;
        rgb.push(d[at], d[at + 1], d[at + 2]);
      }
    return { index: s.index, width: s.width, height: s.height, rgb };
  });
}

async function waitForFrame(page, from, to) {
  await page.waitForFunction((a) => {
    const s = window.kestel2.shown();
    return s && s.index >= a;
  }, { timeout: 60000, polling: 50 }, from);
  const shot = await canvasSource(page);
  assert.ok(shot.index <= to, `frame ${shot.index} is past ${to}: the page fell behind`);
  return shot;
}

test('paced, after a click it plays, shows the title in time, and SPACE and ESC steer it', async () => {
  const { page, log } = await openPage('');
  await page.waitForFunction(() => window.kestel2 && window.kestel2.shown(), { timeout: 10000 });
  assert.equal(await page.evaluate(() => window.kestel2.shown().index < 5), true, 'the PC waits for the click');
  await page.click('#start');
  const clicked = Date.now();

  // The title is held from frame 440 to 536; the native run's frame 525 is it.
  const title = await waitForFrame(page, 460, 536);
  const seconds = (Date.now() - clicked) / 1000;
  // In time with the sound, which sets the pace (by the wall clock: frame N after about N / 70 s,
  // later on a busy machine, so only said).
  const now = await page.evaluate(() => ({ shown: window.kestel2.shown().seconds, heard: window.kestel2.audio().heard }));
  assert.ok(Math.abs(now.heard - now.shown) < 0.1,
            `frame ${title.index} shown at ${now.shown} s of the run, its sound heard at ${now.heard} s, ${seconds} s after the click`);
  const digest = `${title.width}x${title.height}:${hex64(fnv1a64(title.rgb))}`;
  assert.equal(digest, pinned()['autoplay.frame-000525'], 'the title, pixel for pixel');

  const sound = await page.evaluate(() => window.kestel2.audio());
  assert.equal(sound.state, 'running');
  assert.ok(sound.peak > 0.1, `the worklet played sound (peak ${sound.peak})`);
  assert.ok(sound.played / sound.rate > now.shown - 0.5, `it played all along (${sound.played / sound.rate} s played)`);
  assert.ok(sound.ahead < 0.2, `no growing queue (${sound.ahead} s ahead)`);

  // The pager's first page is up from about frame 1300; SPACE turns it.
  const first = await waitForFrame(page, 1400, 1600);
  // Three seconds on as the page shows them (a busy machine takes longer by the wall clock).
  const later = (shot, seconds) => page.waitForFunction((w) => window.kestel2.shown().index > w,
    { timeout: 60000, polling: 50 }, shot.index + Math.round(seconds * 70.086));
  await page.keyboard.press('Space');
  await later(first, 3);
  const second = await canvasSource(page);
  assert.notDeepEqual(second.rgb, first.rgb, 'a new page');
  // ESC closes the pager with the curtain; the scroller follows.
  await page.keyboard.press('Escape');
  await later(second, 4);
  const leaving = await canvasSource(page);
  assert.notDeepEqual(leaving.rgb, second.rgb, 'the pager is gone');
  // And ESC ends the scroller: the music fades and the program exits with 0.
  await page.keyboard.press('Escape');
  await ended(page, 30000);
  assert.equal(await page.evaluate(() => window.kestel2.ended()), 0, log.join('\n'));
  const after = await page.evaluate(() => window.kestel2.audio());
  assert.ok(after.ahead < 0.3, 'the sound kept pace to the end');
  await page.close();
});

test('a module through the file picker plays; a file that is none is refused with the reason', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kestel2-page-'));
  const notAModule = path.join(dir, 'notes.mod');
  fs.writeFileSync(notAModule, 'just some text, not a module\n'.repeat(100));
  const song = '/usr/share/games/bugsquish/music/corpses.mod';
  assert.ok(fs.existsSync(song), song + ' is missing: the test command installs the package it comes from');

  const { page, log } = await openPage('?unpaced&seconds=12', { tap: true });
  await ended(page, 60000);
  const own = await page.evaluate(() => window.k2tap.wavDigest());

  const choose = async (file) => {
    const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#open')]);
    await chooser.accept([file]);
  };
  await choose(notAModule);
  await page.waitForFunction(() => document.getElementById('console').textContent.includes('not a MOD file'),
    { timeout: 10000 });
  assert.ok(log.some((l) => l.includes('append-module: notes.mod is not a MOD file: ')), log.join('\n'));
  assert.equal(await page.evaluate(() => window.kestel2.ended()), 0, 'the page stays as it was');
  // The outcome stays in the panel, which the status lines scroll past.
  const panel = () => page.evaluate(() => ({
    shown: !document.getElementById('panel').hidden, kind: document.getElementById('panel').className,
    text: document.getElementById('panel-text').textContent, hint: document.getElementById('panel-hint').textContent,
  }));
  const refused = await panel();
  assert.ok(refused.shown && refused.kind === 'problem', JSON.stringify(refused));
  assert.match(refused.text, /notes\.mod is not a MOD file/);
  assert.match(refused.hint, /Choose a ProTracker MOD file/);
  // A file far too large is refused before it is read, its size in the units it is counted in.
  const huge = path.join(dir, 'huge.mod');
  fs.closeSync(fs.openSync(huge, 'w'));
  fs.truncateSync(huge, 70000000);
  await choose(huge);
  await page.waitForFunction(() => document.getElementById('panel-text').textContent.includes('huge.mod'), { timeout: 10000 });
  const tooLarge = await panel();
  assert.match(tooLarge.text, /^huge\.mod is 66\.8 MiB \(70,000,000 bytes\): far too large/, tooLarge.text);
  assert.equal(await page.evaluate(() => window.kestel2.ended()), 0, 'the page stays as it was');

  assert.ok(await page.evaluate(() => window.k2tap.peak()) > 0.1, 'the project\'s own music played');
  const before = log.length;
  await choose(song);
  await page.waitForFunction(() => window.kestel2.ended() === null, { timeout: 10000, polling: 20 });
  await ended(page, 60000);
  const told = log.slice(before);
  assert.ok(told.some((l) => /append-module: KESTEL2\.EXE carries corpses\.mod \(\d+ bytes from offset \d+\)/.test(l)),
    told.join('\n'));
  const taken = await panel();
  assert.ok(taken.shown && taken.kind === 'info', JSON.stringify(taken));
  assert.match(taken.text, /KESTEL2\.EXE carries corpses\.mod/);
  assert.ok(told.some((l) => l.includes('Gravis UltraSound found at 240h')), told.join('\n'));
  assert.ok(!told.some((l) => /not|cannot|failed/i.test(l) && !l.includes('exit code')), told.join('\n'));
  assert.ok(await page.evaluate(() => window.k2tap.peak()) > 0.1, 'the module played');
  const theirs = await page.evaluate(() => window.k2tap.wavDigest());
  assert.notEqual(theirs, own, 'other music');
  await page.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

test('F1 puts the tracker overlay over the picture, then the key help, then takes it away', async () => {
  const { page, log } = await openPage('?seconds=60');
  await page.waitForFunction(() => window.kestel2 && window.kestel2.shown(), { timeout: 10000 });
  await page.click('#start');
  // The title being wiped in, the music playing.
  await page.waitForFunction(() => window.kestel2.shown().index > 250, { timeout: 30000, polling: 50 });
  // Pixels of the overlay's own inks in the canvas's bottom half: its dim
  // labels (70 78 88) and its meters (5A DC 78).
  const inks = () => page.evaluate(() => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, c.height >> 1, c.width, c.height >> 1).data;
    let dim = 0, meter = 0;
    for (let i = 0; i < d.length; i += 4) {
      if (d[i] === 0x70 && d[i + 1] === 0x78 && d[i + 2] === 0x88) ++dim;
      if (d[i] === 0x5a && d[i + 1] === 0xdc && d[i + 2] === 0x78) ++meter;
    }
    return { dim, meter, frame: window.kestel2.shown().index };
  });
  const before = await inks();
  assert.equal(before.dim, 0, 'no overlay before F1');
  const waitForShown = async (after) => page.waitForFunction((a) => window.kestel2.shown().index > a,
    { timeout: 30000, polling: 20 }, after);

  await page.keyboard.press('F1');
  await waitForShown(before.frame + 140);
  const tracker = await inks();
  assert.ok(tracker.dim > 100, `the tracker's labels are drawn (${tracker.dim} pixels)`);
  assert.ok(tracker.meter > 0, 'and its meters move with the music');

  await page.keyboard.press('F1');
  await waitForShown(tracker.frame + 140);
  const help = await inks();
  assert.ok(help.dim > 0, 'the key help');
  assert.equal(help.meter, 0, 'has no meters');

  await page.keyboard.press('F1');
  await waitForShown(help.frame + 140);
  assert.equal((await inks()).dim, 0, 'and a third F1 takes it away');
  assert.ok(!log.some((l) => l.includes('page error')), log.join('\n'));
  await page.close();
});
