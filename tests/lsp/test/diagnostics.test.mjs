// The published diagnostics against kelm -E's own lines, over the editor's unsaved text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { workspace, listing, kelmReports, start, uri } from '../client.mjs';

// The server's diagnostics of every file, as kelm -E would write them.
function asReports(s, files) {
  const out = [];
  for (const f of files) {
    for (const d of s.diags.get(uri(path.join(s.dir, f))) || []) {
      const r = { file: f, line: d.range.start.line + 1, column: d.range.start.character + 1,
        severity: d.severity === 1 ? 'error' : 'warning', text: d.message };
      if (d.relatedInformation) r.note = d.relatedInformation[0].message;
      assert.equal(d.source, 'kelm');
      assert.equal(d.code, d.severity === 1 ? d.message : d.code);
      out.push(r);
    }
  }
  const key = (r) => `${r.file}:${String(r.line).padStart(6)}:${String(r.column).padStart(4)}:${r.text}`;
  return out.sort((a, b) => (key(a) < key(b) ? -1 : 1));
}

const sorted = (rs) => {
  const key = (r) => `${r.file}:${String(r.line).padStart(6)}:${String(r.column).padStart(4)}:${r.text}`;
  return rs.sort((a, b) => (key(a) < key(b) ? -1 : 1));
};

const cases = [
  {
    name: 'errors in the source, in an include file and in a macro expansion',
    main: 'HELLO.ASM',
    edit: { 'HELLO.ASM': (t) => t.replace('        HALT', '        HALTX\n        DW UNDEF+') ,
      'CONSOLE.INC': (t) => t.replace('PORT    EQU 1', 'PORT    EQU 1+\nPORT    EQU 2').replace('OUT PORT', 'OUT PORT, NOSUCH') },
    files: ['HELLO.ASM', 'CONSOLE.INC'],
  },
  {
    name: 'a phase error',
    main: 'P.ASM',
    edit: { 'P.ASM': () => '        M1\nM1      MACRO\n        NOP\n        ENDM\nL:      NOP\n        END\n' },
    files: ['P.ASM'],
  },
  {
    name: 'a missing END is one fatal diagnostic',
    main: 'F.ASM',
    edit: { 'F.ASM': () => '        NOP\n        NOP\n' },
    files: ['F.ASM'],
  },
];

for (const c of cases) {
  test(`diagnostics equal kelm -E: ${c.name}`, async () => {
    // the disk holds the edited text for kelm; the server gets it as unsaved text over the
    // original, so what it reports comes from the editor's text
    const disk = workspace();
    const mine = workspace();
    const texts = {};
    for (const [f, edit] of Object.entries(c.edit)) {
      const orig = fs.existsSync(path.join(disk, f)) ? fs.readFileSync(path.join(disk, f), 'latin1') : '';
      texts[f] = edit(orig);
      fs.writeFileSync(path.join(disk, f), texts[f], 'latin1');
    }
    const want = sorted(kelmReports(disk, [c.main]));
    assert.ok(want.length > 0);
    const before = listing(mine);
    const s = await start(mine);
    for (const f of c.files) await s.open(f, texts[f]);
    await s.diagnostics(c.main, (d) => d.length > 0);
    for (const f of c.files) await s.diagnostics(f);
    await s.settle();
    assert.deepEqual(asReports(s, c.files).map((r) => ({ ...r, column: r.column })),
      want.map((r) => ({ ...r, column: r.severity === 'fatal' ? 1 : r.column,
        severity: r.severity === 'fatal' ? 'error' : r.severity })));
    assert.equal(await s.stop(), 0);
    // nothing was written beside the user's files
    assert.deepEqual(listing(mine), before);
  });
}

test('a change publishes the new diagnostics, and a fixed file none', async () => {
  const dir = workspace();
  const s = await start(dir);
  const { text } = await s.open('HELLO.ASM');
  assert.deepEqual(await s.diagnostics('HELLO.ASM'), []);
  await s.change('HELLO.ASM', text.replace('HALT', 'HALTY'));
  const d = await s.diagnostics('HELLO.ASM', (x) => x.length === 1);
  assert.equal(d[0].code, 'Bad Operation');
  assert.equal(d[0].range.start.line, 7);
  await s.change('HELLO.ASM', text, 3);
  assert.deepEqual(await s.diagnostics('HELLO.ASM', (x) => x.length === 0), []);
  assert.equal(await s.stop(), 0);
});

test('positions: UTF-8 when the client takes it, else UTF-16 units', async () => {
  const src = 'Xé: DW 1\n        END\n';
  for (const [caps, enc, col] of [[{ general: { positionEncodings: ['utf-8', 'utf-16'] } }, 'utf-8', 5],
    [{}, 'utf-16', 4]]) {
    const dir = workspace({ 'U.ASM': src });
    const s = await start(dir, { capabilities: caps });
    assert.equal(s.init.capabilities.positionEncoding, enc);
    await s.open('U.ASM', src);
    const d = await s.diagnostics('U.ASM', (x) => x.length > 0);
    assert.equal(d[0].message, 'Bad Label');
    // kelm's column is the byte after "Xé: DW " (the é is two bytes)
    assert.equal(d[0].range.start.character, col + 3);
    await s.stop();
  }
});

test('a file changed on disk runs the program again, after the watch is registered', async () => {
  const dir = workspace();
  const s = await start(dir, { capabilities: { workspace: { didChangeWatchedFiles: { dynamicRegistration: true } } } });
  await s.open('HELLO.ASM');
  assert.deepEqual(await s.diagnostics('HELLO.ASM'), []);
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(s.registrations[0].method, 'workspace/didChangeWatchedFiles');
  const inc = path.join(dir, 'CONSOLE.INC');
  fs.writeFileSync(inc, fs.readFileSync(inc, 'latin1').replace('OUT PORT', 'OUTX PORT'), 'latin1');
  await s.conn.sendNotification('workspace/didChangeWatchedFiles', { changes: [{ uri: uri(inc), type: 2 }] });
  // the body's error is reported at the macro's calls
  const d = await s.diagnostics('HELLO.ASM', (x) => x.length > 0);
  assert.equal(d[0].code, 'Bad Operation');
  await s.stop();
});

test('settings: defines, include paths, a profile that cannot be read', async () => {
  const src = '        IFDEF DEBUG\n        NOPE\n        ENDIF\n        INCLUDE X.INC\n        END\n';
  const dir = workspace({ 'S.ASM': src, 'sub/X.INC': '        NOP\n        END\n' });
  const s = await start(dir, { options: { includePaths: ['sub'] } });
  await s.open('S.ASM', src);
  assert.deepEqual(await s.diagnostics('S.ASM'), []);
  await s.conn.sendNotification('workspace/didChangeConfiguration',
    { settings: { kelm: { includePaths: ['sub'], defines: ['DEBUG'] } } });
  let d = await s.diagnostics('S.ASM', (x) => x.length > 0);
  assert.equal(d[0].code, 'Bad Operation');
  assert.equal(d[0].range.start.line, 1);
  await s.conn.sendNotification('workspace/didChangeConfiguration',
    { settings: { kelm: { profile: 'NONE.PRO' } } });
  d = await s.diagnostics('S.ASM', (x) => x.length === 1 && x[0].message.includes('NONE.PRO'));
  assert.equal(d[0].range.start.line, 0);
  await s.stop();
});

test('an include file is assembled through the open source that includes it', async () => {
  const dir = workspace();
  const s = await start(dir);
  await s.open('HELLO.ASM');
  const inc = fs.readFileSync(path.join(dir, 'CONSOLE.INC'), 'latin1');
  await s.open('CONSOLE.INC', inc.replace('INC 1', 'INCX 1'));
  // the error is in the macro's body: reported at the call in HELLO.ASM, with the body
  // line as related information in the include file
  const d = await s.diagnostics('HELLO.ASM', (x) => x.length > 0);
  assert.ok(d[0].relatedInformation[0].location.uri.endsWith('/CONSOLE.INC'));
  assert.match(d[0].relatedInformation[0].message, /in expansion of macro PRINT, body line 5/);
  assert.equal(d[0].relatedInformation[0].location.range.start.line, 9);
  await s.stop();
});

test('the profile: the check\'s findings and hover on an entry', async () => {
  const dir = workspace();
  const s = await start(dir);
  const pro = fs.readFileSync(path.join(dir, 'INTER.PRO'), 'latin1');
  const { text } = await s.open('INTER.PRO', pro.replace('NOP     00 01 00 ;', 'NOP     00 02 00 ;'));
  const d = await s.diagnostics('INTER.PRO', (x) => x.length > 0);
  const line = text.split('\n').findIndex((l) => l.startsWith('NOP'));
  assert.equal(d[0].range.start.line, line);
  const h = await s.req('textDocument/hover', s.at('INTER.PRO', line + 1, 1));
  assert.match(h.contents.value, /HALT.*opcode 01H.*length 1/);
  await s.stop();
});
