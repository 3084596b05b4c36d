// Inlay hints against the listing's address and code fields.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { workspace, start, kelm } from '../client.mjs';

const src = [
  'ONE     EQU 1',
  'START:  LDW 1234H',
  '        LDR 2, START',
  'DATA:   DB 1,2,3,4,5,6,7,8,9,10,11,12',
  '        DW START, DATA, 7',
  '        DL 12345678H, -1',
  '        DS 3',
  'TEXT:   DB "Hi", 0',
  '        BNZ START',
  '        END START',
  '',
].join('\n');

// The listing's lines by line number: the location of the first row and every byte of the
// code field, its marks dropped; EQU and SET values are no bytes.
function listed(dir) {
  spawnSync(kelm, ['-Q', '-L', 'L.ASM'], { cwd: dir });
  const out = new Map();
  for (const l of fs.readFileSync(path.join(dir, 'L.LST'), 'latin1').split('\n')) {
    const m = /^([ \d]{5})([ 0-9A-F]{5}) (.{0,16})/.exec(l);
    if (!m || !m[1].trim() || m[3].includes('=')) continue;
    const bytes = m[3].replace(/'/g, ' ').trim().split(/\s+/).filter(Boolean).flatMap((w) => w.match(/../g));
    if (!bytes.length) continue;
    const n = +m[1];
    if (!out.has(n)) out.set(n, { address: parseInt(m[2], 16), bytes: [] });
    out.get(n).bytes.push(...bytes);
  }
  return out;
}

const hints = (s, file, lines = 100) => s.req('textDocument/inlayHint', {
  textDocument: { uri: s.at(file, 0, 0).textDocument.uri },
  range: { start: { line: 0, character: 0 }, end: { line: lines, character: 0 } },
});

test('inlay hints equal the listing\'s address and code fields', async () => {
  const dir = workspace({ 'L.ASM': src });
  const want = listed(workspace({ 'L.ASM': src }));
  const s = await start(dir, { options: { inlayHints: { width: 200 } } });
  await s.open('L.ASM', src);
  await s.diagnostics('L.ASM');
  const got = new Map();
  for (const h of await hints(s, 'L.ASM')) {
    const [a, ...bytes] = h.label.split(' ');
    assert.equal(h.position.character, src.split('\n')[h.position.line].length);
    got.set(h.position.line + 1, { address: parseInt(a, 16), bytes });
  }
  assert.deepEqual([...got.entries()], [...want.entries()]);
  await s.stop();
});

test('inlay hints: cut to the width, a macro call shows its expansion, the body none, off when asked', async () => {
  const dir = workspace();
  const s = await start(dir);
  await s.open('HELLO.ASM');
  await s.open('CONSOLE.INC');
  await s.diagnostics('HELLO.ASM');
  const h = await hints(s, 'HELLO.ASM');
  const call = h.find((x) => x.position.line === 5);
  assert.equal(call.label, '0000: 19 01 27 00 19 02 0E 00 1B 01 61 …');
  assert.ok(call.label.length <= 40);
  assert.deepEqual(h.find((x) => x.position.line === 7).label, '0026: 01');
  assert.deepEqual(await hints(s, 'CONSOLE.INC'), []);
  await s.conn.sendNotification('workspace/didChangeConfiguration', { settings: { kelm: { inlayHints: false } } });
  assert.deepEqual(await hints(s, 'HELLO.ASM'), []);
  await s.stop();
});
