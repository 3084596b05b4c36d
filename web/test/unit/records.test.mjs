// The page's JavaScript that stands between the package's records and what it shows: no
// browser, no module, records as the package gives them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { diagnostics, symbols, memorymap } from '../../src/records.js';
import { picture, sourcelines } from '../../src/outputs.js';

test('a report is listed with the notes that follow it: its expansion, the missing profile', () => {
  const expansion = { name: 'PRINT', line: 2, text: '        LDA MISSING' };
  const list = diagnostics([
    { severity: 'error', file: 'HELLO.ASM', line: 3, column: 9, name: 'Undefined Symbol', code: 8, text: 'Undefined Symbol' },
    { severity: 'error', file: 'HELLO.ASM', line: 4, column: 9, name: 'Bad Expression', code: 2, text: 'Bad Expression', macro: expansion },
    { severity: 'note', file: 'HELLO.ASM', line: 4, column: 0, name: '', code: 0, text: 'in expansion of macro PRINT, body line 2:         LDA MISSING', macro: expansion },
    { severity: 'error', file: 'HELLO.ASM', line: 5, column: 2, name: 'Bad Operation', code: 4, text: 'Bad Operation' },
    { severity: 'note', file: 'HELLO.ASM', line: 5, column: 2, name: '', code: 0, text: 'no instruction profile was found' },
    { severity: 'warning', file: 'HELLO.ASM', line: 6, column: 1, name: 'label', code: 2, text: 'X is no label [-W label]' },
    { severity: 'fatal', file: 'HELLO.ASM', line: 7, column: 0, name: '', code: 7, text: 'Missing END in source file' },
    { severity: 'error', file: '', line: 0, column: 0, name: 'Write Error in Object File', code: 0, text: 'Write Error in Object File' },
  ]);
  assert.deepEqual(list.map((d) => [d.file, d.line, d.col, d.kind, d.cls, d.notes.length]), [
    ['HELLO.ASM', 3, 9, 'error', undefined, 0], ['HELLO.ASM', 4, 9, 'error', undefined, 1], ['HELLO.ASM', 5, 2, 'error', undefined, 1],
    ['HELLO.ASM', 6, 1, 'warning', 'label', 0], ['HELLO.ASM', 7, 1, 'fatal', undefined, 0], [null, 0, 0, 'error', undefined, 0],
  ]);
  assert.deepEqual(list[1].notes, [{ file: 'HELLO.ASM', line: 4, col: 0, text: 'in expansion of macro PRINT, body line 2:         LDA MISSING', macro: 'PRINT', bodyline: 2, body: '        LDA MISSING' }]);
  assert.deepEqual(list[2].notes, [{ file: 'HELLO.ASM', line: 5, col: 2, text: 'no instruction profile was found' }]);
});

test('a symbol\'s row: its value as 32 unsigned bits, its kind as the table names it', () => {
  const rows = symbols([
    { name: 'START', value: 0, kind: 'label', relocatable: true, file: 'A.ASM', line: 1 },
    { name: 'N', value: -1, kind: 'equ', relocatable: false, file: 'A.ASM', line: 2 },
    { name: 'S', value: 5, kind: 'set', relocatable: false, file: 'A.ASM', line: 3 },
    { name: 'E', value: 0, kind: 'external', relocatable: false, file: '', line: 0 },
    { name: 'P', value: 16, kind: 'entry', relocatable: true, file: 'A.ASM', line: 4 },
  ]);
  assert.deepEqual(rows.map((r) => [r.name, r.value, r.kind]), [
    ['START', 0, 'relocatable, label'], ['N', 0xffffffff, 'EQU'], ['S', 5, 'SET'], ['E', 0, 'external'], ['P', 16, 'relocatable, entry'],
  ]);
});

test('the picture\'s map: each range\'s source line and its text, a file known by its base name in any case', () => {
  const texts = new Map([['HELLO.ASM', 'START:  LDB 1\r\n\tDS 4\n  PRINT X\n'], ['CONSOLE.INC', 'PRINT MACRO A\n  LDA A\n']]);
  const ranges = [
    { address: 0, length: 2, kind: 'code', file: 'HELLO.ASM', line: 1, column: 9 },
    { address: 2, length: 4, kind: 'space', file: 'dir/hello.asm', line: 2, column: 2 },
    { address: 6, length: 3, kind: 'code', file: 'HELLO.ASM', line: 3, column: 3, call: { file: 'HELLO.ASM', line: 3, macro: 'PRINT', body: 1 } },
    { address: 9, length: 1, kind: 'data', file: 'GONE.INC', line: 7, column: 1 },
  ];
  const map = { file: 'HELLO.BIN', kinds: new Uint8Array([1, 1, 3, 3, 3, 3, 1, 1, 1, 2]), where: new Int32Array([0, 0, 1, 1, 1, 1, 2, 2, 2, 3]) };
  const m = memorymap(map, ranges, texts);
  assert.equal(m.kinds, map.kinds);
  assert.equal(m.where, map.where);
  assert.deepEqual(m.texts, ['START:  LDB 1', 'DS 4', 'PRINT X', '']);
  assert.deepEqual(m.places, [{ file: 'HELLO.ASM', line: 1 }, { file: 'dir/hello.asm', line: 2 }, { file: 'HELLO.ASM', line: 3 }, { file: 'GONE.INC', line: 7 }]);
});

test('the picture counts each kind and paints a small image in cells, space hatched', () => {
  const kinds = new Uint8Array([1, 1, 2, 3, 0]);
  const p = picture(kinds);
  assert.deepEqual(p.count, [1, 2, 1, 1]);
  assert.deepEqual(p.grid, { per: 32, cell: 14, step: 1, label: 60 });
  assert.equal(p.width, 32 * 14);
  assert.equal(p.height, 14);
  const at = (x, y) => p.pixels[y * p.width + x];
  const rgba = (r, g, b) => ((255 << 24) | (b << 16) | (g << 8) | r) >>> 0;
  assert.equal(at(0, 0), rgba(0x21, 0x88, 0xff), 'code');
  assert.equal(at(2 * 14, 0), rgba(0xf9, 0xa8, 0x25), 'data');
  assert.equal(at(4 * 14, 0), rgba(0xe1, 0xe4, 0xe8), 'nothing');
  // the hatching: white and grey in turn along a row of the cell
  assert.deepEqual([at(3 * 14, 0), at(3 * 14 + 2, 0)], [rgba(0xa0, 0xa0, 0xa0), rgba(0xff, 0xff, 0xff)]);
  // the cell's last row and column are the grid's gap
  assert.equal(at(13, 0), 0);
});

test('a large image is a pixel a byte, and past what a canvas holds a pixel for several, of the kind most of them are', () => {
  const big = new Uint8Array(2 * 256 * 4096 + 10).fill(2);
  big.fill(1, 0, 3);  // two of the first pixel's three bytes are code
  const p = picture(big);
  assert.equal(p.grid.step, 3);
  assert.equal(p.grid.per, 256);
  assert.equal(p.pixels[0], ((255 << 24) | (0xff << 16) | (0x88 << 8) | 0x21) >>> 0);
  assert.equal(p.pixels[1], ((255 << 24) | (0x25 << 16) | (0xa8 << 8) | 0xf9) >>> 0);
  const mid = picture(new Uint8Array(40000).fill(1));
  assert.deepEqual([mid.grid.per, mid.grid.step, mid.width, mid.height], [256, 1, 256, Math.ceil(40000 / 256)]);
});

test('each line of a listing leads to the source line that made it, through INCLUDE and a macro\'s expansion', async () => {
  const { spawnSync } = await import('node:child_process');
  const fs = await import('node:fs');
  const os = await import('node:os');
  const path = await import('node:path');
  const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../..');
  const kelm = path.resolve(process.env.KELM || path.join(root, 'build/kelm'));
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelm-unit-'));
  const texts = new Map();
  for (const n of ['HELLO.ASM', 'CONSOLE.INC', 'INTER.PRO']) {
    fs.copyFileSync(path.join(root, 'examples', n), path.join(dir, n));
    texts.set(n, fs.readFileSync(path.join(dir, n), 'latin1'));
  }
  const r = spawnSync(kelm, ['-L', 'HELLO.ASM'], { cwd: dir, env: { ...process.env, SOURCE_DATE_EPOCH: '1' } });
  assert.equal(r.status, 0);
  const listing = fs.readFileSync(path.join(dir, 'HELLO.LST'), 'latin1');
  fs.rmSync(dir, { recursive: true });
  const lines = listing.split(/\r?\n/);
  const origins = sourcelines(listing, texts, 'HELLO.ASM');
  assert.equal(origins.length, lines.length);
  const squeeze = (t) => t.replace(/\s+/g, ' ').trim();
  const src = (o) => squeeze(texts.get(o.file.toUpperCase()).split(/\r?\n/)[o.line - 1]);
  let own = 0, include = 0, expansion = 0;
  for (let i = 0; i < lines.length; i++) {
    const m = /^[ \d]{4}\d[ 0-9A-F]{4}[0-9A-F] .{16}(.*)$/.exec(lines[i].replace(/^\f/, ''));
    if (!m || !m[1].trim()) continue;
    assert.ok(origins[i], `listing line ${i + 1} leads nowhere: ${lines[i]}`);
    // a line of its own file, or of a macro's expansion, which stands for its call
    if (src(origins[i]) === squeeze(m[1])) {
      own++;
      if (origins[i].file.toUpperCase() === 'CONSOLE.INC') include++;
    } else {
      assert.match(src(origins[i]), /^\S*:?\s*PRINT\b/i, `listing line ${i + 1}`);
      expansion++;
    }
  }
  assert.ok(own > 5 && include > 0 && expansion > 0, `${own} ${include} ${expansion}`);
});
