// Keeps what making a card needs for a visit without a network: the pages,
// their style and scripts, and the card's painter (its worker and module).
// Every request for them goes to the network first, and a good answer
// refreshes the kept copy; without a network the kept copy answers (a page
// not kept yet: the home page, which makes any card). Cards, films and
// recipes are never kept here: the page paints its cards itself.
'use strict';

const keep = 'greetcard-v1';

// What is kept: the pages and the built-in files, from this origin only.
function kept(url) {
  return url.origin === self.location.origin &&
    (url.pathname === '/' || url.pathname.startsWith('/to/') || url.pathname.startsWith('/static/'));
}

self.addEventListener('install', (event) => {
  event.waitUntil(self.skipWaiting());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name !== keep) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

// A page names what it was made of (its own address, its style, scripts and
// the painter's files), which may have been fetched before this worker
// was there to keep them.
self.addEventListener('message', (event) => {
  if (!event.data || event.data.type !== 'keep' || !Array.isArray(event.data.urls)) return;
  const urls = event.data.urls.filter((url) => {
    try {
      return kept(new URL(url, self.location.href));
    } catch (error) {
      return false;
    }
  });
  event.waitUntil(caches.open(keep).then((cache) => cache.addAll(urls)).catch(() => {}));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || !kept(url)) return;
  event.respondWith((async () => {
    const cache = await caches.open(keep);
    try {
      const answer = await fetch(request);
      if (answer.ok) await cache.put(request, answer.clone());
      return answer;
    } catch (error) {
      const copy = await cache.match(request, { ignoreVary: true });
      if (copy) return copy;
      if (request.mode === 'navigate') {
        const home = await cache.match('/');
        if (home) return home;
      }
      throw error;
    }
  })());
});
