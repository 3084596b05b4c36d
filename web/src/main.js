// The playground page: the workspace's editors, the assembly as you type in the worker, and
// the panels that show what kelm, kelmdump and the example machine made of it.
import { EditorState } from '@codemirror/state';
import { EditorView, keymap, lineNumbers, highlightActiveLine, highlightActiveLineGutter, drawSelection } from '@codemirror/view';
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { syntaxHighlighting } from '@codemirror/language';
import { lintGutter, setDiagnostics } from '@codemirror/lint';
import { kelm, profile, kelmstyle } from './kelmlang.js';
import { diagnostics, memorymap, symbols, hex } from './outputs.js';
import * as store from './workspace.js';

const $ = (id) => document.getElementById(id);
const latin1 = new TextDecoder('latin1');
const debounce = 250;  // ms of quiet typing before an assembly starts

// ---- the worker

const worker = new Worker('worker.js');
let nextid = 1;
const waiting = new Map();
worker.onmessage = (e) => {
  const done = waiting.get(e.data.id);
  waiting.delete(e.data.id);
  if (done) done(e.data);
};
function ask(req) {
  req.id = nextid++;
  return new Promise((resolve) => {
    waiting.set(req.id, resolve);
    worker.postMessage(req);
  });
}

// ---- the workspace and its editors

let ws = null;         // { main, casesens, files: [{ name, data }] }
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

function newstate(f) {
  return EditorState.create({
    doc: f.data,
    extensions: [
      lineNumbers(), highlightActiveLineGutter(), history(), drawSelection(), highlightActiveLine(),
      keymap.of([...defaultKeymap, ...historyKeymap]),
      languageof(f.name), syntaxHighlighting(kelmstyle), lintGutter(),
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
  if (!f) return;
  active = name;
  if (istext(f)) {
    if (!states.has(name)) states.set(name, newstate(f));
    view.setState(states.get(name));
    $('editor').hidden = false;
    $('binview').hidden = true;
    markfile();
    showcursor(view.state);
  } else {
    $('editor').hidden = true;
    $('binview').hidden = false;
    $('binview').textContent = `${name}: a binary file of ${f.data.length} bytes, which BINCLUDE ${name} takes byte for byte. Upload another to replace it.`;
    $('cursor').textContent = name;
  }
  drawfiles();
}

function drawfiles() {
  const nav = $('files');
  nav.replaceChildren();
  for (const f of ws.files) {
    const b = document.createElement('button');
    b.textContent = f.name + (store.isbinary(f) ? ' (binary)' : '');
    b.dataset.file = f.name;
    b.className = f.name === active ? 'on' : '';
    const bad = diags.some((d) => d.file && sameas(base(d.file), f.name));
    if (bad) b.textContent += ' ●';
    b.onclick = () => open(f.name);
    nav.append(b);
  }
  const sel = $('main');
  sel.replaceChildren();
  for (const f of ws.files.filter((x) => /\.ASM$/i.test(x.name))) sel.append(new Option(f.name, f.name, false, f.name === ws.main));
  $('casesens').checked = !!ws.casesens;
}

function setworkspace(next) {
  ws = next;
  states.clear();
  active = null;
  diags = [];
  const first = byname(ws.main) || ws.files.find(istext) || ws.files[0];
  if (first) open(first.name);
  else drawfiles();
  changed(true);
}

// ---- assembling as you type

let timer = null;
let busy = false;
let again = false;
const idlers = [];

function changed(now) {
  store.save(ws);
  $('sharelink').value = '';
  clearTimeout(timer);
  timer = setTimeout(assemble, now ? 0 : debounce);
  $('verdict').className = 'busy';
}

function epoch() {
  return $('epoch').value.trim();
}

async function assemble() {
  timer = null;
  if (busy) {
    again = true;
    return;
  }
  busy = true;
  const files = ws.files.map((f) => ({ name: f.name, data: f.data }));
  const res = await ask({ type: 'assemble', files, main: ws.main || '', epoch: epoch(), casesens: ws.casesens,
    width: Number($('width').value), endian: $('endian').value });
  busy = false;
  if (again) {
    again = false;
    assemble();
    return;
  }
  show(res);
  if (!timer) while (idlers.length) idlers.shift()();
}

function base(path) {
  return path.replace(/^.*[\\/]/, '');
}

function show(res) {
  result = res;
  if (res.error) {
    $('verdict').className = 'bad';
    $('verdict').textContent = `The assembler failed: ${res.error}`;
    return;
  }
  diags = diagnostics(res.stderr);
  verdict(res);
  errorlist();
  markfile();
  drawfiles();
  const lst = Object.keys(res.outputs).find((n) => /\.LST$/i.test(n));
  $('p-listing').textContent = lst ? latin1.decode(res.outputs[lst]) : '(no listing)';
  $('p-hex').textContent = res.dump ? res.dump.out + res.dump.err : '(no image or object file)';
  $('p-disasm').textContent = res.disasm ? res.disasm.out + res.disasm.err : '(no image or object file)';
  $('console').textContent = `$ kelm ${commandline().join(' ')}\n${res.stdout}${res.stderr}\n(exit status ${res.status})`;
  symboltable(res.outputs['kelmsym.sym']);
  memory(res, lst);
  downloads(res);
}

function commandline() {
  return ['-E', '-L', ...(ws.casesens ? ['-C'] : []), ws.main || ''];
}

function verdict(res) {
  const v = $('verdict');
  const errors = diags.filter((d) => d.kind !== 'note');
  const image = Object.keys(res.outputs).find((n) => /\.BIN$/i.test(n));
  if (res.status === 0) {
    v.className = 'ok';
    v.textContent = `No error detected: ${image}, ${res.outputs[image].length} bytes (${res.ms.toFixed(1)} ms)`;
  } else if (res.status === 1 && errors.length) {
    v.className = 'bad';
    v.textContent = `${errors.length} error${errors.length > 1 ? 's' : ''} detected: the object file is kept, no image`;
  } else {
    v.className = 'bad';
    const why = errors.length ? errors[0].text : res.stderr.trim().split('\n').pop() || 'no message';
    v.textContent = `kelm stopped with status ${res.status}: ${why}`;
  }
}

function errorlist() {
  const ul = $('errors');
  ul.replaceChildren();
  for (const d of diags) {
    const li = document.createElement('li');
    li.textContent = d.file ? `${d.file}:${d.line}:${d.col}: ${d.kind}: ${d.text}` : `kelm: ${d.kind}: ${d.text}`;
    for (const n of d.notes) {
      const s = document.createElement('span');
      s.className = 'note';
      s.textContent = `${n.file}:${n.line}: note: ${n.text}`;
      li.append(s);
    }
    if (d.file) li.onclick = () => jump(d);
    ul.append(li);
  }
  if (!diags.length) ul.innerHTML = '<li class="none">No errors.</li>';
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
    list.push({ from, to: line.to, severity: 'error', message, source: 'kelm' });
  }
  view.dispatch(setDiagnostics(view.state, list));
}

function symboltable(sym) {
  const body = $('symbols');
  body.replaceChildren();
  for (const s of symbols(sym).sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))) {
    const tr = document.createElement('tr');
    for (const t of [s.name, hex(s.value, 4) + 'H', s.kind]) {
      const td = document.createElement('td');
      td.textContent = t;
      tr.append(td);
    }
    body.append(tr);
  }
}

// ---- the picture of the image's memory

let memmap = null;
const colours = ['#e1e4e8', '#2188ff', '#f9a825', '#a0a0a0'];
const names = ['other', 'code', 'data', 'reserved'];

function memory(res, lst) {
  const image = res.outputs[Object.keys(res.outputs).find((n) => /\.BIN$/i.test(n))];
  const size = image ? image.length : 0;
  const canvas = $('memory');
  memmap = lst && size ? memorymap(latin1.decode(res.outputs[lst]), size) : null;
  if (!memmap) {
    canvas.width = canvas.height = 0;
    $('memsum').textContent = 'No image: the picture is drawn for a clean run.';
    return;
  }
  const count = [0, 0, 0, 0];
  for (const k of memmap.kinds) count[k]++;
  $('memsum').textContent = `${size} bytes: ` + [1, 2, 3, 0].map((k) => `${count[k]} ${names[k]}`).join(', ');
  const per = 32;
  const cell = size > 16384 ? 3 : size > 4096 ? 6 : 14;
  memmap.per = per;
  memmap.cell = cell;
  canvas.width = per * cell + 60;
  canvas.height = Math.ceil(size / per) * cell;
  const g = canvas.getContext('2d');
  g.font = `${Math.min(cell, 11)}px monospace`;
  for (let a = 0; a < size; a++) {
    const x = 60 + (a % per) * cell, y = Math.floor(a / per) * cell;
    g.fillStyle = colours[memmap.kinds[a]];
    g.fillRect(x, y, cell - 1, cell - 1);
    if (a % per === 0 && cell >= 10) {
      g.fillStyle = '#24292e';
      g.fillText(hex(a, 4), 2, y + cell - 3);
    }
  }
}

$('memory').onmousemove = (e) => {
  if (!memmap) return;
  const r = e.target.getBoundingClientRect();
  const col = Math.floor((e.clientX - r.left - 60) / memmap.cell), row = Math.floor((e.clientY - r.top) / memmap.cell);
  const a = row * memmap.per + col;
  if (col < 0 || col >= memmap.per || a >= memmap.kinds.length) return;
  $('meminfo').textContent = `${hex(a, 4)}H: ${names[memmap.kinds[a]]}${memmap.where[a] ? ' — ' + memmap.where[a] : ''}`;
};

// ---- downloads

const urls = [];
function link(ul, name, data) {
  const url = URL.createObjectURL(new Blob([data], { type: 'application/octet-stream' }));
  urls.push(url);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.textContent = `${name} (${data.length} bytes)`;
  const li = document.createElement('li');
  li.append(a);
  ul.append(li);
}

function downloads(res) {
  while (urls.length) URL.revokeObjectURL(urls.pop());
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

const stops = { 0: 'ran to its HALT', 1: 'could not be loaded', 3: 'stopped on a fault', 4: 'reached the step limit' };

async function runimage() {
  if (!result || !result.outputs) return;
  const image = Object.keys(result.outputs).find((n) => /\.BIN$/i.test(n));
  if (!image) {
    $('runstatus').textContent = 'There is no image to run: the last assembly found errors.';
    return;
  }
  $('runstatus').textContent = 'running…';
  const files = [{ name: image, data: result.outputs[image] }];
  const limit = Math.max(0, Number($('limit').value) || 0);
  const res = await ask({ type: 'run', files, file: image, input: $('input').value, limit, trace: $('trace').checked });
  const how = stops[res.status] || `ended with SYS 0, exit status ${res.status}`;
  $('runstatus').textContent = `${image} ${how} after ${res.steps} steps (status ${res.status})${res.msg ? ': ' + res.msg : ''}`;
  $('runout').textContent = res.out;
  $('runtrace').textContent = res.trace.length > 2e6 ? res.trace.slice(0, 2e6) + '\n…' : res.trace;
}

// ---- the controls

for (const b of document.querySelectorAll('#tabs button')) {
  b.onclick = () => {
    for (const o of document.querySelectorAll('#tabs button')) o.classList.toggle('on', o === b);
    for (const p of document.querySelectorAll('.panel')) p.hidden = p.id !== `p-${b.dataset.panel}`;
  };
}

$('run').onclick = runimage;
$('main').onchange = () => {
  ws.main = $('main').value;
  changed(true);
};
$('casesens').onchange = () => {
  ws.casesens = $('casesens').checked;
  changed(true);
};
$('width').onchange = $('endian').onchange = () => changed(true);
$('epoch').onchange = () => {
  localStorage.setItem('kelm.playground.epoch', epoch());
  changed(true);
};

function goodname(name) {
  return /^[A-Za-z0-9_$-]{1,8}(\.[A-Za-z0-9_$]{1,3})?$/.test(name);
}

$('add').onclick = () => {
  const name = (prompt('Name of the new file (e.g. MACROS.INC or PROG.ASM)') || '').trim().toUpperCase();
  if (!name) return;
  if (!goodname(name) || ws.files.some((f) => sameas(f.name, name))) return alert(`${name}: not a new DOS-style file name`);
  ws.files.push({ name, data: /\.ASM$/i.test(name) ? '        END\n' : '' });
  if (!ws.main && /\.ASM$/i.test(name)) ws.main = name;
  open(name);
  changed(true);
};

$('rename').onclick = () => {
  const f = byname(active);
  if (!f) return;
  const name = (prompt(`New name for ${f.name}`, f.name) || '').trim().toUpperCase();
  if (!name || name === f.name) return;
  if (!goodname(name) || ws.files.some((x) => sameas(x.name, name))) return alert(`${name}: not a new DOS-style file name`);
  if (states.has(f.name)) states.set(name, states.get(f.name)), states.delete(f.name);
  if (ws.main === f.name) ws.main = name;
  f.name = name;
  active = name;
  changed(true);
  drawfiles();
};

$('remove').onclick = () => {
  const f = byname(active);
  if (!f || !confirm(`Remove ${f.name} from the workspace?`)) return;
  ws.files = ws.files.filter((x) => x !== f);
  states.delete(f.name);
  if (ws.main === f.name) ws.main = (ws.files.find((x) => /\.ASM$/i.test(x.name)) || {}).name || '';
  active = null;
  const next = ws.files[0];
  if (next) open(next.name);
  changed(true);
  drawfiles();
};

$('upload').onchange = async (e) => {
  for (const file of e.target.files) {
    const name = file.name.toUpperCase();
    const data = new Uint8Array(await file.arrayBuffer());
    const old = ws.files.find((f) => sameas(f.name, name));
    if (old) old.data = data;
    else ws.files.push({ name, data });
    states.delete(name);
    open(old ? old.name : name);
  }
  e.target.value = '';
  changed(true);
};

$('share').onclick = async () => {
  const url = `${location.origin}${location.pathname}${location.search}#${await store.encode(ws)}`;
  $('sharelink').value = url;
  $('sharelink').select();
  window.history.replaceState(null, '', url);
  navigator.clipboard?.writeText(url).catch(() => {});
};

let examples = [];
// An example replaces the workspace: edits of one's own are given up only when one says so.
function edited() {
  const now = JSON.stringify(store.tojson(ws).files);
  return !examples.some((ex) => JSON.stringify(store.tojson(store.fromjson(ex)).files) === now);
}

$('examples').onchange = () => {
  const ex = examples.find((x) => x.name === $('examples').value);
  if (ex && (!edited() || confirm(`Replace the workspace with the example ${ex.name}? Your changes are lost unless you have shared them.`)))
    setworkspace(store.fromjson(ex));
  $('examples').value = '';
};

// ---- start

async function start() {
  const params = new URLSearchParams(location.search);
  $('epoch').value = params.get('epoch') ?? localStorage.getItem('kelm.playground.epoch') ?? '';
  examples = await (await fetch('examples.json')).json();
  for (const ex of examples) $('examples').append(new Option(ex.name, ex.name));
  const shared = await store.decode(location.hash.slice(1));
  const first = shared || store.load() || (examples[0] && store.fromjson(examples[0])) || { main: '', files: [] };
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
  idle() {
    return new Promise((resolve) => (!busy && !timer ? resolve() : idlers.push(resolve)));
  },
  setworkspace(j) {
    setworkspace(store.fromjson(j));
  },
  ask,
};

start();
