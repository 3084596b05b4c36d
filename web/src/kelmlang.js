// kelm's statement syntax for the editor: a label in the first column, the operation
// (a mnemonic of the profile, a directive or a macro's name), operands with kelm's number
// notations, strings and the macro markers, and the comment after ';'.
import { StreamLanguage, HighlightStyle } from '@codemirror/language';
import { tags as t } from '@lezer/highlight';

const directives = new Set([
  'DB', 'DW', 'DL', 'DF', 'DS', 'SET', 'EQU', 'END', 'INCLUDE', 'BINCLUDE', 'MACRO', 'ENDM',
  '$DATE_TIME', '$LINE', '$MODULE',
  'IF', 'ELSEIF', 'ELSE', 'ENDIF', 'IFDEF', 'IFNDEF', 'IFB', 'IFNB',
]);

const name = /^[A-Za-z_$.@?][A-Za-z0-9_$.@?#]*/;
// 12, 0FFH, 17Q, 17O, 101B, and the reals 1.5R and 25E2R: a digit first, as kelm reads them
const number = /^[0-9][0-9A-Za-z]*(\.[0-9]*([Ee][+-]?[0-9]+)?[Rr])?/;

function string(stream, quote) {
  while (!stream.eol()) {
    const c = stream.next();
    if (quote === '"' && c === '\\') stream.next();
    else if (c === quote) {
      // a doubled quote stands for one and the string goes on
      if (stream.peek() !== quote) return 'string';
      stream.next();
    }
  }
  return 'string';
}

export const kelm = StreamLanguage.define({
  name: 'kelm',
  startState: () => ({ field: 0 }),
  token(stream, state) {
    if (stream.sol()) state.field = 0;
    if (stream.sol() && !stream.eatSpace()) {
      if (stream.peek() === ';') return stream.skipToEnd(), 'comment';
      if (stream.match(/^[@?][0-9]+:*/) || stream.match(name)) {
        stream.match(/^::?/);
        state.field = 1;
        return 'labelName';
      }
    }
    if (stream.eatSpace()) return null;
    const c = stream.peek();
    if (c === ';') return stream.skipToEnd(), 'comment';
    if (c === "'" || c === '"') return stream.next(), string(stream, c);
    if (state.field < 2) {
      if (stream.match(name)) {
        state.field = 2;
        return directives.has(stream.current().toUpperCase()) ? 'keyword' : 'typeName';
      }
    }
    if (stream.match(/^[?@][0-9]+/)) return 'macroName';
    if (stream.match(number)) return 'number';
    if (stream.match(name)) return 'variableName';
    stream.next();
    return 'operator';
  },
  languageData: { commentTokens: { line: ';' } },
});

// The profile: mnemonic, opcode, length and kinds in hexadecimal, then the comment.
export const profile = StreamLanguage.define({
  name: 'kelm-profile',
  startState: () => ({}),
  token(stream) {
    if (stream.sol() && stream.peek() === ';') return stream.skipToEnd(), 'comment';
    if (stream.sol() && stream.match(/^\S+/)) return 'typeName';
    if (stream.eatSpace()) return null;
    if (stream.peek() === ';') return stream.skipToEnd(), 'comment';
    if (stream.match(/^[0-9A-Fa-f]+(?=\s|$)/)) return 'number';
    stream.match(/^\S+/);
    return 'invalid';
  },
  languageData: { commentTokens: { line: ';' } },
});

export const kelmstyle = HighlightStyle.define([
  { tag: t.comment, color: '#6a737d', fontStyle: 'italic' },
  { tag: t.labelName, color: '#005cc5', fontWeight: 'bold' },
  { tag: t.keyword, color: '#b31d28', fontWeight: 'bold' },
  { tag: t.typeName, color: '#6f42c1' },
  { tag: t.number, color: '#22863a' },
  { tag: t.string, color: '#b08800' },
  { tag: t.macroName, color: '#e36209', fontWeight: 'bold' },
  { tag: t.invalid, color: '#cb2431', textDecoration: 'underline wavy' },
]);
