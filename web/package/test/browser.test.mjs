// The package in a page of Chromium (Debian's, driven by playwright-core): the installed
// package served as it is, imported by a page as an ES module, its products held against
// the native programs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { native, kelm, kelmvm, hello, epoch } from './common.mjs';

// the folder of the package as installed beside these tests
const pkg = path.dirname(fileURLToPath(import.meta.resolve('kelm')));
const types = { '.js': 'text/javascript', '.wasm': 'application/wasm', '.html': 'text/html' };

const page0 = `<!doctype html><meta charset="utf-8"><title>kelm</title>
<script type="module">
import { load } from '/kelm/kelm.js';
window.kelm = load();
</script>`;

let server, browser, base;
before(async () => {
  server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x/');
    if (url.pathname === '/') return res.writeHead(200, { 'content-type': types['.html'] }).end(page0);
    const file = path.join(pkg, path.normalize(decodeURIComponent(url.pathname.replace(/^\/kelm\//, ''))));
    if (!url.pathname.startsWith('/kelm/') || !file.startsWith(pkg + path.sep) || !fs.existsSync(file)) return res.writeHead(404).end();
    res.writeHead(200, { 'content-type': types[path.extname(file)] || 'application/octet-stream' }).end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${server.address().port}/`;
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });
});
after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

test('a page imports the package, assembles, converts and runs as the native programs do', async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(base);
  const files = Object.fromEntries(Object.entries(hello).map(([n, b]) => [n, b.toString('latin1')]));
  const got = await page.evaluate(async ({ files, epoch }) => {
    const k = await window.kelm;
    const b64 = (u8) => btoa(String.fromCharCode(...u8));
    const r = k.assemble({ args: ['-L', 'HELLO.ASM'], files, epoch });
    const bin = r.files['HELLO.BIN'];
    const hex = k.convert({ name: 'HELLO.BIN', data: bin, format: 'ihex' });
    const run = k.run({ name: 'HELLO.BIN', data: bin });
    return {
      status: r.status, stdout: r.stdout, stderr: r.stderr,
      files: Object.fromEntries(Object.entries(r.files).map(([n, v]) => [n, b64(v)])),
      hex: b64(hex.data), run: { status: run.status, out: run.out }, formats: k.formats.length,
    };
  }, { files, epoch });
  assert.deepEqual(errors, []);
  const n = native(kelm, hello, ['-L', 'HELLO.ASM']);
  assert.equal(got.status, n.status);
  assert.equal(got.stdout, n.stdout.toString());
  assert.equal(got.stderr, n.stderr);
  assert.deepEqual(Object.keys(got.files).sort(), Object.keys(n.files).sort());
  for (const [name, bytes] of Object.entries(n.files)) assert.ok(Buffer.from(got.files[name], 'base64').equals(bytes), `${name} differs`);
  const vm = native(kelmvm, { 'HELLO.BIN': n.files['HELLO.BIN'] }, ['HELLO.BIN']);
  assert.deepEqual(got.run, { status: vm.status, out: vm.stdout.toString() });
  assert.match(Buffer.from(got.hex, 'base64').toString(), /^:[0-9A-F]+\r?\n[^]*:00000001FF\r?\n$/);
  assert.ok(got.formats > 2);
  await page.close();
});
