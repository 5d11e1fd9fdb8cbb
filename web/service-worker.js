// The page's files kept for play without a network: each is asked of the server first (so a new build
// replaces the kept one at the next visit) and taken from the cache when the server cannot be reached.
'use strict';

const CACHE = 'rebote-page';
// The build writes in the page's files (web/files.txt), and the texts of each language, kept once fetched.
const FILES = ['@PAGE_FILES@'];
const LANGUAGE_FILES = ['@LANGUAGE_FILES@'];
const KEPT = new Set(FILES.concat(LANGUAGE_FILES).map((name) => new URL(name, self.registration.scope).href));

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE)
    .then((cache) => cache.addAll(FILES.map((name) => new Request(name, { cache: 'no-cache' }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name !== CACHE).map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// The page's own files without their query: index.html?script=... is kept as index.html.
function kept_url(request) {
  const url = new URL(request.url);
  url.search = '';
  url.hash = '';
  return KEPT.has(url.href) ? url.href : null;
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  const kept = kept_url(request);
  // A navigation's request cannot be copied with new options: it is asked again by its address.
  const asked = request.mode === 'navigate' ? new Request(request.url, { cache: 'no-cache' })
                                            : new Request(request, { cache: 'no-cache' });
  event.respondWith(fetch(asked).then((response) => {
    if (kept && response.ok && !response.redirected) {
      const copy = response.clone();
      event.waitUntil(caches.open(CACHE).then((cache) => cache.put(kept, copy)));
    }
    return response;
  }, (failure) => caches.match(kept || request).then((found) => found || Promise.reject(failure))));
});
