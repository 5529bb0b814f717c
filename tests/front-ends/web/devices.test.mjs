// The page on other devices and for other people: keyboard only, with no
// network once visited, from a server that serves the pre-compressed copies.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { serve, launch, open, ended, pageDir } from './harness.mjs';

let site, browser;
before(async () => {
  site = await serve();
  browser = await launch();
});
after(async () => {
  await browser.close();
  site.server.close();
});

const focused = (page) => page.evaluate(() => document.activeElement.id || document.activeElement.tagName);
const visible = (page, id) => page.evaluate((i) => {
  const el = document.getElementById(i);
  return !!el && !el.hidden && el.offsetParent !== null && !el.closest('[hidden]');
}, id);

test('keyboard only: F10 reaches every page button, Space and Enter press them, Esc gives the keys back', async () => {
  const { page, log } = await open(browser, site.url + '?seconds=8');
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
  for (const id of ['k-space', 'k-esc', 'fullscreen', 'mute', 'open', 'help-open'])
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
  const encodings = [];
  const context = await browser.createBrowserContext();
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

  // The network goes: the server stops and the browser is offline.
  await new Promise((r) => {
    served.server.close(r);
    served.server.closeAllConnections();
  });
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
  await context.close();
});
