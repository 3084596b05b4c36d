// The Run panel's debugger: breakpoints in the editors' gutters, the commands, the current
// line in the editor, the registers, a memory view that follows a symbol and the console,
// over a session in the debug worker (debugworker.js), which builds the program with its
// source map and says where each stop stands. Before a session, a breakpoint set on a line
// without code goes to the next line with code by the page's last result: each address of
// the image belongs to the source line whose statement emitted it, a macro's expansion to
// the line of its call, as the listing says and the panels' clicks find it.
import { Prec, StateEffect, StateField, RangeSet } from '@codemirror/state';
import { EditorView, Decoration, GutterMarker, gutter, keymap } from '@codemirror/view';
import { sourcelines, hex } from './outputs.js';

const $ = (id) => document.getElementById(id);
const latin1 = new TextDecoder('latin1');

// The commands, as debugger.h numbers them.
const cmds = { cont: 0, step: 1, next: 2, out: 3, to: 4, stepi: 5, back: 6, backi: 7, rcont: 8 };

let hooks = null;  // what the page gives: its view, its files and its last result

// ---- the lines with code, by the page's last result

// For each file the lines that hold code, in order; null when the result has no map of its
// image. An address belongs to the source line whose statement emitted it, a macro's
// expansion to the line of its call: the map's places when it has them (the assembler's
// ranges), else the listing's lines that sourcelines reads.
export function codelines(res, files, main) {
  const lst = res && Object.keys(res.outputs).find((n) => /\.LST$/i.test(n));
  const bin = res && Object.keys(res.outputs).find((n) => /\.BIN$/i.test(n));
  if (!bin || !res.map || (!res.map.places && !lst)) return null;
  const texts = new Map(files.filter((f) => typeof f.data === 'string').map((f) => [f.name.toUpperCase(), f.data]));
  const places = res.map.places || sourcelines(latin1.decode(res.outputs[lst]), texts, main);
  const index = res.map.places ? (w) => w : (w) => res.map.rows[w];
  const code = new Map();
  for (let a = 0; a < res.outputs[bin].length; a++) {
    const w = res.map.where[a];
    const o = res.map.kinds[a] === 1 && w >= 0 ? places[index(w)] : null;
    if (!o) continue;
    const f = o.file.replace(/^.*[\\/]/, '').toUpperCase();
    if (!code.has(f)) code.set(f, new Set());
    code.get(f).add(o.line);
  }
  for (const [f, set] of code) code.set(f, [...set].sort((x, y) => x - y));
  return code;
}

// The first line at or after line of the file that holds code, or 0.
function codeline(code, file, line) {
  return (code.get(file.toUpperCase()) || []).find((l) => l >= line) || 0;
}

// ---- the editor's part: the breakpoints' gutter and the current line

// A breakpoint's effect: set (on) or cleared at pos; one the session's map found no code for
// at or after its line is set unverified, hollow.
const breakeffect = StateEffect.define({ map: (v, m) => ({ ...v, pos: m.mapPos(v.pos) }) });
class Breakmarker extends GutterMarker {
  constructor(verified) {
    super();
    this.verified = verified;
  }
  eq(other) {
    return other.verified === this.verified;
  }
  toDOM() {
    const title = this.verified ? 'a breakpoint: a click clears it' : 'the build has no code at or after this line: the breakpoint stops nothing';
    return Object.assign(document.createElement('span'), { className: this.verified ? 'cm-breakpoint' : 'cm-breakpoint unverified', textContent: this.verified ? '●' : '○', title });
  }
}
const breakmarker = new Breakmarker(true);
const unverified = new Breakmarker(false);

// The breakpoints of a file go with its text as it is edited.
const breakfield = StateField.define({
  create: () => RangeSet.empty,
  update(set, tr) {
    set = set.map(tr.changes);
    for (const e of tr.effects) {
      if (!e.is(breakeffect)) continue;
      set = set.update({ filter: (from) => from !== e.value.pos });
      if (e.value.on) set = set.update({ add: [(e.value.unverified ? unverified : breakmarker).range(e.value.pos)] });
    }
    return set;
  },
});

const lineeffect = StateEffect.define();
const currentline = Decoration.line({ class: 'cm-debugline' });
const linefield = StateField.define({
  create: () => Decoration.none,
  update(deco, tr) {
    deco = deco.map(tr.changes);
    for (const e of tr.effects) if (e.is(lineeffect)) deco = e.value === null ? Decoration.none : Decoration.set([currentline.range(e.value)]);
    return deco;
  },
  provide: (f) => EditorView.decorations.from(f),
});

function breaklines(state) {
  const list = [];
  const set = state.field(breakfield, false);
  if (!set) return list;
  for (let c = set.iter(); c.value; c.next()) list.push(state.doc.lineAt(c.from).number);
  return list;
}

// A click in the gutter sets a breakpoint on the line, or on the next line that holds code
// when the last assembly put none there; a second click takes it away.
function togglebreak(view, lineno) {
  const code = table();
  const has = breaklines(view.state);
  const at = !has.includes(lineno) && code ? codeline(code, hooks.active(), lineno) || lineno : lineno;
  view.dispatch({ effects: breakeffect.of({ pos: view.state.doc.line(at).from, on: !has.includes(at) }) });
  sendbreaks();
  return true;
}

const breakgutter = gutter({
  class: 'cm-breakgutter',
  markers: (v) => v.state.field(breakfield),
  initialSpacer: () => breakmarker,
  domEventHandlers: {
    mousedown(view, line) {
      return togglebreak(view, view.state.doc.lineAt(line.from).number);
    },
  },
});

const theme = EditorView.baseTheme({
  '.cm-breakgutter .cm-gutterElement': { cursor: 'pointer', color: '#d73a49', paddingLeft: '3px' },
  '.cm-breakgutter .cm-gutterElement:hover': { backgroundColor: '#fde' },
  '.cm-breakpoint.unverified': { color: '#959da5' },
  '.cm-debugline': { backgroundColor: '#fff3a8 !important', boxShadow: 'inset 3px 0 #e36209' },
});

// The keys of the debugger, as the common editors give them.
const keys = [
  { key: 'F5', run: () => (keyed('cont'), true) },
  { key: 'Shift-F5', run: () => (stop(), true) },
  { key: 'F6', run: () => (pause(), true) },
  { key: 'F9', run: (v) => togglebreak(v, v.state.doc.lineAt(v.state.selection.main.head).number) },
  { key: 'F10', run: () => (keyed('next'), true) },
  { key: 'Mod-F10', run: () => (keyed('to'), true) },
  { key: 'F11', run: () => (keyed('step'), true) },
  { key: 'Shift-F11', run: () => (keyed('out'), true) },
];

export function extensions() {
  return [breakfield, linefield, breakgutter, theme, Prec.high(keymap.of(keys))];
}

// ---- the session

let worker = null;
let waiting = new Map();
let nextid = 1;
function ask(req) {
  if (!worker) {
    worker = new Worker('debugworker.js', { type: 'module' });
    worker.onmessage = (e) => {
      if (e.data.breaks && e.data.id === undefined) return void placebreaks(e.data.breaks);
      if (e.data.follow && e.data.id === undefined) return void (session && session.last && memoryview({ ...session.last, follow: e.data.follow }, null));
      const done = waiting.get(e.data.id);
      waiting.delete(e.data.id);
      if (done) done(e.data);
    };
  }
  req.id = nextid++;
  return new Promise((resolve) => {
    waiting.set(req.id, resolve);
    worker.postMessage(req);
  });
}

// A worker that does not answer Pause is ended, and the session with it.
function endworker() {
  if (worker) worker.terminate();
  worker = null;
  const left = [...waiting.values()];
  waiting = new Map();
  for (const w of left) w({ lost: true });
}

let session = null;  // { image, last, stale }: the image, the last stop, whether edits came since
let running = 0;  // the number of the command under way, 0 when none
let commands = 0;
let current = null;  // { file, line } the machine stands at
let cache = { res: null, code: null };

// The lines with code of the page's last result.
function table() {
  const res = hooks.result();
  if (cache.res !== res) cache = { res, code: codelines(res, hooks.files(), hooks.main()) };
  return cache.code;
}

// Every file's breakpoints, by line.
function breaklist() {
  const list = [];
  for (const f of hooks.files()) {
    const st = hooks.stateof(f.name);
    if (st) for (const line of breaklines(st)) list.push({ file: f.name, line });
  }
  return list;
}

function sendbreaks() {
  if (session && worker) worker.postMessage({ type: 'breaks', breaks: breaklist() });
}

// A breakpoint that the session's map set on a later line (the next with code) moves there;
// one it found no code for is shown unverified.
function placebreaks(list) {
  for (const b of list || []) {
    const st = hooks.stateof(b.file);
    if (!st || !breaklines(st).includes(b.line) || b.at > st.doc.lines) continue;
    const pos = st.doc.line(b.line).from;
    const effects = [breakeffect.of({ pos, on: !!b.at && b.at === b.line })];
    if (!b.at) effects.push(breakeffect.of({ pos, on: true, unverified: true }));
    else if (b.at !== b.line && !breaklines(st).includes(b.at)) effects.push(breakeffect.of({ pos: st.doc.line(b.at).from, on: true }));
    hooks.update(b.file, st.update({ effects }));
  }
}

function buttons() {
  const live = !!session;
  $('dbg-start').textContent = live ? 'Restart' : 'Debug';
  for (const id of ['cont', 'step', 'next', 'out', 'back', 'stepi', 'backi', 'to', 'rcont']) $(`dbg-${id}`).disabled = !live || running;
  $('dbg-pause').disabled = !running;
  $('dbg-stop').disabled = !live;
  $('dbg-start').disabled = running;
}

function say(text) {
  $('dbgstatus').textContent = text;
}

async function start() {
  if (running) return;
  await hooks.idle();
  const res = hooks.result();
  const bin = res && Object.keys(res.outputs).find((n) => /\.BIN$/i.test(n));
  if (!bin) return say(res ? 'There is no image to debug: the last assembly found errors.' : 'There is nothing to debug: the last assembly made no image.');
  hooks.reveal();
  if (session) await ask({ type: 'end' });
  session = { image: bin, last: null, stale: false };
  $('dbgstale').hidden = true;
  const files = hooks.files().map((f) => ({ name: f.name, data: f.data }));
  const got = await ask({ type: 'start', files, main: hooks.main(), casesens: hooks.casesens(), epoch: hooks.epoch(), input: hooks.settings().input || '', breaks: breaklist(), follow: $('dbgfollow').value });
  if (got.error || got.lost) {
    session = null;
    buttons();
    return say(`The debugger could not start: ${got.error || 'its worker was lost'}`);
  }
  placebreaks(got.breaks);
  show(got);
  buttons();
}

async function command(name) {
  if (!session || running) return;
  const to = name === 'to' ? { file: hooks.active() || '', line: hooks.cursorline() } : {};
  running = ++commands;
  buttons();
  say('running…');
  const got = await ask({ type: 'cmd', cmd: cmds[name], ...to, follow: $('dbgfollow').value });
  running = 0;
  if (got.lost && !session) return;  // Stop ended it
  if (got.lost) {
    session = null;
    current = null;
    shown();
    buttons();
    return say('The debugger did not answer Pause and was ended; Debug starts again.');
  }
  show(got);
  buttons();
}

function keyed(name) {
  if (!session && name === 'cont') return start();
  return command(name);
}

function pause() {
  if (!running || !worker) return;
  worker.postMessage({ type: 'pause' });
  const mine = running;
  setTimeout(() => running === mine && endworker(), 2000);
}

async function stop() {
  if (!session) return;
  if (running) endworker();
  else await ask({ type: 'end' });
  session = null;
  running = 0;
  current = null;
  shown();
  $('dbgstale').hidden = true;
  buttons();
  say('The debugging session is ended; Debug starts a new one.');
}

const regnames = ['%A', '%R1', '%R2', '%R3', '%R4', '%R5', '%R6', '%R7', '%SP', '%PC', '%Z', '%C'];

// Where a stop stands: its line, with the body line of a macro's expansion as an inner frame.
function place(s) {
  const p = s.place;
  if (!p) return `${hex(s.pc, 4)}H (no source line${s.mapped ? '' : ': the session has no source map'})`;
  return `${p.file}:${p.line}${p.macro ? ` (in ${p.macro}, its body line ${p.body})` : ''}`;
}

function show(s) {
  const last = session.last;
  session.last = s;
  const where = place(s);
  const stopped = {
    start: `Stopped before the first instruction, at ${where}.`,
    done: `Stopped at ${where}.`,
    break: `Breakpoint at ${where}.`,
    paused: `Paused at ${where}.`,
    ended: s.stop === 2 ? `The program exited with status ${s.status} (SYS 0).` : 'The program halted.',
    fault: `The machine stopped on a fault at ${where}: ${s.msg}.`,
    oldest: s.full ? `Back at the oldest step the record keeps (the last ${s.bound} steps), at ${where}.` : `Back at the start of the run, at ${where}.`,
    refused: `Not done: ${s.msg}.`,
  }[s.why];
  say(`${stopped} ${s.steps} steps${s.past ? `; ${s.past} can be stepped back` : ''}.`);
  $('dbgwhere').textContent = s.pc < 0x10000 ? `=> ${s.where}` : s.where;
  registers(s, last);
  memoryview(s, last);
  const out = latin1.decode(s.out);
  const now = out.length - s.outahead;
  const ahead = Object.assign(document.createElement('span'), { className: 'ahead', textContent: out.slice(now), title: 'written by the steps taken back' });
  $('dbgconsole').replaceChildren(out.slice(0, now), ahead);
  const at = s.place;
  current = at ? { file: hooks.files().find((f) => f.name.toUpperCase() === at.file.toUpperCase())?.name || at.file, line: at.line } : null;
  if (current && hooks.active() !== current.file) hooks.open(current.file);
  shown(true);
}

function registers(s, last) {
  const vals = [...s.regs, s.sp, s.pc, s.z, s.c];
  const was = last && [...last.regs, last.sp, last.pc, last.z, last.c];
  const rows = regnames.map((name, i) => {
    const tr = document.createElement('tr');
    const v = vals[i];
    const text = i < 10 ? `${hex(v, 4)}H` : String(v);
    const note = i < 8 ? String(v) : i === 8 && v >= 0x10000 ? '(the stack is empty)' : '';
    for (const c of [name, text, note]) tr.append(Object.assign(document.createElement('td'), { textContent: c }));
    if (was && was[i] !== v) tr.className = 'changed';
    tr.dataset.reg = name;
    return tr;
  });
  $('dbgregs').replaceChildren(...rows);
}

function memoryview(s, last) {
  const pre = $('dbgmem');
  if (s.follow.error) {
    pre.textContent = `${s.follow.error} (an expression of symbols, registers such as %SP and numbers such as 27H)`;
    return;
  }
  const a0 = s.follow.at;
  const rows = [];
  for (let r = 0; r < 8; r++) {
    const at = (a0 + r * 16) & 0xffff;
    const line = [`${hex(at, 4)} `];
    let chars = '';
    for (let k = 0; k < 16; k++) {
      const a = (at + k) & 0xffff;
      const b = s.mem[a];
      const span = Object.assign(document.createElement('span'), { textContent: ` ${hex(b, 2)}` });
      if (last && last.mem[a] !== b) span.className = 'changed';
      line.push(span);
      chars += b >= 32 && b < 127 ? String.fromCharCode(b) : '.';
    }
    line.push(`  ${chars}\n`);
    rows.push(...line);
  }
  pre.replaceChildren(...rows);
}

// Shows the current line in the editor when the file in it is the one the machine stands in.
export function shown(scroll) {
  const view = hooks.view;
  const here = current && hooks.active() && current.file.toUpperCase() === hooks.active().toUpperCase();
  const doc = view.state.doc;
  const pos = here && current.line <= doc.lines ? doc.line(current.line).from : null;
  view.dispatch({ effects: lineeffect.of(pos), ...(scroll && pos !== null ? { selection: { anchor: pos }, scrollIntoView: true } : {}) });
}

// An edit leaves the session running on the program as it was built, and says so.
export function edited() {
  if (!session || session.stale) return;
  session.stale = true;
  $('dbgstale').hidden = false;
}

export function setup(h) {
  hooks = h;
  $('dbg-start').onclick = start;
  $('dbg-restart').onclick = start;
  for (const name of Object.keys(cmds)) $(`dbg-${name}`).onclick = () => command(name);
  $('dbg-pause').onclick = pause;
  $('dbg-stop').onclick = stop;
  $('dbgfollow').oninput = () => session && worker && worker.postMessage({ type: 'follow', follow: $('dbgfollow').value });
  // the keys work outside the editor too
  document.addEventListener('keydown', (e) => {
    if (e.defaultPrevented || e.target.closest?.('.cm-editor') || e.altKey || e.metaKey) return;
    const k = (e.shiftKey ? 'Shift-' : '') + (e.ctrlKey ? 'Mod-' : '') + e.key;
    const hit = keys.find((x) => x.key === k && x.key !== 'F9');
    if (hit) e.preventDefault(), hit.run();
  });
  buttons();
}

// What the browser tests read.
export const probe = {
  get session() {
    return session && { image: session.image, stale: session.stale, last: session.last && { ...session.last, mem: null, out: null } };
  },
  get running() {
    return !!running;
  },
  get current() {
    return current;
  },
};
