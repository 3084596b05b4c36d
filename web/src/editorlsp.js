// The editor's language features: hover, completion, go to definition and the inlay hints of
// each emitting line, all answered by kelmls, the language server of kelm's sources, compiled
// to WebAssembly and run in a worker of its own. The page speaks the protocol to it: the
// workspace's text files are its open documents (sent whole at each change), the page's
// settings its configuration, and positions are counted in UTF-16 units, as CodeMirror's are.
import { StateEffect, StateField } from '@codemirror/state';
import { EditorView, Decoration, WidgetType, ViewPlugin, hoverTooltip, keymap } from '@codemirror/view';
import { autocompletion } from '@codemirror/autocomplete';

const root = 'file:///w/';
const uriof = (name) => root + encodeURIComponent(name);
const nameof = (uri) => (uri.startsWith(root) ? decodeURIComponent(uri.slice(root.length)) : null);
const istext = (f) => typeof f.data === 'string';

// How long a question may take before the worker is ended and started afresh.
const patience = 10000;
// ms of quiet typing before the inlay hints are asked for again
const hintpause = 300;

// The client of the server. host says what the page holds: files(), main(), casesens(),
// warn(), epoch(), and goto(name, line, col) to show a place (line and col from 1).
class Client {
  constructor(host) {
    this.host = host;
    this.nextid = 1;
    this.spawn();
  }
  spawn() {
    this.worker = new Worker('lspworker.js');
    this.waiting = new Map();
    this.sent = null;  // uri -> { text, version } of what the server holds; null: not started
    this.config = '';
    this.worker.onmessage = (e) => {
      const done = this.waiting.get(e.data.id);
      this.waiting.delete(e.data.id);
      if (done) done(e.data);
      if (e.data.error) this.restart();
    };
  }
  restart() {
    const left = [...this.waiting.values()];
    this.worker.terminate();
    this.spawn();
    for (const done of left) done({ answers: [] });
  }
  // The messages that bring the server to the workspace as it is now.
  sync() {
    const h = this.host;
    const msgs = [];
    const note = (method, params) => msgs.push({ jsonrpc: '2.0', method, params });
    const settings = {
      kelm: {
        caseSensitive: !!h.casesens(),
        mainSources: h.main() ? [h.main()] : [],
        warnings: (h.warn() || '').split(',').map((w) => w.trim()).filter(Boolean),
      },
    };
    if (!this.sent) {
      this.sent = new Map();
      msgs.push({ jsonrpc: '2.0', id: this.nextid++, method: 'initialize',
        params: { processId: null, rootUri: 'file:///w', capabilities: {}, initializationOptions: settings } });
      note('initialized', {});
      this.config = JSON.stringify(settings);
    } else if (JSON.stringify(settings) !== this.config) {
      this.config = JSON.stringify(settings);
      note('workspace/didChangeConfiguration', { settings });
    }
    const now = new Map(h.files().filter(istext).map((f) => [uriof(f.name), f.data]));
    for (const uri of this.sent.keys()) {
      if (!now.has(uri)) {
        note('textDocument/didClose', { textDocument: { uri } });
        this.sent.delete(uri);
      }
    }
    for (const [uri, text] of now) {
      const had = this.sent.get(uri);
      if (!had) {
        note('textDocument/didOpen', { textDocument: { uri, languageId: 'kelm', version: 1, text } });
        this.sent.set(uri, { text, version: 1 });
      } else if (had.text !== text) {
        had.text = text;
        had.version++;
        note('textDocument/didChange', { textDocument: { uri, version: had.version }, contentChanges: [{ text }] });
      }
    }
    return msgs;
  }
  // The result of one request on the workspace as it is now; null when there is none.
  request(method, params) {
    const id = this.nextid++;
    const messages = [...this.sync(), { jsonrpc: '2.0', id, method, params }];
    const files = this.host.files().map((f) => ({ name: f.name, data: f.data }));
    const req = { id, files, epoch: this.host.epoch(), messages };
    return new Promise((resolve) => {
      const timer = setTimeout(() => this.restart(), patience);
      this.waiting.set(id, (res) => {
        clearTimeout(timer);
        const a = (res.answers || []).find((m) => m.id === id);
        resolve(a && 'result' in a ? a.result : null);
      });
      this.worker.postMessage(req);
    });
  }
}

// LSP positions and CodeMirror's offsets.
function offset(doc, p) {
  const line = doc.line(Math.min(Math.max(p.line + 1, 1), doc.lines));
  return Math.min(line.from + Math.max(p.character, 0), line.to);
}
function position(doc, at) {
  const line = doc.lineAt(at);
  return { line: line.number - 1, character: at - line.from };
}

// A hover's text, whose markdown is kelmls's own few forms: paragraphs, **strong**, `code`
// and fenced blocks; made of nodes, never of markup from the answer.
function rendered(contents) {
  const parts = Array.isArray(contents) ? contents : [contents];
  const text = parts.map((c) => (typeof c === 'string' ? c : c.value || '')).join('\n\n');
  const dom = document.createElement('div');
  dom.className = 'cm-lsp-hover';
  const blocks = text.split(/^```[^\n]*\n?/m);
  blocks.forEach((b, i) => {
    if (i % 2) {
      dom.append(Object.assign(document.createElement('pre'), { textContent: b.replace(/\n$/, '') }));
      return;
    }
    for (const para of b.split(/\n\s*\n/)) {
      if (!para.trim()) continue;
      const p = document.createElement('p');
      for (const [k, piece] of para.split(/(\*\*[^*]+\*\*|`[^`]+`)/).entries()) {
        if (!(k % 2)) p.append(piece);
        else if (piece.startsWith('**')) p.append(Object.assign(document.createElement('b'), { textContent: piece.slice(2, -2) }));
        else p.append(Object.assign(document.createElement('code'), { textContent: piece.slice(1, -1) }));
      }
      dom.append(p);
    }
  });
  return dom;
}

// The completion item kinds of the protocol, as CodeMirror's icons name them.
const kinds = { 2: 'method', 3: 'function', 6: 'variable', 9: 'namespace', 14: 'keyword', 17: 'text', 21: 'constant' };

class Hint extends WidgetType {
  constructor(label) {
    super();
    this.label = label;
  }
  eq(other) {
    return other.label === this.label;
  }
  toDOM() {
    return Object.assign(document.createElement('span'), { className: 'cm-inlay-hint', textContent: this.label });
  }
  ignoreEvent() {
    return true;
  }
}

const sethints = StateEffect.define();
const hints = StateField.define({
  create: () => Decoration.none,
  update(deco, tr) {
    deco = deco.map(tr.changes);
    for (const e of tr.effects) if (e.is(sethints)) deco = e.value;
    return deco;
  },
  provide: (f) => EditorView.decorations.from(f),
});

// The language features of the page; extensions(name) are those of the editor of one file,
// whose name (which Rename changes) name() gives.
export function language(host) {
  const client = new Client(host);

  async function definition(view, at, name) {
    const r = await client.request('textDocument/definition', { textDocument: { uri: uriof(name()) }, position: position(view.state.doc, at) });
    const loc = Array.isArray(r) ? r[0] : r;
    if (!loc) return false;
    const uri = loc.targetUri || loc.uri;
    const range = loc.targetSelectionRange || loc.range;
    const file = uri && nameof(uri);
    if (!file || !range) return false;
    host.goto(file, range.start.line + 1, range.start.character + 1);
    return true;
  }

  function extensions(name) {
    const td = () => ({ uri: uriof(name()) });
    const hover = hoverTooltip(async (view, at) => {
      const r = await client.request('textDocument/hover', { textDocument: td(), position: position(view.state.doc, at) });
      if (!r || !r.contents) return null;
      const doc = view.state.doc;
      const from = r.range ? offset(doc, r.range.start) : at;
      const to = r.range ? offset(doc, r.range.end) : at;
      return { pos: from, end: to, above: true, create: () => ({ dom: rendered(r.contents) }) };
    });
    const complete = autocompletion({
      override: [
        async (ctx) => {
          const word = ctx.matchBefore(/[A-Za-z0-9_$.?@]+/);
          if (!word && !ctx.explicit) return null;
          const r = await client.request('textDocument/completion', { textDocument: td(), position: position(ctx.state.doc, ctx.pos) });
          const items = Array.isArray(r) ? r : (r && r.items) || [];
          if (ctx.aborted || !items.length) return null;
          return {
            from: word ? word.from : ctx.pos,
            options: items.map((it) => ({
              label: it.label,
              apply: it.insertText || it.label,
              detail: it.detail,
              info: it.documentation ? (typeof it.documentation === 'string' ? it.documentation : it.documentation.value) : undefined,
              type: kinds[it.kind],
            })),
            validFor: /^[A-Za-z0-9_$.?@]*$/,
          };
        },
      ],
    });
    // the hints of the whole file, asked again after each pause in the typing; an answer for
    // an older text is dropped
    const inlay = ViewPlugin.fromClass(class {
      constructor(view) {
        this.view = view;
        this.timer = setTimeout(() => this.ask(), 0);
      }
      update(u) {
        if (!u.docChanged) return;
        clearTimeout(this.timer);
        this.timer = setTimeout(() => this.ask(), hintpause);
      }
      destroy() {
        clearTimeout(this.timer);
        this.gone = true;
      }
      async ask() {
        const doc = this.view.state.doc;
        const r = await client.request('textDocument/inlayHint', { textDocument: td(), range: { start: { line: 0, character: 0 }, end: { line: doc.lines, character: 0 } } });
        if (this.gone || this.view.state.doc !== doc) return;
        const marks = (r || []).map((h) => Decoration.widget({ widget: new Hint(typeof h.label === 'string' ? h.label : h.label.map((p) => p.value).join('')), side: 1 }).range(offset(doc, h.position)));
        this.view.dispatch({ effects: sethints.of(Decoration.set(marks, true)) });
      }
    });
    const keys = keymap.of([{ key: 'F12', run: (view) => (definition(view, view.state.selection.main.head, name), true) }]);
    // Ctrl-click (Cmd-click on a Mac) goes to the definition of the word clicked
    const click = EditorView.domEventHandlers({
      mousedown(e, view) {
        if (e.button !== 0 || !(e.ctrlKey || e.metaKey)) return false;
        const at = view.posAtCoords({ x: e.clientX, y: e.clientY });
        if (at === null) return false;
        e.preventDefault();
        definition(view, at, name);
        return true;
      },
    });
    return [hover, complete, hints, inlay, keys, click, theme];
  }

  return { extensions, client };
}

const theme = EditorView.baseTheme({
  '.cm-inlay-hint': { color: '#888', fontStyle: 'italic', paddingLeft: '2em', whiteSpace: 'pre' },
  '.cm-lsp-hover': { maxWidth: '40em', padding: '2px 6px' },
  '.cm-lsp-hover p': { margin: '2px 0' },
  '.cm-lsp-hover pre': { margin: '2px 0', whiteSpace: 'pre-wrap' },
});
