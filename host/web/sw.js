// Flipnook's offline copy (written by host/web/build.py). Every file of the page is kept
// at install; while the service answers, the page always gets the service's file (one
// revalidation each, cheap with ETags), and only when it does not, the kept one, so an
// offline start works and an online start is never stale. An answer the service marks
// no-store (config.js, which holds the shared secret) is never kept.
'use strict';
const CACHE = 'flipnook-@BUILD@';
const CORE = ['./', 'index.html', 'page.js', 'flipnook.js', 'flipnook.wasm', 'host.js', 'manifest.webmanifest',
  'icons/128.png', 'icons/192.png', 'icons/256.png', 'icons/512.png', 'resources/files.json'];
const NETWORK_WAIT_MS = 4000;

function keepable(answer) {
  return answer.ok && !/no-store/i.test(answer.headers.get('Cache-Control') || '');
}

async function keep(cache, url) {
  try {
    const r = await fetch(url, { cache: 'no-cache' });
    if (keepable(r)) await cache.put(url, r);
  } catch (e) {
    // A file that cannot be fetched now is kept on its first use instead.
  }
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    await Promise.all(CORE.map((u) => keep(cache, u)));
    try {
      const list = await (await fetch('resources/files.json', { cache: 'no-cache' })).json();
      const files = Object.keys((list && list.files) || {});
      await Promise.all(files.map((f) => keep(cache, 'resources/' + f)));
    } catch (e) {
      // No list: the resources are kept as the game loads them.
    }
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) if (name.startsWith('flipnook-') && name !== CACHE) await caches.delete(name);
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  // The rankings and the stand-in are live answers: never from a copy.
  if (request.method !== 'GET' || url.origin !== self.location.origin || url.pathname.includes('/api/') ||
      url.pathname.includes('/social/') || request.headers.has('range')) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    try {
      const answer = await Promise.race([
        fetch(request),
        new Promise((_, fail) => setTimeout(() => fail(new Error('no answer in time')), NETWORK_WAIT_MS)),
      ]);
      if (keepable(answer)) cache.put(request, answer.clone()).catch(() => {});
      return answer;
    } catch (e) {
      const kept = await cache.match(request, { ignoreSearch: url.pathname.endsWith('/') });
      if (kept) return kept;
      throw e;
    }
  })());
});
