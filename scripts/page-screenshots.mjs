// The page as a person sees it, at the title, a pager page and the closing
// scroller: an unattended run at real time in headless Chromium, a screenshot
// of the whole page at each moment. After `make web` (and npm ci --prefix
// tests/front-ends/web):  node scripts/page-screenshots.mjs [OUT-DIR]   (default docs/)
import path from 'node:path';
import { serve, launch, root } from '../tests/front-ends/web/harness.mjs';

const out = path.resolve(process.argv[2] || path.join(root, 'docs'));
const shots = [
  { seconds: 7.0, file: 'page-title.png' },          // the title, held until the music's cue
  { seconds: 45.0, file: 'page-pager.png' },         // the pager's third page
  { seconds: 118.0, file: 'page-scroller.png' },     // the closing scroller
];

const site = await serve();
const browser = await launch();
const page = await browser.newPage();
// The picture's area 4:3 exactly, above the page's controls, whatever their height.
await page.setViewport({ width: 1024, height: 900 });
await page.goto(site.url + '?autoplay');
await page.waitForFunction(() => window.kestel2 && window.kestel2.shown(), { timeout: 30000 });
const controls = await page.evaluate(() => document.getElementById('side').getBoundingClientRect().height);
await page.setViewport({ width: 1024, height: 768 + Math.ceil(controls) });
await page.click('#start');
for (const s of shots) {
  await page.waitForFunction((t) => window.kestel2.shown().seconds >= t, { timeout: 200000, polling: 20 }, s.seconds);
  await page.screenshot({ path: path.join(out, s.file) });
  console.log(`${s.file}: frame ${await page.evaluate(() => window.kestel2.shown().index)}`);
}
await browser.close();
site.server.close();
