// Keeps the site's own files and serves them from its cache before the
// network, so that once the page has been opened it opens and plays with no
// network, across reloads.  Nothing else passes through it: a tape fetched
// for ?tape=, from this site or another, always comes from the network and
// is never kept.
//
// The build writes in the list of the site's other files and a version made
// from their bytes (web/ServiceWorker.cmake), so each build is a new worker
// with a cache of its own.  A browser fetches a new one whole on a visit,
// while the old one serves; the new one takes over at the next visit, once
// no page of the old one is open, and deletes the old cache.  A page never
// runs on the files of two builds.
'use strict';

const version = '@SITE_VERSION@';
const files = ['@SITE_FILES@'];

// Named by the folder the site is in too: two copies of the site on one
// host each keep and delete their own.
const scope = new URL(self.registration.scope);
const prefix = `tonecast ${scope.pathname} `;
const cacheName = prefix + version;

self.addEventListener('install', (event) => {
  // Past the browser's HTTP cache, which may hold an older build's file.
  event.waitUntil(caches.open(cacheName)
    .then((cache) => cache.addAll(files.map((file) => new Request(file, { cache: 'reload' })))));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith(prefix) && name !== cacheName)
      .map((name) => caches.delete(name))))
    // The page of a first visit, loaded before there was a worker, is
    // served too from now on: it is of this build.
    .then(() => self.clients.claim()));
});

// The file of the site a request is for, its query aside (the page itself
// is asked for as ./?tape=...), or null for anything else.
function siteFile(request) {
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname))
    return null;
  const path = url.pathname.slice(scope.pathname.length) || 'index.html';
  return files.includes(path) ? path : null;
}

self.addEventListener('fetch', (event) => {
  const file = siteFile(event.request);
  if (file === null) return;
  event.respondWith(caches.open(cacheName)
    .then((cache) => cache.match(file))
    .then((kept) => kept || fetch(event.request)));
});
