// The page's icons: the favicon and the manifest's icon are the ones
// make-assets draws with the desktop's icon, named by the page and served
// from its folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { serve, launch, root } from './harness.mjs';

const icons = path.join(root, 'assets/icons');
const drawn = {
  'favicon.ico': path.join(icons, 'favicon.ico'),
  'kestel2-256.png': path.join(icons, 'hicolor/256x256/apps/kestel2.png'),
};

test('the page names favicon.ico and its manifest the 256 pixel icon, both as assets/icons holds them', async () => {
  const site = await serve();
  const browser = await launch();
  try {
    const page = await browser.newPage();
    await page.goto(site.url, { waitUntil: 'domcontentloaded' });
    const bytesOf = (u) => page.evaluate(async (url) => {
      const r = await fetch(url);
      return r.ok ? Array.from(new Uint8Array(await r.arrayBuffer())) : null;
    }, u);
    const href = await page.evaluate(() => document.querySelector('link[rel="icon"]')?.href);
    assert.equal(href, new URL('favicon.ico', site.url).href);
    assert.deepEqual(Buffer.from(await bytesOf(href)), fs.readFileSync(drawn['favicon.ico']));
    const manifestUrl = await page.evaluate(() => document.querySelector('link[rel="manifest"]')?.href);
    const manifest = JSON.parse(Buffer.from(await bytesOf(manifestUrl)).toString());
    assert.deepEqual(manifest.icons.map((i) => i.src).sort(), Object.keys(drawn).sort());
    for (const icon of manifest.icons) {
      const bytes = await bytesOf(new URL(icon.src, manifestUrl).href);
      assert.ok(bytes, icon.src + ' is served');
      assert.deepEqual(Buffer.from(bytes), fs.readFileSync(drawn[icon.src]), icon.src);
    }
    await page.close();
  } finally {
    await browser.close();
    site.server.close();
  }
});
