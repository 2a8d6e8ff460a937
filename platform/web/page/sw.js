// Keeps the page working offline: every file of the page is cached on install and on each
// successful fetch; the network is asked first, so a new build reaches the user when online.
'use strict';
const CACHE = 'zenvari-page';
const FILES = ['./', 'index.html', 'page.css', 'page.js', 'zenvari.js', 'zenvari.wasm', 'manifest.webmanifest',
               'zenvari-48.png', 'zenvari-128.png'];

self.addEventListener('install', event => {
  event.waitUntil(caches.open(CACHE).then(cache => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', event => { event.waitUntil(self.clients.claim()); });

self.addEventListener('fetch', event => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    try {
      const response = await fetch(request);
      if (response.ok) {
        const copy = response.clone();
        event.waitUntil(caches.open(CACHE).then(cache => cache.put(request, copy)));
      }
      return response;
    } catch (offline) {
      const cached = await caches.match(request, {ignoreSearch: true});
      if (cached) return cached;
      throw offline;
    }
  })());
});
