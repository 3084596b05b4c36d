// The playground page: the workspace's editors, the assembly as you type in the worker, and
// the panels that show what kelm, kelmdump and the example machine made of it.
import { EditorState } from '@codemirror/state';
import { EditorView, keymap, lineNumbers, highlightActiveLine, highlightActiveLineGutter, drawSelection } from '@codemirror/view';
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { syntaxHighlighting } from '@codemirror/language';
import { lintGutter, setDiagnostics } from '@codemirror/lint';
import { search, searchKeymap, openSearchPanel } from '@codemirror/search';
import { kelm, profile, kelmstyle } from './kelmlang.js';
import { hex, sourcelines } from './outputs.js';
import * as store from './workspace.js';
import { zip } from './zip.js';
import * as debug from './debugger.js';
import { language } from './editorlsp.js';

const $ = (id) => document.getElementById(id);
const latin1 = new TextDecoder('latin1');
const debounce = 250;  // ms of quiet typing before an assembly starts

// ---- the workers

// How long an assembly or a run may take before the page ends it; the tests shorten it.
const limits = { ms: 10000 };

// One worker for one kind of job. A job it no longer needs (a newer edit came, Stop was
// pressed, the time ran out) is ended by ending the worker: kelm and the machine run to
// their end once called, and a fresh worker costs a fetch from the cache.
class Jobs {
  constructor() {
    this.waiting = new Map();
    this.spawn();
  }
  spawn() {
    this.worker = new Worker('worker.js', { type: 'module' });
    this.worker.onmessage = (e) => {
      const done = this.waiting.get(e.data.id);
      this.waiting.delete(e.data.id);
      if (done) done.resolve(e.data);
      // a module that failed inside may be left in any state: the next job gets a new one
      if (e.data.error) this.stop('broken');
    };
  }
  get busy() {
    return this.waiting.size > 0;
  }
  // The answer to req, or { stopped: 'time' } when it takes longer than ms.
  ask(req, ms) {
    req.id = nextid++;
    return new Promise((resolve) => {
      const timer = ms ? setTimeout(() => this.stop('time'), ms) : null;
      this.waiting.set(req.id, { resolve: (res) => (clearTimeout(timer), resolve(res)) });
      this.worker.postMessage(req);
    });
  }
  restart() {
    this.worker.terminate();
    this.spawn();
  }
  // Ends every job under way; each is answered { stopped: why }.
  stop(why) {
    const left = [...this.waiting.values()];
    this.waiting.clear();
    this.restart();
    for (const w of left) w.resolve({ stopped: why });
  }
}
let nextid = 1;
const assembler = new Jobs();
const machine = new Jobs();
const ask = (req) => assembler.ask(req);

// ---- messages and questions

// A message that does not push anything aside: it floats over the page's foot until closed
// or replaced.
function notify(text, kind = 'info') {
  const n = $('notice');
  n.className = kind;
  $('noticetext').textContent = text;
  n.hidden = false;
}
$('noticeclose').onclick = () => ($('notice').hidden = true);

// Asks in the page's own dialog: text, a name field when value is given, and the buttons
// [{ label, value }]; the value of the button pressed (with the field's text as .input), or
// null when the dialog is dismissed with Escape.
function choose(text, buttons, value) {
  const d = $('dialog');
  $('dialogtext').textContent = text;
  const field = $('dialoginput');
  field.hidden = value === undefined;
  field.value = value ?? '';
  const row = $('dialogbuttons');
  row.replaceChildren();
  return new Promise((resolve) => {
    const done = (v) => {
      d.onclose = null;
      d.close();
      resolve(v);
    };
    for (const b of buttons) {
      const el = document.createElement('button');
      el.type = 'button';
      el.textContent = b.label;
      el.dataset.value = b.value;
      el.onclick = () => done({ value: b.value, input: field.value.trim() });
      row.append(el);
    }
    field.onkeydown = (e) => e.key === 'Enter' && (e.preventDefault(), done({ value: buttons[0].value, input: field.value.trim() }));
    // the close event of a dialog just answered comes late, when the next may be open
    d.onclose = () => d.open || resolve(null);
    d.showModal();
    (value === undefined ? row.firstChild : field).focus();
  });
}

// ---- the workspace and its editors

let ws = null;         // { main, casesens, files: [{ name, data }], settings }
let active = null;     // the name of the file in the editor
const states = new Map();  // file name -> its EditorState
let result = null;     // the last assembly's result
let diags = [];        // its diagnostics

const byname = (name) => ws.files.find((f) => f.name === name);
const sameas = (a, b) => a.toUpperCase() === b.toUpperCase();
const istext = (f) => !store.isbinary(f);

function languageof(name) {
  return /\.PRO$/i.test(name) ? profile : kelm;
}

const view = new EditorView({ parent: $('editor') });

// The Run panel's debugger sees the editors and the last result through these.
debug.setup({
  view,
  active: () => active,
  open: (name) => open(name),
  stateof: (name) => (name === active ? view.state : states.get(name)),
  files: () => ws.files,
  main: () => ws.main,
  result: () => result,
  settings: () => ws.settings,
  casesens: () => !!ws.casesens,
  cursorline: () => view.state.doc.lineAt(view.state.selection.main.head).number,
  idle: () => window.playground.idle(),
  reveal: () => panel('run'),
  epoch: () => epoch(),
  // a file's state changed by the debugger (its breakpoints), in the editor or kept aside
  update: (name, tr) => (name === active ? view.dispatch(tr) : states.set(name, tr.state)),
});

// kelm's warnings in yellow, apart from the errors' red
const underline = (colour) =>
  `url('data:image/svg+xml,${encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" width="6" height="3"><path d="m0 2.5 l2 -1.5 l1 0 l2 1.5 l1 0" stroke="${colour}" fill="none" stroke-width=".9"/></svg>`)}')`;
const warnstyle = EditorView.baseTheme({
  '.cm-lintRange-warning': { backgroundImage: underline('#d4a900'), backgroundColor: 'rgba(255, 221, 0, 0.18)' },
  '.cm-diagnostic-warning': { borderLeft: '5px solid #e6c200' },
});

// The page's own keys come before CodeMirror's (which gives Mod-Enter to a new line).
const pagekeys = [
  { key: 'Mod-Enter', run: () => (assemblenow(), true) },
  { key: 'Mod-Shift-Enter', run: () => (runimage(), true) },
  { key: 'Mod-s', run: () => (keep(), true) },
];

// Search is CodeMirror's own (Mod-f, F3 or Mod-g, Escape); its panel replaces too, and
// Mod-h opens it at the replace field, as editors do (Mod-Alt-f on a Mac, where Cmd-H hides
// the program).
function openreplace(v) {
  openSearchPanel(v);
  const field = v.dom.querySelector('.cm-search [name=replace]');
  if (field) field.focus(), field.select();
  return true;
}
const replacekeys = [
  { key: 'Mod-h', run: openreplace, scope: 'editor search-panel', preventDefault: true },
  { key: 'Mod-Alt-f', run: openreplace, scope: 'editor search-panel', preventDefault: true },
];

// Hover, completion, go to definition and the inlay hints, from the language server's worker.
const ls = language({
  files: () => (ws ? ws.files : []),
  main: () => ws && ws.main,
  casesens: () => ws && ws.casesens,
  warn: () => ws && ws.settings.warn,
  epoch: () => (ws ? epoch() : ''),
  goto: (file, line, col) => jump({ file, line, col, notes: [] }),
});

function newstate(f) {
  return EditorState.create({
    doc: f.data,
    extensions: [
      lineNumbers(), highlightActiveLineGutter(), history(), drawSelection(), highlightActiveLine(),
      keymap.of([...pagekeys, ...replacekeys, ...searchKeymap, indentWithTab, ...defaultKeymap, ...historyKeymap]),
      search(), languageof(f.name), syntaxHighlighting(kelmstyle), lintGutter(), warnstyle, ls.extensions(() => f.name), debug.extensions(),
      EditorView.updateListener.of((u) => {
        if (u.docChanged) {
          const file = byname(active);
          if (file) file.data = u.state.doc.toString();
          changed();
        }
        if (u.selectionSet || u.docChanged) showcursor(u.state);
      }),
    ],
  });
}

function showcursor(state) {
  const head = state.selection.main.head;
  const line = state.doc.lineAt(head);
  $('cursor').textContent = `${active} — Ln ${line.number}, Col ${head - line.from + 1}`;
}

function open(name) {
  if (active && states.has(active)) states.set(active, view.state);
  const f = byname(name);
  active = f ? name : null;
  $('editor').hidden = !f || !istext(f);
  $('binview').hidden = !f || istext(f);
  $('empty').hidden = !!f;
  $('rename').disabled = $('remove').disabled = !f;
  if (!f) {
    $('cursor').textContent = 'no file';
  } else if (istext(f)) {
    if (!states.has(name)) states.set(name, newstate(f));
    view.setState(states.get(name));
    markfile();
    debug.shown();
    showcursor(view.state);
  } else {
    $('binview').replaceChildren(
      Object.assign(document.createElement('p'), {
        textContent: `${name}: a binary file of ${f.data.length} bytes, which BINCLUDE ${name} takes byte for byte. Upload another to replace it.`,
      }),
      Object.assign(document.createElement('pre'), { textContent: hexdump(f.data, 4096) }),
    );
    $('cursor').textContent = name;
  }
  drawfiles();
}

// The first bytes of data as a dump of 16 a row, with their characters.
function hexdump(data, most) {
  const rows = [];
  for (let at = 0; at < Math.min(data.length, most); at += 16) {
    const row = data.subarray(at, Math.min(at + 16, data.length));
    const h = [...row].map((b) => hex(b, 2)).join(' ').padEnd(48);
    const c = [...row].map((b) => (b >= 32 && b < 127 ? String.fromCharCode(b) : '.')).join('');
    rows.push(`${hex(at, 6)}  ${h}  ${c}`);
  }
  if (data.length > most) rows.push(`… the first ${most} of ${data.length} bytes`);
  return rows.join('\n');
}

// The file tabs keep their width whatever they show: the error mark has its place in each
// tab whether it is shown or not, and the open tab is not set in bold.
function drawfiles() {
  const nav = $('files');
  nav.replaceChildren();
  for (const f of ws.files) {
    const b = document.createElement('button');
    b.dataset.file = f.name;
    b.className = f.name === active ? 'on' : '';
    const here = diags.filter((d) => d.file && sameas(base(d.file), f.name));
    const bad = here.some((d) => !iswarning(d));
    const mark = Object.assign(document.createElement('span'), { className: bad ? 'mark' : 'mark warned', textContent: '●' });
    mark.style.visibility = here.length ? 'visible' : 'hidden';
    b.append(f.name + (store.isbinary(f) ? ' (binary)' : ''), mark);
    b.title = bad ? `${f.name}: kelm reported errors here` : here.length ? `${f.name}: kelm reported warnings here` : f.name;
    b.onclick = () => open(f.name);
    nav.append(b);
  }
  const sel = $('main');
  sel.replaceChildren();
  for (const f of ws.files.filter((x) => store.issource(x.name))) sel.append(new Option(f.name, f.name, false, f.name === ws.main));
  $('casesens').checked = !!ws.casesens;
}

// The settings' fields show the workspace's settings, and the other way round.
const fields = { epoch: 'epoch', width: 'width', endian: 'endian', limit: 'limit', input: 'input', warn: 'warn' };
function showsettings() {
  for (const [k, id] of Object.entries(fields)) $(id).value = ws.settings[k];
  $('trace').checked = !!ws.settings.trace;
}
function takesettings() {
  for (const [k, id] of Object.entries(fields)) ws.settings[k] = $(id).value;
  ws.settings.trace = $('trace').checked;
  ws.settings.warn = ws.settings.warn.trim();
}

function setworkspace(next) {
  ws = next;
  states.clear();
  active = null;
  diags = [];
  showsettings();
  const first = byname(ws.main) || ws.files.find(istext) || ws.files[0];
  open(first ? first.name : null);
  changed(true);
}

// Ctrl+S: the workspace is kept in the browser at every edit; the key says so.
function keep() {
  notify(store.save(ws) ? 'The workspace is kept in this browser (it is kept at every edit). Save workspace writes it to a file.' : 'The browser refused to keep the workspace: use Save workspace.', 'info');
}

// ---- assembling as you type

let timer = null;
let assembling = 0;   // the number of the assembly under way, 0 when none
let asked = 0;        // the number of the last assembly asked for
const idlers = [];

function changed(now) {
  store.save(ws);
  $('sharelink').value = '';
  clearTimeout(timer);
  timer = setTimeout(assemble, now ? 0 : debounce);
  stale();
  debug.edited();
}

// The verdict on show is of an earlier text until the assembly of this one is back.
function stale() {
  const v = $('verdict');
  if (v.dataset.stale) return;
  v.dataset.stale = '1';
  v.className = 'busy';
  const was = v.textContent;
  v.textContent = 'Assembling…';
  if (was && result) v.append(Object.assign(document.createElement('span'), { className: 'was', textContent: ` (before this edit: ${was})` }));
}

function assemblenow() {
  clearTimeout(timer);
  timer = null;
  stale();
  assemble();
}

function epoch() {
  return String(ws.settings.epoch || '').trim();
}

async function assemble() {
  timer = null;
  // an older assembly still under way is of no use now
  if (assembling) assembler.stop('newer');
  const mine = ++asked;
  assembling = mine;
  let res;
  if (!ws.files.length) res = { nothing: 'The workspace is empty: New makes a file, Upload binary brings one, the Example menu loads a program.' };
  else if (!ws.main) res = { nothing: 'There is no source to assemble: the workspace has no .ASM file (New makes one).' };
  else {
    const files = ws.files.map((f) => ({ name: f.name, data: f.data }));
    res = await assembler.ask({ type: 'assemble', files, main: ws.main, epoch: epoch(), casesens: ws.casesens,
      warn: ws.settings.warn, width: Number(ws.settings.width), endian: ws.settings.endian }, limits.ms);
  }
  if (mine !== asked) return;
  assembling = 0;
  show(res);
  if (!timer) while (idlers.length) idlers.shift()();
}

function base(path) {
  return path.replace(/^.*[\\/]/, '');
}

// The panels with nothing to show, and why.
function blank(why) {
  result = null;
  diags = [];
  const v = $('verdict');
  delete v.dataset.stale;
  v.className = 'bad';
  v.textContent = why;
  const ul = $('errors');
  ul.replaceChildren(Object.assign(document.createElement('li'), { className: 'fatal', textContent: why }));
  for (const id of ['p-listing', 'p-hex', 'p-disasm']) $(id).textContent = '(nothing assembled)';
  $('console').textContent = '';
  symboltable(null);
  memory(null);
  downloads({ outputs: {} });
  markfile();
  drawfiles();
}

function show(res) {
  while (urls.length) URL.revokeObjectURL(urls.pop());
  if (res.nothing) return blank(res.nothing);
  if (res.stopped === 'time')
    return blank(`The assembly was stopped: kelm had not finished after ${limits.ms / 1000} s. Nothing else was assembled meanwhile; edit the source to try again.`);
  if (res.stopped) return blank(`The assembly was stopped (${res.stopped}): edit the source to try again.`);
  if (res.error) return blank(`The assembler failed: ${res.error}`);
  result = res;
  origins = null;
  diags = res.diags;
  delete $('verdict').dataset.stale;
  symboltable(res.symbols);
  verdict(res);
  errorlist(res);
  markfile();
  drawfiles();
  const lst = Object.keys(res.outputs).find((n) => /\.LST$/i.test(n));
  shown($('p-listing'), lst ? res.outputs[lst] : null, lst, '(no listing)');
  const what = '(no image or object file)';
  shown($('p-hex'), res.dump && res.dump.out, `${res.product}.dump.txt`, what, res.dump && res.dump.err);
  shown($('p-disasm'), res.disasm && res.disasm.out, `${res.product}.dis.txt`, what, res.disasm && res.disasm.err);
  $('console').textContent = `$ kelm ${commandline().join(' ')}\n${res.stdout}${res.stderr}\n(exit status ${res.status})`;
  memory(res);
  downloads(res);
}

// Shows the text of bytes in a panel: whole when it is short, else laid out only where it
// is seen (up to a few megabytes of it), with a link to the whole.
const plainmost = 64 * 1024;
const viewmost = 4 * 1024 * 1024;
const lineheight = 16;  // px, as style.css sets it for the panels
function shown(el, bytes, name, none, tail = '') {
  el.onscroll = null;
  el.prepare = null;
  el.classList.remove('virtual');
  if (!bytes) {
    el.textContent = tail || none;
    return;
  }
  if (bytes.length <= plainmost) {
    el.textContent = latin1.decode(bytes) + tail;
    return;
  }
  // a panel out of sight is laid out when it is first shown
  el.replaceChildren();
  el.prepare = () => virtual(el, bytes, name, tail);
  if (!el.hidden) el.prepare();
}

function virtual(el, bytes, name, tail) {
  el.prepare = null;
  const part = bytes.length > viewmost ? bytes.subarray(0, bytes.lastIndexOf(10, viewmost) + 1 || viewmost) : bytes;
  const starts = [0];
  for (let at = part.indexOf(10); at >= 0 && at + 1 < part.length; at = part.indexOf(10, at + 1)) starts.push(at + 1);
  const lines = starts.length;
  el.classList.add('virtual');
  const note = document.createElement('span');
  note.className = 'cut';
  note.append(part.length < bytes.length ? `the first ${lines} lines (${part.length} of ${bytes.length} bytes) are shown; ` : `${lines} lines; `,
    lazylink(name, bytes, 'text/plain', `download the whole (${bytes.length} bytes)`), tail ? ` ${tail.trim()}` : '');
  const room = document.createElement('span');
  room.className = 'room';
  room.style.height = `${lines * lineheight}px`;
  const seen = document.createElement('span');
  seen.className = 'seen';
  room.append(seen);
  el.replaceChildren(note, room);
  let drawn = -1;
  const draw = () => {
    const top = Math.max(0, el.scrollTop - room.offsetTop);
    const first = Math.max(0, Math.floor(top / lineheight) - 50);
    if (first === drawn) return;
    drawn = first;
    const last = Math.min(lines, first + Math.ceil(Math.max(el.clientHeight, window.innerHeight) / lineheight) + 100);
    seen.style.top = `${first * lineheight}px`;
    seen.textContent = latin1.decode(part.subarray(starts[first], last < lines ? starts[last] : part.length));
  };
  el.onscroll = () => requestAnimationFrame(draw);
  draw();
}

// ---- from the products back to the source

// The source line of each of the listing's lines, made at the first click on a product.
let origins = null;
function origin(row) {
  if (!result) return null;
  if (!origins) {
    const lst = Object.keys(result.outputs).find((n) => /\.LST$/i.test(n));
    const texts = new Map(ws.files.filter(istext).map((f) => [f.name.toUpperCase(), f.data]));
    origins = lst ? sourcelines(latin1.decode(result.outputs[lst]), texts, ws.main) : [];
  }
  return origins[row] || null;
}

// The line of a panel's text under the pointer, from 0: the lines are of one fixed height.
function rowat(el, e) {
  const room = el.classList.contains('virtual') && el.querySelector('.room');
  const r = (room || el).getBoundingClientRect();
  const y = room ? e.clientY - r.top : e.clientY - r.top - parseFloat(getComputedStyle(el).paddingTop) + el.scrollTop;
  return Math.floor(y / lineheight);
}

function linetext(el, row) {
  const seen = el.querySelector('.seen');
  if (!seen) return el.textContent.split('\n')[row];
  const first = Math.round(parseFloat(seen.style.top) / lineheight);
  return seen.textContent.split('\n')[row - first];
}

// A click on a line of the listing, the dump or the disassembly puts the cursor on the
// source line that made its bytes.
function fromproduct(el, e, addressof) {
  if (window.getSelection().toString()) return;  // one was selecting text, not pointing
  const row = rowat(el, e);
  let at;
  if (!addressof) at = origin(row);
  else {
    const text = linetext(el, row);
    const a = text === undefined ? null : addressof(text);
    const map = result && result.map;
    if (a === null || !map || a >= map.kinds.length || map.where[a] < 0) return;
    at = map.places[map.where[a]];
  }
  if (at) jump({ file: at.file, line: at.line, col: 1, notes: [] });
}
$('p-listing').onclick = (e) => fromproduct($('p-listing'), e, null);
const addressin = (re) => (t) => {
  const m = re.exec(t);
  return m ? parseInt(m[1], 16) : null;
};
$('p-hex').onclick = (e) => fromproduct($('p-hex'), e, addressin(/^ {2}([0-9A-F]{4,}) {2}/));
$('p-disasm').onclick = (e) => fromproduct($('p-disasm'), e, addressin(/; ([0-9A-F]{4,}) {2}/));

function commandline() {
  return ['-E', '-L', ...(ws.casesens ? ['-C'] : []), ...(ws.settings.warn ? ['-W', ws.settings.warn] : []), ws.main || ''];
}

const iswarning = (d) => d.kind === 'warning';
const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

// Warnings are no errors: kelm's status alone says whether the run failed, which it does for
// warnings only when -W holds error (or error=CLASS).
function verdict(res) {
  const v = $('verdict');
  const errors = diags.filter((d) => !iswarning(d));
  const warnings = diags.length - errors.length;
  const also = warnings ? `, ${plural(warnings, 'warning')}` : '';
  const image = Object.keys(res.outputs).find((n) => /\.BIN$/i.test(n));
  if (res.status === 0) {
    v.className = 'ok';
    v.textContent = `No error detected${also}: ${image}, ${res.outputs[image].length} bytes (${res.ms.toFixed(1)} ms)`;
  } else if (res.status === 1 && errors.length) {
    v.className = 'bad';
    v.textContent = `${plural(errors.length, 'error')} detected${also}: the object file is kept, no image`;
  } else if (res.status === 1 && warnings && /(?:^|,)error(?:=|,|$)/i.test(ws.settings.warn)) {
    v.className = 'bad';
    v.textContent = `kelm failed the run on warnings (-W ${ws.settings.warn}): ${plural(warnings, 'warning')} detected, the object file is kept, no image`;
  } else {
    v.className = 'bad';
    const why = errors.length ? errors[0].text : lastwords(res) || 'no message';
    v.textContent = `kelm stopped with status ${res.status}: ${why}`;
  }
}

// What kelm said last, or the line of a usage error that says what was wrong.
function lastwords(res) {
  return res.stderr.split('\n').find((l) => /^ ! /.test(l))?.slice(3) || res.stderr.trim().split('\n').pop();
}

// The word at fault, where the message tells what kind of word it is: the operation that is
// no instruction, the first name not defined. The column counts in the line kelm read, which
// in a macro's expansion is the body line with its arguments in place.
function culprit(d) {
  const body = d.notes.find((n) => n.macro);
  let text = body ? body.body : null;
  if (text === null) {
    const f = ws.files.find((x) => istext(x) && sameas(x.name, base(d.file)));
    text = f ? f.data.split('\n')[d.line - 1] : undefined;
  }
  if (text === undefined) return '';
  const rest = text.slice(Math.max(d.col - 1, 0)).replace(/;.*$/, '');
  const words = rest.match(/[A-Za-z_?@$.][A-Za-z0-9_?@$.]*/g) || [];
  if (/^Bad Operation/.test(d.text)) return /^\S+/.exec(rest)?.[0] || '';
  if (/^Undefined Symbol/.test(d.text)) {
    const fold = (n) => (ws.casesens ? n : n.toUpperCase());
    const known = new Set(symlist.map((x) => fold(x.name)));
    return words.find((w) => !known.has(fold(w))) || '';
  }
  return '';
}

// Where the body line of a note of expansion stands: the file and line of the macro's
// definition, counted from its MACRO line.
function bodyplace(n) {
  if (!n.macro) return null;
  const head = new RegExp(`^${n.macro.replace(/[$?.@]/g, '\\$&')}:?\\s+MACRO\\b`, ws.casesens ? 'm' : 'mi');
  for (const f of ws.files.filter(istext)) {
    const at = f.data.search(head);
    if (at < 0) continue;
    const line = f.data.slice(0, at).split('\n').length + n.bodyline;
    return { file: f.name, line, col: 1 };
  }
  return null;
}

function errorlist(res) {
  const ul = $('errors');
  ul.replaceChildren();
  for (const d of diags) {
    const li = document.createElement('li');
    li.textContent = d.file ? `${d.file}:${d.line}:${d.col}: ${d.kind}: ${d.text}` : `kelm: ${d.kind}: ${d.text}`;
    if (iswarning(d)) li.className = 'warning';
    const word = d.file && culprit(d);
    if (word) li.append(Object.assign(document.createElement('span'), { className: 'word', textContent: ` (at “${word}”)` }));
    for (const n of d.notes) {
      const s = document.createElement('span');
      s.className = 'note';
      s.textContent = `${n.file}:${n.line}: note: ${n.text}`;
      const at = bodyplace(n);
      if (at) {
        const a = Object.assign(document.createElement('a'), { href: '#', className: 'body', textContent: ` → ${at.file}:${at.line}` });
        a.title = 'the body line in its file';
        a.onclick = (e) => (e.preventDefault(), e.stopPropagation(), jump({ ...at, notes: [] }));
        s.append(a);
      }
      li.append(s);
    }
    if (d.file) li.onclick = () => jump(d);
    else li.className = 'fatal';
    ul.append(li);
  }
  // what the inspector found in the profile, each at its line, unless kelm's -W profile
  // reported it already (the same check)
  if (res.profile && res.profile.status !== 0 && !diags.some((d) => d.cls === 'profile')) {
    for (const line of res.profile.text.split('\n')) {
      const m = /^(.*?):(\d+): (.*)$/.exec(line);
      if (!m) continue;
      const f = { file: m[1], line: Number(m[2]), col: 1, notes: [] };
      const li = Object.assign(document.createElement('li'), { className: 'finding', textContent: `${m[1]}:${m[2]}: profile check: ${m[3]}` });
      li.onclick = () => jump(f);
      ul.append(li);
    }
  }
  // a failure without a message in the editor's form still says what kelm said
  if (!diags.length && res.status !== 0) {
    const text = res.stderr.trim() || res.stdout.trim().split('\n').pop() || `kelm ended with status ${res.status} and no message`;
    ul.append(Object.assign(document.createElement('li'), { className: 'fatal', textContent: `kelm (status ${res.status}): ${text}` }));
  }
  if (!ul.children.length) ul.innerHTML = '<li class="none">No errors.</li>';
}

// Moves the cursor to an error's line and column, in the file that holds it.
function jump(d) {
  const f = ws.files.find((x) => sameas(x.name, base(d.file)));
  if (!f) return;
  if (f.name !== active) open(f.name);
  const doc = view.state.doc;
  const line = doc.line(Math.min(Math.max(d.line, 1), doc.lines));
  const at = Math.min(line.from + Math.max(d.col - 1, 0), line.to);
  view.dispatch({ selection: { anchor: at }, scrollIntoView: true });
  view.focus();
}

function markfile() {
  if (!active || !states.has(active)) return;
  const doc = view.state.doc;
  const list = [];
  for (const d of diags) {
    if (!d.file || !sameas(base(d.file), active) || d.line < 1) continue;
    // a missing END is reported at the line after the last
    const line = doc.line(Math.min(d.line, doc.lines));
    const from = Math.min(line.from + Math.max(d.col - 1, 0), line.to);
    const message = [d.text, ...d.notes.map((n) => n.text)].join('\n');
    list.push({ from, to: line.to, severity: iswarning(d) ? 'warning' : 'error', message, source: d.cls ? `kelm -W ${d.cls}` : 'kelm' });
  }
  view.dispatch(setDiagnostics(view.state, list));
}

// The symbol table: the rows whose name holds the filter's text, the first of them when
// there are many (the whole file is in the Downloads).
let symlist = [];
const symmost = 200;
function symboltable(list) {
  symlist = (list || []).slice().sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  symrows();
}
function symrows() {
  const want = $('symfilter').value.trim().toUpperCase();
  const list = want ? symlist.filter((s) => s.name.toUpperCase().includes(want)) : symlist;
  const rows = [];
  for (const s of list.slice(0, symmost)) {
    const tr = document.createElement('tr');
    for (const t of [s.name, hex(s.value, 4) + 'H', s.kind]) tr.append(Object.assign(document.createElement('td'), { textContent: t }));
    rows.push(tr);
  }
  $('symbols').replaceChildren(...rows);
  $('symcount').textContent = list.length > symmost ? `the first ${symmost} of ${list.length} symbols; the filter finds the others` : `${list.length} symbols`;
}
$('symfilter').oninput = symrows;

// ---- the picture of the image's memory

let memmap = null;
const names = ['other', 'code', 'data', 'reserved'];

function memory(res) {
  const image = res && res.outputs[Object.keys(res.outputs).find((n) => /\.BIN$/i.test(n))];
  const size = image ? image.length : 0;
  const canvas = $('memory');
  memmap = res && res.map && size ? res.map : null;
  if (!memmap) {
    canvas.width = canvas.height = 0;
    $('memsum').textContent = 'No image: the picture is drawn for a clean run.';
    return;
  }
  const { count, grid: g0, pixels, width: w, height: h } = memmap.picture;
  Object.assign(memmap, g0);
  $('memsum').textContent = `${size} bytes: ` + [1, 2, 3, 0].map((k) => `${count[k]} ${names[k]}`).join(', ') +
    (g0.step > 1 ? ` (a pixel for each ${g0.step} bytes)` : '');
  canvas.width = w + g0.label;
  canvas.height = h;
  const g = canvas.getContext('2d');
  const img = new ImageData(new Uint8ClampedArray(pixels.buffer), w, h);
  g.putImageData(img, g0.label, 0);
  if (g0.label) {
    g.font = `${Math.min(g0.cell, 11)}px monospace`;
    g.fillStyle = '#24292e';
    for (let a = 0; a < size; a += g0.per) g.fillText(hex(a, 4), 2, Math.floor(a / g0.per) * g0.cell + g0.cell - 3);
  }
}

// The byte under the pointer (a mouse or a finger): its address, kind and statement.
function pointat(e) {
  if (!memmap) return;
  const r = $('memory').getBoundingClientRect();
  const sx = $('memory').width / r.width, sy = $('memory').height / r.height;
  const col = Math.floor(((e.clientX - r.left) * sx - memmap.label) / memmap.cell), row = Math.floor(((e.clientY - r.top) * sy) / memmap.cell);
  const a = (row * memmap.per + col) * memmap.step;
  if (col < 0 || col >= memmap.per || a >= memmap.kinds.length) return;
  const at = memmap.where[a];
  $('meminfo').textContent = `${hex(a, 4)}H: ${names[memmap.kinds[a]]}${at >= 0 ? ' — ' + memmap.texts[at] : ''}`;
}
$('memory').onpointermove = pointat;
$('memory').onpointerdown = pointat;

// ---- downloads

// A link to download data as name; the data becomes a blob only when the link is first
// pointed at, focused or followed, so that a result costs no copies of its files.
const urls = [];
function lazylink(name, data, type, text) {
  const a = document.createElement('a');
  a.download = name;
  a.textContent = text;
  a.href = '#';
  const make = () => {
    if (a.dataset.made) return;
    a.dataset.made = '1';
    const url = URL.createObjectURL(new Blob([data], { type }));
    urls.push(url);
    a.href = url;
  };
  a.addEventListener('pointerdown', make);
  a.addEventListener('focus', make);
  a.addEventListener('click', make);
  return a;
}
function link(ul, name, data) {
  const li = document.createElement('li');
  li.append(lazylink(name, data, 'application/octet-stream', `${name} (${data.length} bytes)`));
  ul.append(li);
}

function downloads(res) {
  // a button, not a link: the archive is made when it is asked for
  const all = $('dl-all');
  const files = [...Object.entries(res.outputs).sort(([a], [b]) => (a < b ? -1 : 1)),
    ...Object.values(res.formats || {}).filter((f) => f.data).map((f) => [f.file, f.data])];
  all.hidden = !files.length;
  all.textContent = `Download all (${files.length} files, as one .zip)`;
  all.onclick = () => save(`${(ws.main || 'kelm').replace(/\.[^.]*$/, '')}.zip`, zip(files));
  const outs = $('dl-outputs'), fmts = $('dl-formats');
  outs.replaceChildren();
  fmts.replaceChildren();
  for (const name of Object.keys(res.outputs).sort()) link(outs, name, res.outputs[name]);
  for (const [fmt, f] of Object.entries(res.formats || {})) {
    if (f.data) link(fmts, f.file, f.data);
    else fmts.append(Object.assign(document.createElement('li'), { textContent: `${fmt}: ${f.err.trim()}` }));
  }
  if (!fmts.children.length) fmts.append(Object.assign(document.createElement('li'), { textContent: '(no image or object file)' }));
}

// ---- the example machine

const defaultlimit = 10000000;  // kelmvm's own, for an empty field

function steplimit() {
  const v = String(ws.settings.limit).trim();
  return v === '' ? defaultlimit : Math.max(0, Math.floor(Number(v)) || 0);
}

let runs = 0;     // the number of the last run asked for
let running = 0;  // the number of the run under way, 0 when none
let runfile = '';  // the image it runs
const grace = 2000;  // ms a run has to answer Stop or the time cap before its worker is ended

async function runimage() {
  if (machine.busy) return;
  if (!result || !result.outputs) {
    $('runstatus').textContent = 'There is nothing to run: the last assembly made no image.';
    return;
  }
  const image = Object.keys(result.outputs).find((n) => /\.BIN$/i.test(n));
  if (!image) {
    $('runstatus').textContent = 'There is no image to run: the last assembly found errors.';
    return;
  }
  $('runstatus').textContent = 'running…';
  $('run').hidden = true;
  $('stop').hidden = false;
  const files = [{ name: image, data: result.outputs[image] }];
  const mine = (running = ++runs);
  runfile = image;
  const res = await machine.ask({ type: 'run', files, file: image, input: ws.settings.input, limit: steplimit(), trace: !!ws.settings.trace, ms: limits.ms },
    limits.ms + grace);
  if (mine === running) running = 0;
  $('run').hidden = $('run').disabled = false;
  $('stop').hidden = true;
  if (res.stopped) {
    $('runstatus').textContent = res.stopped === 'time'
      ? `${image} was stopped after ${limits.ms / 1000} s, still running (no step limit reached); its output is lost with it.`
      : res.stopped === 'stop' ? `You stopped ${image}; its output is lost with it.` : `The run of ${image} failed (${res.stopped}).`;
    $('runout').textContent = $('runtrace').textContent = '';
    return;
  }
  if (res.error) {
    $('runstatus').textContent = `The machine failed: ${res.error}`;
    return;
  }
  // a run stopped between two of its slices keeps what it wrote so far
  if (res.cut === 'time')
    $('runstatus').textContent = `${image} was stopped after ${limits.ms / 1000} s, still running (no step limit reached), after ${res.steps} steps; its output so far is below.`;
  else if (res.cut) $('runstatus').textContent = `You stopped ${image} after ${res.steps} steps; its output so far is below.`;
  else {
    const how = res.how || `ended with SYS 0, exit status ${res.status}`;
    $('runstatus').textContent = `${image} ${how} after ${res.steps} steps (status ${res.status})${res.msg ? ': ' + res.msg : ''}`;
  }
  $('runout').textContent = res.out;
  $('runtrace').textContent = res.trace.length > 2e6 ? res.trace.slice(0, 2e6) + '\n…' : res.trace;
}

// ---- the controls

function panel(name) {
  for (const o of document.querySelectorAll('#tabs button')) o.classList.toggle('on', o.dataset.panel === name);
  for (const p of document.querySelectorAll('.panel')) {
    p.hidden = p.id !== `p-${name}`;
    if (!p.hidden && p.prepare) p.prepare();
  }
}
for (const b of document.querySelectorAll('#tabs button')) b.onclick = () => panel(b.dataset.panel);

$('run').onclick = runimage;
// The run hears Stop between its slices; one that does not answer soon is ended with its worker.
$('stop').onclick = () => {
  const mine = running;
  if (!mine) return;
  machine.worker.postMessage({ type: 'stop' });
  // said at once; the run's answer, with its output so far, follows within a slice
  $('runstatus').textContent = `You stopped ${runfile}; its output so far is on its way…`;
  $('stop').hidden = true;
  $('run').hidden = false;
  $('run').disabled = true;
  setTimeout(() => running === mine && machine.stop('stop'), grace);
};
$('assemble').onclick = assemblenow;
$('main').onchange = () => {
  ws.main = $('main').value;
  changed(true);
};
$('casesens').onchange = () => {
  ws.casesens = $('casesens').checked;
  changed(true);
};
// the settings that change the products assemble again; the run's are only kept
for (const id of ['epoch', 'width', 'endian']) $(id).onchange = () => (takesettings(), changed(true));
// a -W list that could not be kept (kelm gets it as one argument) is not taken
$('warn').onchange = () => {
  if (!store.warnlist.test($('warn').value.trim())) {
    notify('A -W list holds words of letters, digits, - and =, between commas (all, truncate, no-unused, error=label, …).', 'bad');
    $('warn').value = ws.settings.warn;
    return;
  }
  takesettings();
  $('warn').value = ws.settings.warn;
  changed(true);
};
for (const id of ['limit', 'input', 'trace']) $(id).oninput = () => (takesettings(), store.save(ws), ($('sharelink').value = ''));

async function askname(text, value) {
  const got = await choose(text, [{ label: 'OK', value: 'ok' }, { label: 'Cancel', value: 'cancel' }], value);
  return got && got.value === 'ok' ? got.input.toUpperCase() : '';
}

$('add').onclick = async () => {
  let name = await askname('Name of the new file (e.g. MACROS.INC or PROG.ASM)', '');
  while (name) {
    const fault = store.namefault(name, ws.files.map((f) => f.name));
    if (!fault) break;
    name = await askname(`${fault}. Name of the new file:`, name);
  }
  if (!name) return;
  ws.files.push({ name, data: store.issource(name) ? '        END\n' : '' });
  if (!ws.main && store.issource(name)) ws.main = name;
  open(name);
  changed(true);
};

$('rename').onclick = async () => {
  const f = byname(active);
  if (!f) return;
  let name = await askname(`New name for ${f.name}`, f.name);
  while (name && name !== f.name) {
    const fault = store.namefault(name, ws.files.filter((x) => x !== f).map((x) => x.name));
    if (!fault) break;
    name = await askname(`${fault}. New name for ${f.name}:`, name);
  }
  if (!name || name === f.name) return;
  if (states.has(f.name)) states.set(name, states.get(f.name)), states.delete(f.name);
  if (ws.main === f.name) ws.main = store.issource(name) ? name : '';
  f.name = name;
  active = name;
  if (!ws.main) ws.main = (ws.files.find((x) => store.issource(x.name)) || {}).name || '';
  changed(true);
  drawfiles();
};

$('remove').onclick = async () => {
  const f = byname(active);
  if (!f) return;
  const got = await choose(`Remove ${f.name} from the workspace?`, [{ label: 'Remove', value: 'yes' }, { label: 'Cancel', value: 'no' }]);
  if (!got || got.value !== 'yes') return;
  ws.files = ws.files.filter((x) => x !== f);
  states.delete(f.name);
  if (ws.main === f.name) ws.main = (ws.files.find((x) => store.issource(x.name)) || {}).name || '';
  active = null;
  const next = ws.files[0];
  open(next ? next.name : null);
  changed(true);
};

$('upload').onchange = async (e) => {
  for (const file of e.target.files) {
    const name = file.name.toUpperCase();
    const old = ws.files.find((f) => sameas(f.name, name));
    const fault = !old && store.namefault(name, ws.files.map((f) => f.name));
    if (fault) {
      notify(`${file.name} was not taken: ${fault}. Rename the file and upload it again.`, 'bad');
      continue;
    }
    const data = new Uint8Array(await file.arrayBuffer());
    if (old) old.data = data;
    else ws.files.push({ name, data });
    states.delete(old ? old.name : name);
    open(old ? old.name : name);
  }
  e.target.value = '';
  changed(true);
};

// The link is shown and copied, never put into the page's own address: a reload goes on
// from the edits made since, which the browser keeps.
$('share').onclick = async () => {
  const url = `${location.origin}${location.pathname}${location.search}#${await store.encode(ws)}`;
  $('sharelink').value = url;
  $('sharelink').select();
  if (url.length > store.longlink)
    notify(`This link is ${url.length} characters long: browsers and mail programs refuse links over ${store.longlink}. Save workspace writes the same workspace to a file, which Open workspace reads.`, 'bad');
  else copy();
};

async function copy() {
  const url = $('sharelink').value;
  if (!url) return;
  try {
    await navigator.clipboard.writeText(url);
    $('copy').textContent = 'Copied';
  } catch {
    $('sharelink').select();
    $('copy').textContent = 'Press Ctrl+C';
  }
  setTimeout(() => ($('copy').textContent = 'Copy'), 2000);
}
$('copy').onclick = copy;

// Hands blob to the browser as a download named name.
function save(name, blob) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = name;
  a.click();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

$('save').onclick = () =>
  save(`${(ws.main || 'workspace').replace(/\.[^.]*$/, '').toLowerCase()}-workspace.json`, new Blob([store.serialise(ws)], { type: 'application/json' }));

$('openws').onchange = async (e) => {
  const file = e.target.files[0];
  e.target.value = '';
  if (!file) return;
  if (file.size > store.cap) return notify(`${file.name} was not opened: it is larger than ${store.cap / 1024 / 1024} MB, the cap of a workspace.`, 'bad');
  try {
    const next = store.parse(new Uint8Array(await file.arrayBuffer()));
    if (await replaceable(`the workspace file ${file.name}`)) setworkspace(next);
  } catch (err) {
    notify(`${file.name} was not opened: ${err.message}.`, 'bad');
  }
};

let examples = [];
// Whether the workspace holds edits of one's own: anything but an example as shipped.
function edited(w) {
  const now = JSON.stringify(store.tojson(w).files);
  return !examples.some((ex) => JSON.stringify(store.tojson(store.fromjson(ex)).files) === now);
}

// Edits of one's own are given up only when one says so.
async function replaceable(what, w = ws) {
  if (!w || !edited(w)) return true;
  const got = await choose(`Replace your workspace with ${what}? Your own edits are lost unless you keep them.`,
    [{ label: `Open ${what}`, value: 'replace' }, { label: 'Keep my workspace', value: 'keep' }]);
  return !!got && got.value === 'replace';
}

$('examples').onchange = async () => {
  const ex = examples.find((x) => x.name === $('examples').value);
  $('examples').value = '';
  if (!ex) return;
  if (!(await replaceable(`the example ${ex.name}`))) return;
  const next = store.fromjson(ex);
  next.settings = ws.settings;  // an example keeps the page's settings
  setworkspace(next);
};

$('help').onclick = () => ($('intro').hidden = !$('intro').hidden);
$('introclose').onclick = () => {
  $('intro').hidden = true;
  localStorage.setItem('kelm.playground.introduced', '1');
};

// The split between the editor and the panels: dragged, or moved by the arrow keys; the
// width is kept for the next visit.
function splitat(px) {
  const w = Math.round(Math.max(200, Math.min(px, document.body.clientWidth - 200)));
  $('left').style.width = `${w}px`;
  localStorage.setItem('kelm.playground.split', String(w));
}
$('split').onpointerdown = (e) => {
  const split = $('split');
  split.setPointerCapture(e.pointerId);
  const x0 = e.clientX, w0 = $('left').getBoundingClientRect().width;
  split.onpointermove = (m) => splitat(w0 + m.clientX - x0);
  split.onpointerup = () => (split.onpointermove = split.onpointerup = null);
};
$('split').onkeydown = (e) => {
  const step = { ArrowLeft: -40, ArrowRight: 40 }[e.key];
  if (step) e.preventDefault(), splitat($('left').getBoundingClientRect().width + step);
};
if (localStorage.getItem('kelm.playground.split')) $('left').style.width = `${localStorage.getItem('kelm.playground.split')}px`;

// the page's keys work outside the editor too; the browser's Save page gives way to Ctrl+S
document.addEventListener('keydown', (e) => {
  if (e.defaultPrevented || !(e.ctrlKey || e.metaKey) || e.altKey) return;
  const k = e.key.toLowerCase();
  if (k === 's' && !e.shiftKey) e.preventDefault(), keep();
  else if (k === 'enter') e.preventDefault(), e.shiftKey ? runimage() : assemblenow();
});

// ---- start

// A link is read once: its workspace is checked, taken (asking first when it would replace
// edits of one's own) or refused with a word, and the fragment leaves the address.
async function fromlink(stored) {
  if (!/(?:^#?|&)w=/.test(location.hash)) return null;
  const hash = location.hash;
  window.history.replaceState(null, '', `${location.pathname}${location.search}`);
  let shared;
  try {
    shared = await store.decode(hash.slice(1));
  } catch (err) {
    notify(`The link's workspace was not opened: ${err.message}.${stored ? ' Your own workspace is kept.' : ''}`, 'bad');
    return null;
  }
  if (stored && JSON.stringify(store.tojson(stored)) !== JSON.stringify(store.tojson(shared)) && !(await replaceable("the link's workspace", stored))) {
    notify("Your workspace is kept; the link's was not opened.", 'info');
    return null;
  }
  return shared;
}

// a link pasted into the address of the open page is taken as at a visit
window.addEventListener('hashchange', async () => {
  const shared = await fromlink(ws);
  if (shared) setworkspace(shared);
});

async function start() {
  const params = new URLSearchParams(location.search);
  examples = await (await fetch('examples.json')).json();
  for (const ex of examples) $('examples').append(new Option(ex.name, ex.name));
  let stored = null;
  try {
    stored = store.load();
  } catch (err) {
    notify(`The workspace kept in this browser could not be opened: ${err.message}. It is set aside under the key ${store.asidekey} of the page's storage.`, 'bad');
  }
  const shared = await fromlink(stored);
  const first = shared || stored || (examples[0] && store.fromjson(examples[0])) || store.fromjson({ files: [] });
  if (params.has('epoch')) first.settings.epoch = params.get('epoch');
  if (!localStorage.getItem('kelm.playground.introduced')) $('intro').hidden = false;
  setworkspace(first);
  if ('serviceWorker' in navigator && location.protocol.startsWith('http') && !params.has('nosw')) {
    navigator.serviceWorker.register('sw.js').catch(() => {});
  }
}

// What the browser tests and the benchmark read: the last result, and a promise that
// settles once the assembly of what the editors hold now is shown.
window.playground = {
  get result() {
    return result;
  },
  get workspace() {
    return ws;
  },
  // the editor, for the tests of its language features
  get view() {
    return view;
  },
  idle() {
    return new Promise((resolve) => (!assembling && !timer ? resolve() : idlers.push(resolve)));
  },
  setworkspace(j) {
    setworkspace(store.fromjson(j));
  },
  ask,
  limits,
  debug: debug.probe,
  // ends whatever the assembler's worker is doing, as a newer edit would
  stop() {
    assembler.stop('newer');
  },
};

start();
