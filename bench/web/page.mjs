// The browser page's figures on this machine: its size (raw, and its gzip
// and brotli copies, the module included), what a first visit takes over the
// wire, the time from navigation to its first frame on a local
// server, and the unattended run's speed unpaced in headless Chromium beside
// the native headless run's. Run after `make web`:
//   node bench/web/page.mjs [runs]
// (puppeteer-core comes from tests/front-ends/web: npm ci --prefix tests/front-ends/web)
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { serve, launch, pageDir, root } from '../../tests/front-ends/web/harness.mjs';

const runs = Number(process.argv[2] || 5);
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// Each file as sent: as it is, and as its pre-compressed copies (make web
// writes FILE.gz and FILE.br) that a server which serves those sends.
let raw = 0, gz = 0, br = 0;
const rows = [];
const sizeOf = (f) => (fs.existsSync(f) ? fs.statSync(f).size : null);
for (const name of fs.readdirSync(pageDir).sort()) {
  if (/\.(gz|br)$/.test(name)) continue;
  const file = path.join(pageDir, name);
  const bytes = fs.statSync(file).size;
  // Pictures are compressed already: sent as they are.
  const packed = sizeOf(file + '.gz') ?? bytes, brotli = sizeOf(file + '.br') ?? packed;
  raw += bytes;
  gz += packed;
  br += brotli;
  rows.push(`  ${name.padEnd(22)} ${String(bytes).padStart(8)} B  ${String(packed).padStart(8)} B gzip  ${String(brotli).padStart(8)} B brotli`);
}
console.log('page size');
console.log(rows.join('\n'));
console.log(`  ${'whole page'.padEnd(22)} ${(raw / 1024).toFixed(1).padStart(8)} KiB ${(gz / 1024).toFixed(1).padStart(8)} KiB gzip ` +
            `${(br / 1024).toFixed(1).padStart(8)} KiB brotli (goal: at most 400 KB gzip)`);

const site = await serve();
const browser = await launch();

// A first visit over the wire, from a server that sends the pre-compressed
// copies: until the first frame, and until the offline copy is kept.
{
  const wire = await serve(pageDir, { precompressed: true });
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.goto(wire.url);
  await page.waitForFunction(() => window.k2firstFrameMs !== undefined, { timeout: 30000 });
  const first = wire.sent;
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 30000 });
  console.log(`first visit over the wire (brotli): ${(first / 1024).toFixed(1)} KiB to the first frame, ` +
              `${(wire.sent / 1024).toFixed(1)} KiB with the offline copy kept`);
  await context.close();
  wire.server.close();
}

// The first frame on a first visit (a browser with a fresh profile each time:
// nothing cached), and on a visit again in a fresh context of one browser,
// which may keep the wasm's compiled code from an earlier load (the server
// says when each file changed, as static servers do).
const firstFrame = async (b) => {
  const context = await b.createBrowserContext();
  const page = await context.newPage();
  await page.goto(site.url);
  await page.waitForFunction(() => window.k2firstFrameMs !== undefined, { timeout: 30000 });
  const ms = await page.evaluate(() => window.k2firstFrameMs);
  await context.close();
  return ms;
};
const firsts = [], agains = [];
for (let i = 0; i < runs; ++i) {
  const fresh = await launch();
  firsts.push(await firstFrame(fresh));
  await fresh.close();
  agains.push(await firstFrame(browser));
}
const listed = (xs) => `median of ${runs} (${xs.map((x) => x.toFixed(0)).join(', ')})`;
console.log(`first frame after navigation: first visit ${median(firsts).toFixed(0)} ms, ${listed(firsts)} ` +
            `(goal: at most 300 ms); visited before ${median(agains).toFixed(0)} ms, ${listed(agains)}`);

const speeds = [];
let virtualSeconds = 0;
for (let i = 0; i < runs; ++i) {
  const page = await browser.newPage();
  await page.goto(site.url + '?autoplay&unpaced');
  await page.waitForFunction(() => window.kestel2 && window.kestel2.ended() !== null, { timeout: 300000, polling: 50 });
  const r = await page.evaluate(() => ({
    status: window.kestel2.ended(), wall: (window.k2endedMs - window.k2startedMs) / 1000,
    virtual: window.kestel2.shown().seconds,
  }));
  if (r.status !== 0) throw new Error('the unattended run ended with ' + r.status);
  virtualSeconds = r.virtual;
  speeds.push(r.virtual / r.wall);
  await page.close();
}
await browser.close();
site.server.close();

const native = [];
const program = path.join(root, 'build', 'kestel2');
for (let i = 0; i < runs; ++i) {
  const t0 = process.hrtime.bigint();
  const r = spawnSync(program, ['--headless', '--autoplay'], { stdio: 'ignore' });
  const wall = Number(process.hrtime.bigint() - t0) / 1e9;
  if (r.status !== 0) throw new Error(program + ' --headless --autoplay ended with ' + r.status);
  native.push(virtualSeconds / wall);
}
console.log(`unattended run (${virtualSeconds.toFixed(1)} s of virtual time), unpaced, median of ${runs}:`);
console.log(`  in headless Chromium  ${median(speeds).toFixed(1)}x real time (goal: at least 20x)`);
console.log(`  native, headless      ${median(native).toFixed(1)}x real time (whole process, build/kestel2)`);
