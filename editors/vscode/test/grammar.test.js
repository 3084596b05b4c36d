'use strict';
// The highlighting grammar, through VS Code's own tokenizer: a readable dump of every
// example and of a fixture of every statement form, and targeted cases for the forms whose
// reading is easy to get wrong. UPDATE=1 rewrites the dumps.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { tokenize, dump, readSource } = require('./tokenize');

const repo = path.join(__dirname, '..', '..', '..');
const examples = path.join(repo, 'examples');

const dumped = [
  ...fs
    .readdirSync(examples)
    .filter((f) => /\.(ASM|INC)$/.test(f))
    .map((f) => [path.join(examples, f), 'source.kelm']),
  [path.join(examples, 'INTER.PRO'), 'source.kelm-profile'],
  [path.join(__dirname, 'fixtures', 'SYNTAX.ASM'), 'source.kelm'],
];

for (const [file, scope] of dumped) {
  test(`tokens of ${path.basename(file)}`, async () => {
    const text = readSource(file);
    const got = dump(await tokenize(text, scope), text);
    const expectFile = path.join(__dirname, 'expect', `${path.basename(file)}.tokens`);
    if (process.env.UPDATE) fs.writeFileSync(expectFile, got);
    assert.strictEqual(got, fs.readFileSync(expectFile, 'utf8'));
  });
}

// The scopes of the token that starts at `text` in `line`, innermost last.
async function scopesAt(line, text, scope = 'source.kelm') {
  const tokens = await tokenize(line, scope);
  const at = line.indexOf(text);
  assert.ok(at >= 0, `${text} not in ${line}`);
  let pos = 0;
  for (const t of tokens) {
    if (pos === at) {
      assert.strictEqual(t.text, text, `the token at "${text}" in "${line}" is "${t.text}"`);
      return t.scopes;
    }
    pos += t.text.length;
  }
  assert.fail(`no token starts at "${text}" in "${line}"`);
}

const has = (scopes, name) => scopes.some((s) => s === name || s.startsWith(name + '.'));

// [line, token, the scope it has, a scope it must not have]
const cases = [
  ['LOOP:   NOP', 'LOOP', 'entity.name.label'],
  ['  LOOP: NOP', 'LOOP', 'entity.name.label'],
  ['LOOP:   NOP', 'NOP', 'keyword.other.mnemonic'],
  ['MAIN::  HALT', 'MAIN', 'entity.name.label.entry-point'],
  ['ALONE:', 'ALONE', 'entity.name.label'],
  ['@1:     LDX 1', '@1', 'entity.name.label.local'],
  ['        BNZ @1', '@1', 'variable.other.local'],
  ['SIZE    EQU 10', 'SIZE', 'entity.name.constant.equ'],
  ['SIZE    EQU 10', 'EQU', 'keyword.directive'],
  ['COUNT   SET COUNT+1', 'COUNT', 'variable.other.set'],
  ['X       DB 1', 'X', 'variable.other.ignored', 'entity.name.label'],
  ['DB      END', 'END', 'keyword.directive'],
  ['DB      END', 'DB', 'variable.other.ignored'],
  ['        db 1', 'db', 'keyword.directive.data'],
  ['        DB;x', 'DB', 'keyword.directive.data'],
  ['        DB;x', ';', 'comment.line.semicolon'],
  ['        DB,1', 'DB,1', 'invalid.illegal.operation', 'keyword.directive'],
  ['PRINT   MACRO', 'PRINT', 'entity.name.function.macro'],
  ['PRINT   MACRO', 'MACRO', 'storage.type.macro'],
  [' PRINT  MACRO', 'PRINT', 'keyword.other.mnemonic', 'entity.name.function.macro'],
  ['        ENDM', 'ENDM', 'storage.type.macro'],
  ['        IFDEF DEBUG', 'IFDEF', 'keyword.control.conditional'],
  ['        ELSEIF ?1 == 2', 'ELSEIF', 'keyword.control.conditional'],
  ['        ENDIF', 'ENDIF', 'keyword.control.conditional'],
  ['ENDIF:', 'ENDIF', 'entity.name.label', 'keyword.control'],
  ['        INCLUDE CONSOLE.INC ; x', 'CONSOLE.INC', 'string.unquoted.filename'],
  ['        BINCLUDE LOGO.DAT', 'LOGO.DAT', 'string.unquoted.filename'],
  ['BUILT:  $DATE_TIME', '$DATE_TIME', 'keyword.directive'],
  ['        $LINE', '$LINE', 'keyword.directive'],
  ['        $MODULE', '$MODULE', 'keyword.directive'],
  // comments
  ['; a comment line', '; a comment line'.slice(1), 'comment.line.semicolon'],
  ['        NOP ; DB 1', ' DB 1', 'comment.line.semicolon', 'keyword.directive'],
  ['        NOP ; kelm: no-warn unused', 'unused', 'constant.language.warning-class'],
  // strings: a ; ends the statement even inside one
  ["        DB 'a;b'", "a", 'string.quoted.single'],
  ["        DB 'a;b'", ';', 'comment.line.semicolon', 'string'],
  ["        DB 'It''s'", "''", 'constant.character.escape'],
  ['        DB "a\\n"', '\\n', 'constant.character.escape'],
  ['        DB "x\\qy"', '\\qy', 'invalid.deprecated.escape'],
  ["        DB 'open, 1", 'open, 1', 'string.quoted.single'],
  // character constants
  ["        CMPI ';' ; c", "';'", 'constant.character', 'comment'],
  ["        LDB '''", "'''", 'constant.character'],
  ["MODE    EQU 'A'", "'A'", 'constant.character'],
  // the five notations, and what they are not
  ['        DW 0FFH', '0FFH', 'constant.numeric.hex'],
  ['        DW 0ffh', '0ffh', 'constant.numeric.hex'],
  ['        DW 1BH', '1BH', 'constant.numeric.hex'],
  ['        DW 101B', '101B', 'constant.numeric.binary'],
  ['        DW 17Q', '17Q', 'constant.numeric.octal'],
  ['        DW 17o', '17o', 'constant.numeric.octal'],
  ['        DF 1.5R', '1.5R', 'constant.numeric.real'],
  ['        DF 25E2R', '25E2R', 'constant.numeric.real'],
  ['        DW 300', '300', 'constant.numeric.decimal'],
  ['        DW 10D', '10D', 'invalid.illegal.numeric'],
  ['        DW 19Q', '19Q', 'invalid.illegal.numeric'],
  ['        DW 12B', '12B', 'invalid.illegal.numeric'],
  ['        DW 12X', '12', 'constant.numeric.decimal'],
  ['        DW 12X', 'X', 'variable.other.symbol'],
  ['        DW FFH', 'FFH', 'variable.other.symbol', 'constant.numeric'],
  ['        DW A12', 'A12', 'variable.other.symbol', 'constant.numeric'],
  ['        DF .5R', '.5R', 'variable.other.symbol', 'constant.numeric'],
  // names and operators
  ['        LDI $', '$', 'variable.language.location'],
  ['        DW LOGGER#', 'LOGGER', 'variable.other.external'],
  ['        DW EXT##+1', '##', 'punctuation.definition.external'],
  ['        DW 1<<4', '<<', 'keyword.operator'],
  ['        DW 1!=4', '!=', 'keyword.operator'],
  // macro parameters, wherever substitution reaches
  ['        LDR 1, ?1', '?1', 'variable.parameter.macro'],
  ["        DB '?2'", '?2', 'variable.parameter.macro'],
  ['        NOP ; uses ?3', '?3', 'variable.parameter.macro'],
  ['        ?1', '?1', 'variable.parameter.macro'],
  ['        TWO 1, \'a,b\'', "a,b", 'string.quoted.single'],
];

for (const [line, text, want, notWant] of cases) {
  test(`${JSON.stringify(line)}: ${text} is ${want}`, async () => {
    const scopes = await scopesAt(line, text);
    assert.ok(has(scopes, want), `${text} has ${scopes.join(' ')}, not ${want}`);
    if (notWant) assert.ok(!has(scopes, notWant), `${text} has ${notWant} in ${scopes.join(' ')}`);
  });
}

const profileCases = [
  ['LDW     11 03 02 ; A = word immediate', 'LDW', 'entity.name.function.mnemonic'],
  ['LDW     11 03 02 ; A = word immediate', '11', 'constant.numeric.opcode'],
  ['LDW     11 03 02 ; A = word immediate', '03', 'constant.numeric.length'],
  ['LDW     11 03 02 ; A = word immediate', '02', 'constant.numeric.kinds'],
  ['LDW     11 03 02 ; A = word immediate', '; A = word immediate', 'comment.line.semicolon'],
  // the fourth field must be followed by a space, and a tab separates nothing
  ['LDW     11 03 02;x', 'LDW     11 03 02', 'invalid.illegal.entry'],
  ['LDW\t11 03 02 ', 'LDW\t11 03 02 ', 'invalid.illegal.entry'],
];

for (const [line, text, want] of profileCases) {
  test(`profile ${JSON.stringify(line)}: ${text} is ${want}`, async () => {
    const scopes = await scopesAt(line, text, 'source.kelm-profile');
    assert.ok(has(scopes, want), `${text} has ${scopes.join(' ')}, not ${want}`);
  });
}

// Every source of the end-to-end cases, the faulty ones included: the tokenizer gets through
// each line, and every line that holds more than blanks gets a scope.
test('every golden source tokenizes', async () => {
  const golden = path.join(repo, 'tests', 'golden');
  let files = 0;
  for (const dir of fs.readdirSync(golden)) {
    const full = path.join(golden, dir);
    if (!fs.statSync(full).isDirectory()) continue;
    for (const f of fs.readdirSync(full).filter((n) => /\.(ASM|INC)$/i.test(n))) {
      const text = readSource(path.join(full, f));
      const tokens = await tokenize(text);
      const scoped = new Set(tokens.filter((t) => t.scopes.length > 0).map((t) => t.line));
      text.split(/\r?\n/).forEach((line, i) => {
        if (line.trim() !== '') assert.ok(scoped.has(i + 1), `${dir}/${f}:${i + 1} has no scope: ${line}`);
      });
      files++;
    }
  }
  assert.ok(files > 100, `only ${files} golden sources`);
});
