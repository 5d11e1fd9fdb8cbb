// The page's files kept for play without a network and served from the copy at once, so that a visit needs no
// round trip: each visit's navigation asks the server for all of them again in the background, and a new build
// replaces the copy whole, once every file of it has come, for the next visit. A language's texts are kept once
// fetched.
'use strict';

// The build writes in the page's files (web/files.txt) and each language's texts.
const FILES = ['@PAGE_FILES@'];
const LANGUAGE_FILES = ['@LANGUAGE_FILES@'];
const POINTER = 'rebote-current';  // holds the name of the cache of the page's files served now
const PREFIX = 'rebote-page-';
const in_scope = (name) => new URL(name, self.registration.scope).href;
const LANGUAGES = new Set(LANGUAGE_FILES.map(in_scope));
const KEPT = new Set(FILES.map(in_scope).concat([...LANGUAGES]));
let refreshing = null;

async function current() {
  const pointer = await (await caches.open(POINTER)).match(in_scope(POINTER));
  return pointer ? caches.open(await pointer.text()) : null;
}

async function same(cache, url, response) {
  const kept = cache && await cache.match(url);
  if (!kept) return false;
  const [a, b] = await Promise.all([kept.arrayBuffer(), response.clone().arrayBuffer()]);
  if (a.byteLength !== b.byteLength) return false;
  const x = new Uint8Array(a), y = new Uint8Array(b);
  for (let i = 0; i < x.length; ++i) if (x[i] !== y[i]) return false;
  return true;
}

// Every file of the page (and the languages kept) from the server; when one differs from the copy, all of
// them become the copy. Fails, leaving the copy as it was, when any cannot be had.
async function refresh() {
  const old = await current();
  const wanted = FILES.map(in_scope);
  if (old) wanted.push(...(await old.keys()).map((request) => request.url).filter((url) => LANGUAGES.has(url)));
  const responses = await Promise.all(wanted.map(async (url) => {
    const response = await fetch(new Request(url, { cache: 'no-cache' }));
    if (!response.ok || response.redirected) throw new Error(url + ': ' + response.status);
    return response;
  }));
  const changed = await Promise.all(wanted.map((url, i) => same(old, url, responses[i]).then((kept) => !kept)));
  if (old && !changed.includes(true)) return;
  const name = PREFIX + Date.now();
  const cache = await caches.open(name);
  await Promise.all(wanted.map(async (url, i) => cache.put(url, await to_keep(responses[i]))));
  await (await caches.open(POINTER)).put(in_scope(POINTER), new Response(name));
  for (const other of await caches.keys()) if (other.startsWith(PREFIX) && other !== name) await caches.delete(other);
}

// A response to keep: as the server gave it, but never taken as fresh by the browser's own caches, so that each
// visit asks this worker again and gets the copy of the moment.
async function to_keep(response) {
  const headers = new Headers(response.headers);
  headers.set('Cache-Control', 'no-cache');
  return new Response(await response.blob(), { status: response.status, statusText: response.statusText, headers });
}

function refresh_once() {
  if (!refreshing) refreshing = refresh().finally(() => { refreshing = null; });
  return refreshing;
}

self.addEventListener('install', (event) => event.waitUntil(refresh_once().then(() => self.skipWaiting())));
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

// The page's own files without their query: index.html?script=... is kept as index.html.
function kept_url(request) {
  const url = new URL(request.url);
  url.search = '';
  url.hash = '';
  return KEPT.has(url.href) ? url.href : null;
}

// The copy when there is one; otherwise the server's answer, kept (a language chosen for the first time).
async function served(url, request) {
  const cache = await current();
  const kept = cache && await cache.match(url);
  if (kept) return kept;
  const response = await fetch(request);
  if (cache && response.ok && !response.redirected) await cache.put(url, await to_keep(response.clone()));
  return response;
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  const url = kept_url(request);
  if (url === null) return;  // not the page's: asked of the network as usual
  event.respondWith(served(url, request));
  if (request.mode === 'navigate') event.waitUntil(refresh_once().catch(() => {}));  // offline: the copy stays
});
