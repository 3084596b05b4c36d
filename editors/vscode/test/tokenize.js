'use strict';
// Tokenizes kelm sources with the grammar, through the same TextMate engine and Oniguruma
// build that VS Code runs, and writes the tokens in a form a reviewer can read.

const fs = require('fs');
const path = require('path');
const vsctm = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');

const root = path.join(__dirname, '..');
const grammars = {
  'source.kelm': path.join(root, 'syntaxes', 'kelm.tmLanguage.json'),
  'source.kelm-profile': path.join(root, 'syntaxes', 'kelm-profile.tmLanguage.json'),
};

let registryPromise;
function registry() {
  if (!registryPromise) {
    const wasm = fs.readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm'));
    const onigLib = oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength)).then(() => ({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (s) => new oniguruma.OnigString(s),
    }));
    registryPromise = Promise.resolve(
      new vsctm.Registry({
        onigLib,
        loadGrammar: async (scopeName) => {
          const file = grammars[scopeName];
          if (!file) return null;
          return vsctm.parseRawGrammar(fs.readFileSync(file, 'utf8'), file);
        },
      }),
    );
  }
  return registryPromise;
}

// One entry a token: { line (1-based), text, scopes (without the root scope) }.
async function tokenize(text, scopeName = 'source.kelm') {
  const grammar = await (await registry()).loadGrammar(scopeName);
  const out = [];
  let state = vsctm.INITIAL;
  text.split(/\r?\n/).forEach((line, i) => {
    const r = grammar.tokenizeLine(line, state);
    for (const t of r.tokens) {
      out.push({ line: i + 1, text: line.slice(t.startIndex, t.endIndex), scopes: t.scopes.slice(1) });
    }
    state = r.ruleStack;
  });
  return out;
}

// A dump: per source line the line itself, then one row per token that carries a scope,
// the token's text in brackets and its innermost scopes. Blank tokens are left out.
function dump(tokens, text) {
  const lines = text.split(/\r?\n/);
  const rows = [];
  let current = 0;
  for (const t of tokens) {
    if (t.line !== current) {
      current = t.line;
      rows.push(`${t.line}: ${lines[t.line - 1]}`);
    }
    if (t.scopes.length === 0 || t.text.trim() === '') continue;
    rows.push(`    [${t.text}] ${t.scopes.filter((s) => !s.startsWith('meta.')).join(' ')}`);
  }
  return rows.join('\n') + '\n';
}

// Sources read as Latin-1, as kelm reads bytes; the examples are ASCII.
function readSource(file) {
  return fs.readFileSync(file, 'latin1');
}

module.exports = { tokenize, dump, readSource };

if (require.main === module) {
  // node test/tokenize.js FILE [scope]: the dump on standard output
  const [file, scope] = process.argv.slice(2);
  const text = readSource(file);
  tokenize(text, scope).then((tokens) => process.stdout.write(dump(tokens, text)));
}
