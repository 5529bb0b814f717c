// The page's offline copy. On install it keeps every file of this build in a
// cache named for the build (the build writes its digest below), and serves
// them from there, so a page visited once plays again with no network; a
// new build is a new service worker with a cache of its own, and the old one
// is dropped once the new one takes over. Anything else goes to the network.
'use strict';

const kBuild = '@K2_BUILD@';
const kCache = 'kestel2-' + kBuild;
// The page's files, as the build wrote them.
const kFiles = @K2_FILES@;

self.addEventListener('install', (event) => {
  // Every file or none: a half-filled cache would serve a page that cannot run.
  // Each asked of the server again, in case the browser holds an older build's,
  // but as "if changed since": the files the page has just loaded come from
  // the browser's cache, not a second time over the network.
  event.waitUntil(caches.open(kCache).then((c) => c.addAll(kFiles.map((f) => new Request(f, { cache: 'no-cache' }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith('kestel2-') && n !== kCache).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  // The page's address carries its options: any of them is the one page.
  const key = request.mode === 'navigate' ? new Request('./') : request;
  event.respondWith(caches.open(kCache)
    .then((c) => c.match(key, { ignoreSearch: request.mode === 'navigate' }))
    .then((kept) => kept || fetch(request)));
});
