// What the browser tests share: the page from a local server (PLAYGROUND_URL), driven by
// Playwright on the system's Chromium, and the native programs (KELM, KELMDUMP, KELMVM) run
// on the same files with the same fixed clock.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
export const url = process.env.PLAYGROUND_URL || 'http://127.0.0.1:8000/';
export const kelm = path.resolve(process.env.KELM || path.join(root, 'build/kelm'));
export const kelmdump = path.resolve(process.env.KELMDUMP || path.join(root, 'build/kelmdump/kelmdump'));
export const kelmvm = path.resolve(process.env.KELMVM || path.join(root, 'build/kelmvm/kelmvm'));
export const epoch = '1700000000';
export const page0 = `${url}?epoch=${epoch}&nosw`;

// A source with errors: an undefined symbol, one inside a macro's expansion, a bad expression.
export const faulty = [
  '; a program with errors',
  '        INCLUDE CONSOLE.INC',
  'START:  LDR 1, NOWHERE',
  '        PRINT MISSING, 3',
  '        LDB 1+',
  "TEXT:   DB 'abc'",
  '        END START',
  '',
].join('\n');

export let browser;
// each test file that imports this launches the browser once
before(async () => {
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });
});
after(async () => browser && browser.close());

// A page on a fresh context (nothing kept from another test), once its first assembly shows.
export async function fresh(address = page0) {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(address);
  await page.waitForFunction(() => window.playground && window.playground.result);
  await page.evaluate(() => window.playground.idle());
  page.errors = errors;
  return { context, page };
}

// The native programs on a copy of files in a directory of their own; every file left there.
export function native(files, args, clock = epoch) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelm-web-'));
  for (const f of files) fs.writeFileSync(path.join(dir, f.name), 'base64' in f ? Buffer.from(f.base64, 'base64') : f.text, 'latin1');
  const r = spawnSync(kelm, args, { cwd: dir, env: { ...process.env, SOURCE_DATE_EPOCH: clock } });
  if (r.error) throw r.error;
  const out = {};
  for (const name of fs.readdirSync(dir)) out[name] = fs.readFileSync(path.join(dir, name));
  return { dir, status: r.status, stderr: r.stderr.toString('latin1'), out };
}

export async function outputs(page) {
  return page.evaluate(() => {
    const res = window.playground.result;
    const b64 = (u8) => btoa(String.fromCharCode(...u8));
    return { status: res.status, stderr: res.stderr, files: Object.fromEntries(Object.entries(res.outputs).map(([k, v]) => [k, b64(v)])) };
  });
}

export function same(actual, expected, what) {
  assert.ok(expected, `${what}: the native run left none`);
  assert.ok(Buffer.from(actual || '', 'base64').equals(expected), `${what} differs from the native file`);
}

// Replaces the text of the file in the editor, as typing it would.
export async function retype(page, file, text) {
  await page.click(`#files button[data-file="${file}"]`);
  await page.click('.cm-content');
  await page.keyboard.press('Control+A');
  await page.keyboard.insertText(text);
  await page.waitForTimeout(50);
  await page.evaluate(() => window.playground.idle());
}

export const examples = JSON.parse(fs.readFileSync(path.join(root, 'web/dist/examples.json'), 'utf8'));

