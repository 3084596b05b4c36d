// The package from Node, as a user installs it: every product held byte for byte against the
// native programs (KELM, KELMDUMP, KELMVM) on the shipped examples (KELM_EXAMPLES).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load } from 'kelm';
import fs from 'node:fs';
import path from 'node:path';
import { native, kelm, kelmdump, kelmvm, hello, epoch, examples } from './common.mjs';

const k = await load();

function samefiles(actual, expected) {
  assert.deepEqual(Object.keys(actual).sort(), Object.keys(expected).sort());
  for (const [name, bytes] of Object.entries(expected)) assert.ok(Buffer.from(actual[name]).equals(bytes), `${name} differs from the native file`);
}

test('an assembly makes the files, the console text and the status of the native kelm', () => {
  for (const args of [['-L', 'HELLO.ASM'], ['-E', '-Q', 'HELLO.ASM'], ['-B', 'HELLO.ASM']]) {
    const r = k.assemble({ args, files: hello, epoch });
    const n = native(kelm, hello, args);
    assert.equal(r.status, n.status, args.join(' '));
    assert.equal(r.stdout, n.stdout.toString());
    assert.equal(r.stderr, n.stderr);
    samefiles(r.files, n.files);
  }
});

test('a source with errors: status 1, the reports of the native kelm', () => {
  const files = { ...hello, 'HELLO.ASM': 'START:  LDR 1, NOWHERE\n        LDB 1+\n        END START\n' };
  const r = k.assemble({ args: ['-E', 'HELLO.ASM'], files: Object.entries(files).map(([name, data]) => ({ name, data })), epoch });
  const n = native(kelm, files, ['-E', 'HELLO.ASM']);
  assert.equal(r.status, 1);
  assert.equal(r.stdout + r.stderr, n.stdout.toString() + n.stderr);
  samefiles(r.files, n.files);
});

// A record as -E writes it on a line of its own.
const eline = (d) => (d.file ? `${d.file}:${d.line}:${d.column ? `${d.column}:` : ''} ` : 'kelm: ') + `${d.severity}: ${d.text}`;

test('the reports come as records, one for each line -E writes, notes after what they explain', () => {
  const faulty = ['        INCLUDE CONSOLE.INC', 'START:  LDR 1, NOWHERE', '        PRINT MISSING, 3', '        LDB 1+', 'X       DB 300', '        END START', ''].join('\n');
  const cases = [
    [{ ...hello, 'HELLO.ASM': faulty }, ['-E', '-W', 'all', 'HELLO.ASM']],
    [{ 'HELLO.ASM': ' FOO\n END\n' }, ['-E', 'HELLO.ASM']],
    [{ ...hello, 'HELLO.ASM': ' DB 1\n' }, ['-E', 'HELLO.ASM']],
    [{ ...hello }, ['-E', '-W', 'nonesuch', 'HELLO.ASM']],
  ];
  for (const [files, args] of cases) {
    const r = k.assemble({ args, files, epoch });
    const n = native(kelm, files, args);
    assert.equal(r.stderr, n.stderr);
    const written = n.stderr.split('\n').filter((l) => /^(\S+?:\d+:(\d+:)?|kelm:) (error|warning|fatal|note): /.test(l));
    assert.deepEqual(r.diagnostics.map(eline), written, args.join(' '));
    for (const d of r.diagnostics.filter((x) => x.macro)) assert.match(r.stderr, new RegExp(`in expansion of macro ${d.macro.name}, body line ${d.macro.line}: `));
  }
  const r = k.assemble({ args: ['-E', 'HELLO.ASM'], files: { ...hello, 'HELLO.ASM': faulty }, epoch });
  assert.deepEqual(r.diagnostics.map((d) => [d.severity, d.line, d.name, d.macro ? d.macro.name : null]), [
    ['error', 2, 'Undefined Symbol', null], ['error', 3, 'Undefined Symbol', 'PRINT'], ['note', 3, '', 'PRINT'], ['error', 4, 'Bad Expression', null],
  ]);
});

test('with detail, the ranges and symbols are those of kelm -G\'s map, and the byte map follows the ranges', () => {
  const demo = Object.fromEntries(['DEMO.ASM', 'CONSOLE.INC', 'DEMO.INC', 'LOGO.DAT', 'INTER.PRO'].map((n) => [n, fs.readFileSync(path.join(examples, n))]));
  const r = k.assemble({ args: ['DEMO.ASM'], files: demo, epoch, detail: true });
  const n = native(kelm, demo, ['-G', 'DEMO.MAP', 'DEMO.ASM']);
  assert.equal(r.status, 0);
  const map = JSON.parse(n.files['DEMO.MAP']);
  const hex = (b) => Buffer.from(b).toString('hex').toUpperCase();
  assert.deepEqual(r.ranges.map((g) => {
    const m = { address: g.address, length: g.length, kind: g.kind, file: g.file, line: g.line, column: g.column };
    if (g.kind !== 'space') m.bytes = hex(g.bytes);
    if (g.call) m.expansion = { file: g.call.file, line: g.call.line, macro: g.call.macro, bodyline: g.call.body };
    return m;
  }), map.ranges);
  assert.deepEqual(r.symbols.map((s) => {
    const m = { name: s.name, value: s.value, kind: s.kind, relocatable: s.relocatable };
    if (s.file) Object.assign(m, { file: s.file, line: s.line });
    return m;
  }), map.symbols);
  assert.ok(new Set(r.ranges.map((g) => g.kind)).size === 3, 'DEMO emits code, data and space');
  // each byte is of the kind of the last range over it, and names that range
  const image = r.files['DEMO.BIN'];
  assert.equal(r.map.file, 'DEMO.BIN');
  assert.equal(r.map.kinds.length, image.length);
  const kinds = new Uint8Array(image.length), where = new Int32Array(image.length).fill(-1);
  r.ranges.forEach((g, i) => {
    for (let a = g.address; a < Math.min(g.address + g.length, image.length); a++) [kinds[a], where[a]] = [{ code: 1, data: 2, space: 3 }[g.kind], i];
  });
  assert.deepEqual(Array.from(r.map.kinds), Array.from(kinds));
  assert.deepEqual(Array.from(r.map.where), Array.from(where));
  for (const g of r.ranges) if (g.kind !== 'space') assert.equal(hex(image.subarray(g.address, g.address + g.length)), hex(g.bytes));
  // without detail, none of it
  const plain = k.assemble({ args: ['DEMO.ASM'], files: demo, epoch });
  assert.deepEqual([plain.ranges, plain.symbols, plain.map], [[], [], null]);
});

test('calls one after the other each start afresh: no file of one is seen by the next', () => {
  const first = k.assemble({ args: ['HELLO.ASM'], files: hello, epoch });
  assert.equal(first.status, 0);
  const r = k.assemble({ args: ['HELLO.ASM'], files: { 'HELLO.ASM': hello['HELLO.ASM'] }, epoch });
  assert.notEqual(r.status, 0, 'the profile and the include file of the first call were still there');
  assert.deepEqual(Object.keys(r.files).filter((f) => /\.BIN$/.test(f)), []);
});

test('many files in memory, made within one millisecond, are each their own', () => {
  const files = { ...hello };
  let main = '        INCLUDE CONSOLE.INC\n';
  for (let i = 0; i < 40; i++) {
    files[`PART${i}.INC`] = `        DB ${i}\n        END\n`;
    main += `        INCLUDE PART${i}.INC\n`;
  }
  files['HELLO.ASM'] = main + '        END\n';
  const r = k.assemble({ args: ['HELLO.ASM'], files, epoch });
  const n = native(kelm, files, ['HELLO.ASM']);
  assert.equal(r.stderr, n.stderr);
  assert.equal(r.status, 0);
  samefiles(r.files, n.files);
});

test('the files are text or bytes, as an object or a list; a name or contents of no kind is refused', () => {
  const text = Object.fromEntries(Object.entries(hello).map(([n, b]) => [n, b.toString('latin1')]));
  const a = k.assemble({ args: ['HELLO.ASM'], files: text, epoch });
  const b = k.assemble({ args: ['HELLO.ASM'], files: hello, epoch });
  assert.ok(Buffer.from(a.files['HELLO.BIN']).equals(Buffer.from(b.files['HELLO.BIN'])));
  assert.throws(() => k.assemble({ args: ['HELLO.ASM'], files: { 'HELLO.ASM': 12 } }), /neither text nor bytes/);
  assert.throws(() => k.assemble({ args: ['HELLO.ASM'], files: [{ name: '', data: '' }] }), /needs a name/);
  assert.throws(() => k.assemble({ args: ['A\nB'] }), /line feed/);
});

const image = () => k.assemble({ args: ['HELLO.ASM'], files: hello, epoch }).files['HELLO.BIN'];

test('the formats are kelmdump\'s, and each converts as the native kelmdump does', () => {
  const help = native(kelmdump, {}, ['--help']).stdout.toString();
  const named = /--format=FORMAT[^]*?\n(?=  -)/.exec(help)[0];
  assert.deepEqual(k.formats.map((f) => f.name).sort(), [...named.matchAll(/\b(ihex|srec|vmem|mif|coe|logisim|c)\b/g)].map((m) => m[1]).filter((v, i, a) => a.indexOf(v) === i).sort());
  const bin = image();
  for (const f of k.formats) {
    const file = `HELLO.${f.ext}`;
    const word = f.words ? ['-w', '16', '-e', 'big'] : [];
    const r = k.convert({ name: 'HELLO.BIN', data: bin, format: f.name, output: file, ...(f.words ? { width: 16, endian: 'big' } : {}) });
    const n = native(kelmdump, { 'HELLO.BIN': bin }, ['-f', f.name, ...word, '-o', file, 'HELLO.BIN']);
    assert.equal(r.status, n.status, f.name);
    assert.equal(r.file, file);
    assert.ok(Buffer.from(r.data).equals(n.files[file]), `${f.name} differs from the native conversion`);
    assert.equal(wordy(f.name), f.words, `${f.name}: words`);
  }
  assert.throws(() => k.convert({ name: 'HELLO.BIN', data: bin, format: 'bogus' }), /no format bogus/);
});

// kelmdump's own answer to whether -w applies to a format
function wordy(format) {
  return native(kelmdump, { 'X.BIN': Buffer.from([0]) }, ['-f', format, '-w', '16', 'X.BIN']).status === 0;
}

test('dump runs kelmdump in a folder of the given files, with its output as bytes', () => {
  const files = { 'HELLO.BIN': image(), 'INTER.PRO': hello['INTER.PRO'] };
  for (const args of [['-d', 'HELLO.BIN'], ['-D', 'HELLO.BIN'], ['--check-profile', 'INTER.PRO'], ['-D', 'NONE.BIN']]) {
    const r = k.dump({ args, files });
    const n = native(kelmdump, files, args);
    assert.equal(r.status, n.status, args.join(' '));
    assert.ok(Buffer.from(r.stdout).equals(n.stdout), `${args.join(' ')}: the output differs`);
    assert.equal(r.stderr, n.stderr);
  }
  assert.throws(() => k.dump({ args: ['-D', 'A'], files: { '../A': '' } }), /plain name/);
});

test('the machine runs an image as the native kelmvm does: output, status, message', () => {
  const bin = image();
  const cases = [
    [{ name: 'HELLO.BIN', data: bin }, ['HELLO.BIN']],
    [{ name: 'HELLO.BIN', data: bin, limit: 50 }, ['-n', '50', 'HELLO.BIN']],
    [{ name: 'HELLO.BIN', data: bin, trace: true }, ['-t', 'HELLO.BIN']],
    [{ name: 'BAD.OBJ', data: bin }, ['BAD.OBJ']],
    [{ name: 'BIG.BIN', data: new Uint8Array(0x10001) }, ['BIG.BIN']],
  ];
  for (const [options, args] of cases) {
    const r = k.run(options);
    const n = native(kelmvm, { [options.name]: options.data }, args);
    assert.equal(r.status, n.status, args.join(' '));
    assert.equal(r.out, n.stdout.toString(), `${args.join(' ')}: the output`);
    // the native trace and message share standard error
    assert.equal(r.trace + (r.msg ? `kelmvm: ${r.msg}\n` : ''), n.stderr, `${args.join(' ')}: the trace and message`);
  }
});

test('a run in slices goes on where it stood, stops with its output so far, and one run is open at a time', () => {
  const r = k.start({ name: 'HELLO.BIN', data: image(), limit: 0 });
  assert.equal(r.go(10), null);
  assert.throws(() => k.start({ name: 'HELLO.BIN', data: image() }), /under way/);
  const cut = r.stop();
  assert.equal(cut.cut, 'stop');
  assert.equal(cut.steps, 10);
  const whole = k.start({ name: 'HELLO.BIN', data: image() });
  let end;
  while (!(end = whole.go(7)));
  assert.equal(end.status, 0);
  assert.equal(end, whole.result);
  assert.equal(end.out, k.run({ name: 'HELLO.BIN', data: image() }).out);
});

test('the machine\'s statuses are those of kelmvm\'s help, each once', () => {
  const help = native(kelmvm, {}, ['--help']).stdout.toString();
  const listed = [...help.split('Exit status:\n')[1].matchAll(/^ {2}(\d) {2}/gm)].map((m) => Number(m[1]));
  assert.deepEqual(k.statuses.map((s) => s.status), listed);
  assert.equal(new Set(k.statuses.map((s) => s.name)).size, k.statuses.length);
  assert.equal(k.statuses.find((s) => s.name === 'limit').status, k.run({ name: 'HELLO.BIN', data: image(), limit: 3 }).status);
});

test('a file that passes load\'s filecap is a full disk to the program that writes it', async () => {
  const small = await load({ filecap: 30000 });
  const files = { ...hello, 'HELLO.ASM': ' DB 1\n'.repeat(2000) + ' END\n' };
  const r = small.assemble({ args: ['-Q', '-L', 'HELLO.ASM'], files, epoch });
  assert.equal(r.status, 1);
  assert.match(r.stdout + r.stderr, /Write Error in Listing File/);
  assert.ok(!r.files['HELLO.BIN']);
  const fits = small.assemble({ args: ['-L', 'HELLO.ASM'], files: hello, epoch });
  assert.equal(fits.status, 0, 'the cap outlived the call that reached it');
  assert.deepEqual(k.assemble({ args: ['-L', 'HELLO.ASM'], files, epoch }).status, 0);
});
