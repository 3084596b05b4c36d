// Keeps the page working offline once it has been loaded: every file it fetched is kept, and
// the network is asked first, so that a new build is taken as soon as it is there.
const cache = 'kelm-playground';
const files = ['./', 'index.html', 'style.css', 'main.js', 'worker.js', 'debugworker.js', 'kelmweb.wasm', 'lspworker.js', 'kelmlsweb.js', 'kelmlsweb.wasm', 'examples.json', 'manual.html'];

// the whole page is fetched at once, so that a visit that only ever saw its first screen
// still has everything the next one needs
self.addEventListener('install', (e) => {
  self.skipWaiting();
  e.waitUntil(caches.open(cache).then((c) => c.addAll(files)));
});
self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));
self.addEventListener('fetch', (e) => {
  if (e.request.method !== 'GET' || !e.request.url.startsWith(self.location.origin)) return;
  e.respondWith(
    fetch(e.request)
      .then((res) => {
        if (res.ok) {
          const copy = res.clone();
          caches.open(cache).then((c) => c.put(e.request, copy));
        }
        return res;
      })
      .catch(() => caches.match(e.request, { ignoreSearch: true })),
  );
});
