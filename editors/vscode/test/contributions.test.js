'use strict';
// What package.json declares: the settings, the language configuration, the task type and
// its problem matcher (held against the lines the built kelm writes under -E), and the
// debugger's launch attributes and snippet.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { settingsFor, kelmArguments, taskName, mapOf, imageOf } = require('../src/settings');

const root = path.join(__dirname, '..');
const repo = path.join(root, '..', '..');
const pkg = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
const contributes = pkg.contributes;

test('every file package.json names is in the extension', () => {
  const files = [
    pkg.main,
    ...contributes.languages.map((l) => l.configuration),
    ...contributes.grammars.map((g) => g.path),
    'LICENSE',
  ];
  for (const f of files) assert.ok(fs.existsSync(path.join(root, f)), `${f} is missing`);
  const vsceignore = fs.readFileSync(path.join(root, '.vscodeignore'), 'utf8');
  assert.ok(!/^src\b/m.test(vsceignore), 'the client goes into the package');
});

test('the languages: kelm sources and profiles', () => {
  const kelm = contributes.languages.find((l) => l.id === 'kelm');
  for (const ext of ['.ASM', '.INC']) assert.ok(kelm.extensions.includes(ext), ext);
  const profile = contributes.languages.find((l) => l.id === 'kelm-profile');
  assert.ok(profile.filenames.includes('INTER.PRO'));
  for (const g of contributes.grammars) assert.ok(contributes.languages.some((l) => l.id === g.language));
});

test('the language configuration', () => {
  const conf = JSON.parse(fs.readFileSync(path.join(root, 'language-configuration.json'), 'utf8'));
  assert.strictEqual(conf.comments.lineComment, ';');
  assert.deepStrictEqual(conf.brackets, [['(', ')']]);
  const word = new RegExp(`^(?:${conf.wordPattern})$`);
  for (const w of ['LOOP', '?1', '@1', '$DATE_TIME', 'A.B_C?', '0FFH', '1.5R', 'X1$']) {
    assert.ok(word.test(w), `${w} is one word`);
  }
  for (const w of ['A-B', 'X,Y', 'L:']) assert.ok(!word.test(w), `${w} is not one word`);
  const start = new RegExp(conf.folding.markers.start);
  const end = new RegExp(conf.folding.markers.end);
  for (const l of ['PRINT   MACRO', 'sum macro ; x', '        IF 1', '\tIFDEF X', '        ifnb ?2']) {
    assert.ok(start.test(l), `${l} opens a fold`);
  }
  for (const l of [' PRINT MACRO', 'IFX:', '        IFFY 1', 'ENDIF:']) assert.ok(!start.test(l), `${l} opens no fold`);
  for (const l of ['        ENDM', '        endif ; x', 'L:      ENDM']) assert.ok(end.test(l), `${l} closes a fold`);
  for (const l of ['ENDIF:', '        ENDMX']) assert.ok(!end.test(l), `${l} closes no fold`);
});

// The warning classes as the manual's table lists them.
function manualClasses() {
  const manual = fs.readFileSync(path.join(repo, 'docs', 'manual.md'), 'utf8');
  const table = manual.slice(manual.indexOf('### The classes'));
  const rows = table.slice(0, table.indexOf('\n\n', table.indexOf('|---'))).split('\n');
  return rows.map((r) => /^\| `([a-z]+)` \|/.exec(r)).filter(Boolean).map((m) => m[1]);
}

test('the settings', () => {
  const props = contributes.configuration.properties;
  const want = {
    'kelm.serverPath': 'string',
    'kelm.kelmPath': 'string',
    'kelm.kelmvmPath': 'string',
    'kelm.workingDirectory': 'string',
    'kelm.profile': 'string',
    'kelm.includePaths': 'array',
    'kelm.defines': 'array',
    'kelm.caseSensitive': 'boolean',
    'kelm.mainSources': 'array',
    'kelm.inlayHints': 'boolean',
    'kelm.inlayHintWidth': 'integer',
    'kelm.warnings': 'array',
    'kelm.trace.server': 'string',
  };
  assert.deepStrictEqual(Object.keys(props).sort(), Object.keys(want).sort());
  for (const [key, type] of Object.entries(want)) {
    assert.strictEqual(props[key].type, type, key);
    assert.ok(props[key].description, `${key} has a description`);
  }
  const classes = manualClasses();
  assert.ok(classes.length >= 13, `the manual lists ${classes}`);
  const words = props['kelm.warnings'].items.enum;
  const pattern = new RegExp(props['kelm.warnings'].items.pattern);
  for (const c of classes) {
    for (const w of [c, `no-${c}`, `error=${c}`]) {
      assert.ok(words.includes(w) && pattern.test(w), `-W ${w}`);
    }
  }
  for (const w of words) assert.ok(pattern.test(w), w);
  assert.ok(!pattern.test('nonsense'));
});

test('the settings resolved: paths from the workspace folder, kelm arguments in order', () => {
  const values = {
    workingDirectory: 'src',
    profile: 'm.pro',
    includePaths: ['inc', '/abs'],
    defines: ['DEBUG', 'N=5'],
    caseSensitive: true,
    warnings: ['all', 'no-unused'],
    serverPath: './bin/kelmls',
  };
  const s = settingsFor((k) => values[k], '/w');
  assert.strictEqual(s.workingDirectory, '/w/src');
  assert.strictEqual(s.serverPath, '/w/bin/kelmls');
  assert.strictEqual(s.kelmPath, 'kelm');
  assert.deepStrictEqual(s.server, {
    workingDirectory: '/w/src',
    profile: '/w/src/m.pro',
    includePaths: ['/w/src/inc', '/abs'],
    defines: ['DEBUG', 'N=5'],
    caseSensitive: true,
    mainSources: [],
    inlayHints: { enabled: true, width: 40 },
    warnings: ['all', 'no-unused'],
  });
  assert.deepStrictEqual(kelmArguments(s, { sources: ['A.ASM', 'B.ASM'], map: 'A.MAP' }), [
    '-E', '-P', '/w/src/m.pro', '-I', '/w/src/inc', '-I', '/abs', '-D', 'DEBUG', '-D', 'N=5',
    '-C', '-W', 'all,no-unused', '-G', 'A.MAP', 'A.ASM', 'B.ASM',
  ]);
  const plain = settingsFor(() => undefined, '/w');
  assert.strictEqual(plain.workingDirectory, '/w');
  assert.deepStrictEqual(kelmArguments(plain, { sources: ['hello'] }), ['-E', 'hello']);
  assert.strictEqual(imageOf('hello'), 'HELLO.BIN');
  assert.strictEqual(mapOf('Hello.asm'), 'HELLO.MAP');
});

// VS Code's reading of a problem matcher: its severity words, and the matcher's own
// severity for a word it does not know.
function vscodeSeverity(word, fallback) {
  const known = { error: 'error', warning: 'warning', warn: 'warning', info: 'info', note: 'info', hint: 'info' };
  return known[word.toLowerCase()] || fallback;
}

function matcher() {
  const [m] = contributes.problemMatchers;
  assert.strictEqual(m.name, 'kelm');
  return { m, re: new RegExp(m.pattern.regexp) };
}

function parse(line) {
  const { m, re } = matcher();
  const g = re.exec(line);
  if (!g) return null;
  const p = m.pattern;
  return {
    file: g[p.file],
    line: Number(g[p.line]),
    column: g[p.column] === undefined ? undefined : Number(g[p.column]),
    severity: vscodeSeverity(g[p.severity], m.severity),
    message: g[p.message],
  };
}

const kelm = process.env.KELM || path.join(repo, 'build', 'kelm');

test('the problem matcher reads what kelm -E writes', { skip: !fs.existsSync(kelm) && 'no kelm built' }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelm-matcher-'));
  for (const f of fs.readdirSync(path.join(repo, 'examples'))) {
    fs.copyFileSync(path.join(repo, 'examples', f), path.join(dir, f));
  }
  for (const f of ['FAULTY.ASM', 'BROKEN.INC', 'NOEND.ASM']) {
    fs.copyFileSync(path.join(__dirname, 'fixtures', f), path.join(dir, f));
  }
  const run = (args) => spawnSync(kelm, args, { cwd: dir, encoding: 'latin1' });
  const faulty = run(['-E', '-W', 'all', 'FAULTY']);
  assert.strictEqual(faulty.status, 1, faulty.stderr);
  const lines = faulty.stderr.split('\n').filter((l) => l !== '');
  assert.strictEqual(lines.pop(), 'Error(s) detected');
  const got = lines.map(parse);
  assert.deepStrictEqual(
    got.map((p) => p && [p.file, p.line, p.column, p.severity]),
    [
      ['BROKEN.INC', 1, 13, 'error'],
      ['FAULTY.ASM', 4, 15, 'error'],
      ['FAULTY.ASM', 4, undefined, 'info'],
      ['FAULTY.ASM', 5, 13, 'error'],
      ['FAULTY.ASM', 6, 14, 'error'],
      ['FAULTY.ASM', 7, 12, 'warning'],
      ['BROKEN.INC', 1, 13, 'warning'],
    ],
  );
  assert.strictEqual(got[1].message, 'Bad Expression');
  assert.match(got[2].message, /^in expansion of macro PRINT, body line 2: +LDR 2, 5\+/);
  assert.strictEqual(got[3].message, 'Undefined Symbol');
  assert.match(got[5].message, /^the value 300 does not fit DB .* \[-W truncate\]$/);
  for (const p of got) assert.ok(fs.existsSync(path.join(dir, p.file)), `${p.file} is where the task runs`);

  const noEnd = run(['-E', 'NOEND']);
  assert.strictEqual(noEnd.status, 7);
  assert.deepStrictEqual(parse(noEnd.stderr.trim()), {
    file: 'NOEND.ASM', line: 2, column: undefined, severity: 'error', message: 'Missing END in source file',
  });
  // a fatal end with no line is no problem of a file
  const noProfile = run(['-E', '-P', 'NONE.PRO', 'HELLO']);
  assert.strictEqual(noProfile.status, 7);
  assert.strictEqual(parse(noProfile.stderr.trim()), null);
  // a clean run gives the matcher nothing
  const clean = run(['-E', 'HELLO']);
  assert.strictEqual(clean.status, 0, clean.stderr);
  assert.strictEqual(clean.stderr, '');
  fs.rmSync(dir, { recursive: true });
});

test('the problem matcher reads the editor lines of the end-to-end cases', () => {
  const golden = path.join(repo, 'tests', 'golden');
  let read = 0;
  for (const dir of fs.readdirSync(golden).filter((d) => d.includes('editor'))) {
    const file = path.join(golden, dir, 'expect', 'stderr');
    if (!fs.existsSync(file)) continue;
    for (const line of fs.readFileSync(file, 'latin1').split('\n')) {
      const shaped = /^[^ :][^:]*:\d+:(\d+:)? (error|warning|note|fatal): /.test(line);
      assert.strictEqual(parse(line) !== null, shaped, `${dir}: ${line}`);
      if (shaped) read++;
    }
  }
  assert.ok(read > 20, `${read} lines`);
});

test('the task type', () => {
  const [def] = contributes.taskDefinitions;
  assert.strictEqual(def.type, 'kelm');
  assert.deepStrictEqual(def.required, ['sources']);
  for (const p of ['sources', 'object', 'map', 'listing', 'args']) assert.ok(def.properties[p], p);
});

test('the debugger', () => {
  const [dbg] = contributes.debuggers;
  assert.strictEqual(dbg.type, 'kelm');
  assert.ok(contributes.breakpoints.some((b) => b.language === 'kelm'));
  const launch = dbg.configurationAttributes.launch;
  assert.deepStrictEqual(launch.required, ['program']);
  for (const a of ['program', 'map', 'input', 'stopOnEntry', 'stepLimit']) assert.ok(launch.properties[a], a);
  // the snippet and the first configuration build with the task that writes the map
  const [snippet] = dbg.configurationSnippets;
  const body = JSON.parse(JSON.stringify(snippet.body).replace(/\$\{1:PROG\}/g, 'PROG'));
  const build = `kelm: ${taskName({ sources: ['PROG.ASM'], map: mapOf('PROG.ASM') })}`;
  assert.strictEqual(body.preLaunchTask, build);
  assert.strictEqual(body.program, '^"\\${workspaceFolder}/PROG.BIN"');
  assert.strictEqual(body.map, '^"\\${workspaceFolder}/PROG.MAP"');
  const [initial] = dbg.initialConfigurations;
  assert.strictEqual(initial.preLaunchTask, build);
  for (const [k, v] of Object.entries(initial)) {
    if (k !== 'type' && k !== 'request' && k !== 'name' && k !== 'preLaunchTask') {
      assert.ok(launch.properties[k], `${k} is an attribute`);
      assert.strictEqual(typeof v, launch.properties[k].type === 'integer' ? 'number' : launch.properties[k].type);
    }
  }
});
