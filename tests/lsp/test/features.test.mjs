// Hover, navigation, completion, signature help, semantic tokens, folding and rename over
// the examples.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { workspace, start, find, uri } from '../client.mjs';

let s, hello, demo, consoleinc;
before(async () => {
  const dir = workspace({
    'K.ASM': 'DEBUG   EQU 0\n        IF DEBUG\n        NOP\n        ELSE\n        HALT\n        ENDIF\n        IFDEF NOSUCH\n        LDW 1\n        ENDIF\n        END\n',
    'C.ASM': '        IF 1\n        NOP\n        ENDIF\nM2      MACRO\n        DB ?1, ?3\n        ENDM\n        M2 1,2,3\n        END\n',
  });
  s = await start(dir);
  hello = (await s.open('HELLO.ASM')).text;
  demo = (await s.open('DEMO.ASM')).text;
  consoleinc = fs.readFileSync(path.join(dir, 'CONSOLE.INC'), 'latin1');
  await s.open('C.ASM');
  await s.open('K.ASM');
  await s.diagnostics('DEMO.ASM');
});
after(async () => assert.equal(await s.stop(), 0));

const hover = async (file, text, word, n = 0, d = 0) => {
  const p = find(text, word, n);
  const h = await s.req('textDocument/hover', s.at(file, p.line, p.character + d));
  return h && h.contents.value;
};

test('hover: a mnemonic shows its profile entry', async () => {
  const h = await hover('DEMO.ASM', demo, 'STA TOTAL');
  assert.match(h, /\*\*STA\*\*: opcode 16H, 3 bytes; operands: word/);
  assert.match(h, /word at address = A/);  // the profile line's comment
  assert.match(await hover('DEMO.ASM', demo, 'BC SMALL'), /relative to the location counter/);
});

test('hover: directives, conditionals, numbers, macros, symbols', async () => {
  assert.match(await hover('DEMO.ASM', demo, 'DB 12'), /^DB list: a byte for each element/);
  assert.match(await hover('C.ASM', fs.readFileSync(path.join(s.dir, 'C.ASM'), 'latin1'), 'IF 1'), /^IF expression/);
  assert.equal(await hover('DEMO.ASM', demo, '101B'), '`101B` = 5 = 5H = 101B');
  assert.equal(await hover('DEMO.ASM', demo, '40Q'), '`40Q` = 32 = 20H = 100000B');
  assert.equal(await hover('DEMO.ASM', demo, "'A'"), "`'A'` = 65 = 41H = 1000001B");
  assert.match(await hover('DEMO.ASM', demo, 'SUM READINGS'), /macro \*\*SUM\*\*, defined at DEMO.INC:6; its body uses 2 arguments/);
  assert.equal(await hover('DEMO.ASM', demo, 'MASK', 1), '**MASK**: 0FFFH = 4095; EQU, absolute; defined at DEMO.ASM:7');
  assert.equal(await hover('HELLO.ASM', hello, 'TEXTEND', 0, 2), '**TEXTEND**: 35H = 53; label, relocatable; defined at HELLO.ASM:11');
  // a comment's words are no symbols
  assert.equal(await hover('HELLO.ASM', hello, 'a difference of labels', 0, 3), null);
  assert.equal(await hover('DEMO.ASM', demo, '0FFFH: expressions', 0, 1), null);
});

test('definition: labels, EQU names, macros in include files, the file of an INCLUDE', async () => {
  let p = find(demo, 'BC SMALL');
  let d = await s.req('textDocument/definition', s.at('DEMO.ASM', p.line, p.character + 4));
  assert.equal(d.uri, uri(path.join(s.dir, 'DEMO.ASM')));
  assert.deepEqual(d.range.start, find(demo, 'SMALL:'));
  p = find(hello, 'PRINT TEXT');
  d = await s.req('textDocument/definition', s.at('HELLO.ASM', p.line, p.character + 1));
  assert.equal(d.uri, uri(path.join(s.dir, 'CONSOLE.INC')));
  assert.deepEqual(d.range.start, find(consoleinc, 'PRINT   MACRO'));
  p = find(hello, 'CONSOLE.INC');
  d = await s.req('textDocument/definition', s.at('HELLO.ASM', p.line, p.character + 2));
  assert.equal(d.uri, uri(path.join(s.dir, 'CONSOLE.INC')));
});

test('references and document highlights', async () => {
  const p = find(hello, 'TEXT,');
  const refs = await s.req('textDocument/references', { ...s.at('HELLO.ASM', p.line, p.character), context: { includeDeclaration: true } });
  const lines = refs.map((r) => r.range.start.line).sort((a, b) => a - b);
  assert.deepEqual(lines, [3, 5, 9, 12]);
  const hl = await s.req('textDocument/documentHighlight', s.at('HELLO.ASM', p.line, p.character));
  assert.deepEqual(hl.filter((h) => h.kind === 3).map((h) => h.range.start), [find(hello, 'TEXT:')]);
  assert.equal(hl.filter((h) => h.kind === 2).length, 3);
  // a macro's uses across the program's files
  const m = find(hello, 'PRINT TEXT');
  const mr = await s.req('textDocument/references', { ...s.at('HELLO.ASM', m.line, m.character), context: { includeDeclaration: true } });
  assert.deepEqual(mr.map((r) => path.basename(r.uri)).sort(), ['CONSOLE.INC', 'HELLO.ASM', 'HELLO.ASM']);
});

test('document symbols, workspace symbols and folding ranges', async () => {
  const syms = await s.req('textDocument/documentSymbol', { textDocument: { uri: uri(path.join(s.dir, 'HELLO.ASM')) } });
  assert.deepEqual(syms.map((x) => `${x.name}:${x.detail}`),
    ['LENGTH:EQU', 'START:entry point', 'TEXT:label', 'TEXTEND:label', 'BUILT:label', 'TABLE:label']);
  const ws = await s.req('workspace/symbol', { query: 'sum' });
  assert.ok(ws.some((x) => x.name === 'SUM' && x.location.uri.endsWith('/DEMO.INC')));
  const folds = await s.req('textDocument/foldingRange', { textDocument: { uri: uri(path.join(s.dir, 'C.ASM')) } });
  assert.deepEqual(folds.map((f) => [f.startLine, f.endLine]).sort(), [[0, 2], [3, 5]]);
});

test('completion: mnemonics with their opcode and length, directives, symbols, file names', async () => {
  const c = await s.req('textDocument/completion', s.at('HELLO.ASM', 2, 8));
  const ldw = c.items.find((i) => i.label === 'LDW');
  assert.equal(ldw.detail, 'opcode 11H, 3 bytes');
  assert.ok(c.items.some((i) => i.label === 'BINCLUDE'));
  assert.ok(c.items.some((i) => i.label === 'IFDEF'));
  assert.ok(c.items.some((i) => i.label === 'PRINT'));
  const p = find(hello, 'TEXTEND-TEXT');
  const o = await s.req('textDocument/completion', s.at('HELLO.ASM', p.line, p.character));
  assert.ok(o.items.some((i) => i.label === 'BUILT'));
  assert.ok(!o.items.some((i) => i.label === 'LDW'));
  const inc = find(hello, 'CONSOLE.INC');
  const f = await s.req('textDocument/completion', s.at('HELLO.ASM', inc.line, inc.character));
  assert.deepEqual(f.items.map((i) => i.label).sort(), ['C.ASM', 'CONSOLE.INC', 'DEMO.ASM', 'DEMO.INC', 'HELLO.ASM', 'K.ASM']);
});

test('signature help: an instruction\'s operand kinds, a macro\'s arguments', async () => {
  const p = find(demo, 'STI TOTAL, 0');
  let h = await s.req('textDocument/signatureHelp', s.at('DEMO.ASM', p.line, p.character + 11));
  assert.equal(h.signatures[0].label, 'STI word, word');
  assert.equal(h.activeParameter, 1);
  const m = find(demo, 'SUM READINGS');
  h = await s.req('textDocument/signatureHelp', s.at('DEMO.ASM', m.line, m.character + 5));
  assert.equal(h.signatures[0].label, 'SUM ?1, ?2');
  assert.equal(h.activeParameter, 0);
});

test('semantic tokens: a word is a mnemonic only when the profile has it', async () => {
  const t = await s.req('textDocument/semanticTokens/full', { textDocument: { uri: uri(path.join(s.dir, 'HELLO.ASM')) } });
  const legend = s.init.capabilities.semanticTokensProvider.legend;
  const lines = hello.split('\n');
  const toks = [];
  let line = 0, ch = 0;
  for (let i = 0; i < t.data.length; i += 5) {
    line += t.data[i];
    ch = t.data[i] ? t.data[i + 1] : ch + t.data[i + 1];
    toks.push([lines[line].substr(ch, t.data[i + 2]), legend.tokenTypes[t.data[i + 3]], t.data[i + 4]]);
  }
  const of = (w) => toks.find((x) => x[0] === w);
  assert.deepEqual(of('HALT'), ['HALT', 'keyword', 0]);
  assert.deepEqual(of('PRINT'), ['PRINT', 'macro', 0]);
  assert.deepEqual(of('INCLUDE'), ['INCLUDE', 'keyword', 4]);
  assert.equal(of('START')[1], 'function');
  assert.equal(of('0DH')[1], 'number');
  assert.equal(of("'Hello, world'")[1], 'string');
  assert.equal(toks[0][1], 'comment');
});

test('rename: across the program\'s files, refused for a bad or clashing name', async () => {
  const p = find(hello, 'PRINT TEXT');
  const at = s.at('HELLO.ASM', p.line, p.character);
  const prep = await s.req('textDocument/prepareRename', at);
  assert.equal(prep.placeholder, 'PRINT');
  const e = await s.req('textDocument/rename', { ...at, newName: 'SHOW' });
  assert.equal(e.changes[uri(path.join(s.dir, 'HELLO.ASM'))].length, 2);
  assert.equal(e.changes[uri(path.join(s.dir, 'CONSOLE.INC'))].length, 1);
  const t = find(hello, 'TEXTEND:');
  const tat = s.at('HELLO.ASM', t.line, t.character);
  await assert.rejects(s.req('textDocument/rename', { ...tat, newName: '1BAD' }), /not a valid name/);
  await assert.rejects(s.req('textDocument/rename', { ...tat, newName: 'BUILT' }), /already defined at HELLO.ASM:12/);
  await assert.rejects(s.req('textDocument/rename', { ...tat, newName: 'LDW' }), /mnemonic or a directive/);
});

test('semantic tokens: the branches the run skips are shown as comments', async () => {
  const text = fs.readFileSync(path.join(s.dir, 'K.ASM'), 'latin1');
  await s.diagnostics('K.ASM');
  const t = await s.req('textDocument/semanticTokens/full', { textDocument: { uri: uri(path.join(s.dir, 'K.ASM')) } });
  const legend = s.init.capabilities.semanticTokensProvider.legend;
  const lines = text.split('\n');
  const byline = new Map();
  let line = 0, ch = 0;
  for (let i = 0; i < t.data.length; i += 5) {
    line += t.data[i];
    ch = t.data[i] ? t.data[i + 1] : ch + t.data[i + 1];
    if (!byline.has(line)) byline.set(line, []);
    byline.get(line).push([lines[line].substr(ch, t.data[i + 2]), legend.tokenTypes[t.data[i + 3]]]);
  }
  assert.deepEqual(byline.get(2), [['        NOP', 'comment']]);
  assert.deepEqual(byline.get(4), [['HALT', 'keyword']]);
  assert.deepEqual(byline.get(7), [['        LDW 1', 'comment']]);
  assert.deepEqual(byline.get(1), [['IF', 'keyword'], ['DEBUG', 'variable']]);
});
