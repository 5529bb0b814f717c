// A tab left hidden for five minutes while the presentation plays: the
// page's memory stays flat (no frames are made for it, no sound piles up),
// the run and its music go on, and the picture is current the moment the tab
// comes back.
// Hidden for real: another tab is brought to the front, as a person does,
// so the browser stops painting the page and its animation frames.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { open, pageSession, sleep } from './harness.mjs';

const kHiddenSeconds = Number(process.env.K2_HIDDEN_SECONDS || 300);
const kSampleSeconds = 30;
const kMiB = 1024 * 1024;

const env = pageSession();

test(`hidden for ${kHiddenSeconds} s, the page's memory stays within a few MB and its picture is current on return`,
  { timeout: (kHiddenSeconds + 120) * 1000 }, async () => {
    const { page, log } = await open(env.browser, env.site.url);
    await page.waitForFunction(() => window.kestel2 && window.kestel2.shown(), { timeout: 10000 });
    await page.click('#start');
    // The pager waits for a key from about 19 s on, with the music playing, for as long as it takes.
    await page.waitForFunction(() => window.kestel2.shown().index > 140, { timeout: 30000, polling: 50 });
    const cdp = await page.createCDPSession();
    const browserCdp = await env.browser.target().createCDPSession();
    // The renderers' resident memory, as the system counts it (for the record: it moves with the allocator).
    const rss = async () => {
      let kb = 0;
      for (const p of (await browserCdp.send('SystemInfo.getProcessInfo')).processInfo) {
        if (p.type !== 'renderer') continue;
        const m = /VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${p.id}/status`, 'utf8'));
        if (m) kb += Number(m[1]);
      }
      return kb * 1024;
    };
    const sample = async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      // What the page's script holds: its objects, and the buffers behind its arrays (the frames).
      const h = await cdp.send('Runtime.getHeapUsage');
      const s = await page.evaluate(() => ({
        wasm: window.kestel2.memory(), waiting: window.kestel2.waiting(), queued: window.kestel2.audio().queued,
        seconds: window.kestel2.audio().heard, hidden: document.hidden,
      }));
      return { heap: h.usedSize + h.embedderHeapUsedSize + h.backingStorageSize, rss: await rss(), ...s };
    };

    const front = await env.browser.newPage();
    await front.bringToFront();
    const samples = [await sample()];
    assert.equal(samples[0].hidden, true, 'the tab is hidden');
    for (let t = kSampleSeconds; t <= kHiddenSeconds; t += kSampleSeconds) {
      await new Promise((r) => setTimeout(r, kSampleSeconds * 1000));
      samples.push(await sample());
    }
    const table = samples.map((s, i) => `${i * kSampleSeconds} s: script ${(s.heap / kMiB).toFixed(2)} MiB, ` +
      `renderers ${(s.rss / kMiB).toFixed(1)} MiB, ` +
      `wasm ${(s.wasm / kMiB).toFixed(0)} MiB, ${s.waiting} frames and ${s.queued} sound blocks waiting, ` +
      `virtual ${s.seconds.toFixed(1)} s`).join('\n');
    console.log(table);
    const heaps = samples.map((s) => s.heap);
    assert.ok(Math.max(...heaps) - heaps[0] < 3 * kMiB, 'the script\'s memory stays within 3 MiB of where it was\n' + table);
    assert.ok(samples.every((s) => s.wasm === samples[0].wasm), 'the program\'s memory does not grow\n' + table);
    assert.ok(samples.every((s) => s.hidden && s.waiting <= 1 && s.queued < 40), 'nothing piles up\n' + table);
    const ran = samples[samples.length - 1].seconds - samples[0].seconds;
    assert.ok(ran > kHiddenSeconds - 5, `the run went on: ${ran.toFixed(1)} s of virtual time\n` + table);

    // Back in front: the picture of what is heard, at once.
    await page.bringToFront();
    await page.waitForFunction(() => !document.hidden, { timeout: 5000 });
    await new Promise((r) => setTimeout(r, 200));
    const back = await page.evaluate(() => ({ shown: window.kestel2.shown().seconds, heard: window.kestel2.audio().heard }));
    assert.ok(Math.abs(back.heard - back.shown) < 0.1, `the picture is current (${back.shown} s shown, ${back.heard} s heard)`);
    assert.ok(!log.some((l) => l.includes('page error')), log.join('\n'));
    await front.close();
    await page.close();
  });
