// What the page's tests share: build-web/ served from 127.0.0.1 by a plain
// static server, and headless Chromium (the system's, through puppeteer-core)
// with a fresh profile that talks to nothing else.
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { before, after } from 'node:test';
import puppeteer from 'puppeteer-core';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const pageDir = process.env.K2_WEB_DIR ? path.resolve(process.env.K2_WEB_DIR) : path.join(root, 'build-web');

const kTypes = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.mod': 'application/octet-stream', '.png': 'image/png', '.webmanifest': 'application/manifest+json', '.ico': 'image/x-icon',
};

// Serves the folder as any static server would: no special headers, each
// file with its time of change, and "not modified" to a browser that has it
// from then. With `precompressed`, as nginx's gzip_static and brotli_static
// do: FILE.br or FILE.gz in place of FILE when the browser takes that
// encoding. `sent` counts the bytes of the bodies sent, `bodies` their paths.
export function serve(dir = pageDir, { precompressed = false } = {}) {
  const requests = [];
  const site = { requests, sent: 0, bodies: [] };
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    requests.push(url.pathname);
    const name = url.pathname === '/' ? '/index.html' : decodeURIComponent(url.pathname);
    const file = path.join(dir, path.normalize(name));
    if (!file.startsWith(dir + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    const headers = { 'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream' };
    let from = file;
    if (precompressed) {
      const takes = String(req.headers['accept-encoding'] || '');
      for (const [encoding, suffix] of [['br', '.br'], ['gzip', '.gz']]) {
        if (takes.includes(encoding) && fs.existsSync(file + suffix)) {
          from = file + suffix;
          headers['Content-Encoding'] = encoding;
          headers['Vary'] = 'Accept-Encoding';
          break;
        }
      }
    }
    fs.readFile(from, (err, data) => {
      if (err) {
        res.writeHead(404).end();
        return;
      }
      const changed = new Date(Math.floor(fs.statSync(from).mtimeMs / 1000) * 1000);
      headers['Last-Modified'] = changed.toUTCString();
      const since = Date.parse(req.headers['if-modified-since'] || '');
      if (!Number.isNaN(since) && changed.getTime() <= since) {
        res.writeHead(304, headers).end();
        return;
      }
      res.writeHead(200, headers);
      site.sent += data.length;
      site.bodies.push(url.pathname);
      res.end(data);
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve(Object.assign(site, { server, url: `http://127.0.0.1:${server.address().port}/` })));
  });
}

export async function launch(extraArgs = []) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kestel2-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
    // The page's sound must play with nobody at the speakers.
    '--autoplay-policy=no-user-gesture-required',
    ...extraArgs,
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: process.env.K2_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args,
    ignoreDefaultArgs: ['--enable-automation'],
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// FNV-1a over bytes, 64 bits, as tests/support/fnv.h computes it.
export function fnv1a64(bytes, h = 0xcbf29ce484222325n) {
  for (const b of bytes) {
    h ^= BigInt(b);
    h = (h * 0x100000001b3n) & 0xffffffffffffffffn;
  }
  return h;
}
export const hex64 = (h) => h.toString(16).padStart(16, '0');

// The pinned digests of the native headless run (tests/golden/expected.txt).
export function pinned() {
  const values = {};
  for (const line of fs.readFileSync(path.join(root, 'tests/golden/expected.txt'), 'utf8').split('\n')) {
    if (!line || line.startsWith('#')) continue;
    const [k, v] = line.split(/\s+/);
    values[k] = v;
  }
  return values;
}

// Runs in the page before its own script: keeps a digest of every
// `every`th frame and the whole sound at 48000 Hz, as the native WAV file
// holds it. The digests are FNV-1a 64 in two 32-bit halves, checked against
// BigInt once.
export function installTap(every = 175) {
  const fnv = (bytes, s) => {
    let lo = s[0], hi = s[1];
    for (let i = 0; i < bytes.length; ++i) {
      lo = (lo ^ bytes[i]) >>> 0;
      const low = lo * 0x1b3;
      const carry = Math.floor(low / 0x100000000);
      hi = (hi * 0x1b3 + carry + (lo & 0xffffff) * 256) % 0x100000000;
      lo = low % 0x100000000;
    }
    s[0] = lo >>> 0;
    s[1] = hi >>> 0;
    return s;
  };
  const start = () => [0x84222325, 0xcbf29ce4];
  const hex = (s) => s[1].toString(16).padStart(8, '0') + s[0].toString(16).padStart(8, '0');
  let chunks = [];
  let frames = 0;
  let peak = 0;
  window.k2tap = {
    frameEvery: every,
    digests: {},
    // A new run from power-on.
    begin() {
      chunks = [];
      frames = 0;
      peak = 0;
      this.digests = {};
    },
    frame(rgb, width, height, index) {
      this.digests['autoplay.frame-' + String(index).padStart(6, '0')] = width + 'x' + height + ':' + hex(fnv(rgb, start()));
    },
    audio(view) {
      const copy = new Int16Array(view);
      for (const v of copy) peak = Math.max(peak, v < 0 ? -v : v);
      chunks.push(new Uint8Array(copy.buffer));
      frames += view.length >> 1;
    },
    peak: () => peak / 32768,
    // The sound as a WAV file's bytes would hash: header, then samples.
    wavDigest() {
      const header = new DataView(new ArrayBuffer(44));
      const text = (at, s) => [...s].forEach((c, i) => header.setUint8(at + i, c.charCodeAt(0)));
      text(0, 'RIFF'); header.setUint32(4, 36 + frames * 4, true); text(8, 'WAVEfmt ');
      header.setUint32(16, 16, true); header.setUint16(20, 1, true); header.setUint16(22, 2, true);
      header.setUint32(24, 48000, true); header.setUint32(28, 48000 * 4, true); header.setUint16(32, 4, true);
      header.setUint16(34, 16, true); text(36, 'data'); header.setUint32(40, frames * 4, true);
      const s = fnv(new Uint8Array(header.buffer), start());
      for (const c of chunks) fnv(c, s);
      return hex(s);
    },
    soundFrames: () => frames,
    selfCheck: (bytes) => hex(fnv(new Uint8Array(bytes), start())),
  };
}

// A new page at `url`, its console kept; with `tap`, the digests above
// (every `every`th frame); with `device`, as that phone or tablet shows it.
export async function open(browser, url, { tap = false, every = 175, device = null } = {}) {
  const page = await browser.newPage();
  const log = [];
  page.on('console', (m) => log.push(m.text()));
  page.on('pageerror', (e) => log.push('page error: ' + e.message));
  if (device) await page.emulate(device);
  if (tap) await page.evaluateOnNewDocument(installTap, every);
  await page.goto(url);
  return { page, log };
}

// Until the program has ended (its exit code is then kestel2.ended()).
export const ended = (page, timeout) => page.waitForFunction(() => window.kestel2 && window.kestel2.ended() !== null,
  { timeout, polling: 100 });

// The pixels of a PNG file as RGB bytes: 8-bit RGB or RGBA, not interlaced,
// which is what the native program and the page's screenshots write.
export function decodePng(bytes) {
  const u32 = (at) => bytes.readUInt32BE(at);
  if (bytes.toString('latin1', 1, 4) !== 'PNG') throw new Error('not a PNG file');
  let width = 0, height = 0, type = 0;
  const data = [];
  for (let at = 8; at < bytes.length;) {
    const length = u32(at), kind = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (kind === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      type = body[9];
      if (body[8] !== 8 || (type !== 2 && type !== 6) || body[12] !== 0)
        throw new Error(`a PNG of depth ${body[8]}, colour type ${type}, interlace ${body[12]}`);
    } else if (kind === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const bpp = type === 6 ? 4 : 3, stride = width * bpp;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= bpp ? rows[y * stride + x - bpp] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x >= bpp && y > 0 ? rows[(y - 1) * stride + x - bpp] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rows[y * stride + x] = v & 255;
    }
  }
  if (bpp === 3) return { width, height, rgb: rows };
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0, j = 0; i < rows.length; i += 4, j += 3) rows.copy(rgb, j, i, i + 3);
  return { width, height, rgb };
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The page served and a browser, for the tests of one file: started before
// the first, closed after the last (as env.site and env.browser).
export function pageSession() {
  const env = { site: null, browser: null };
  before(async () => {
    env.site = await serve();
    env.browser = await launch();
  });
  after(async () => {
    await env.browser.close();
    env.site.server.close();
    env.site.server.closeAllConnections();
  });
  return env;
}
