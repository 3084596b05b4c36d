// The playground's debug worker: one debugging session on the example machine, compiled to
// WebAssembly with the assembler's worker's module but in a memory of its own, so that the
// assembly goes on as one types while a program stands at a breakpoint. A session builds its
// program here, as kelm -G would with the source map, and debugs that build as kelmvm -g -m
// would. A command runs in slices of steps; between them the worker hears Pause and changes
// of the breakpoints, so that a program that loops forever is stopped where it stands.

import { load } from '../package/kelm.js';

const dir = '/dbg';
const mapname = 'DEBUG.MAP';
const files = { mem: '/tmp/dbg.mem', out: '/tmp/dbg.out' };
// the values of webdbgget after the registers, as debugger.h numbers them
const values = ['pc', 'sp', 'z', 'c', 'steps', 'stop', 'status', 'past', 'ahead', 'full', 'bound', 'outahead', 'taken', 'at', 'mapped', 'depth'];

let M = null;
// the package's module, whose entry points the session calls as they are
const ready = load({ wasm: 'kelmweb.wasm' }).then((k) => {
  M = k.M;
  M.FS.mkdir(dir);
});

const num = (fn, types = [], args = []) => M.ccall(fn, 'number', types, args);
const str = (fn) => M.ccall(fn, 'string', [], []);

// The breakpoints by file and line; each as set, at the next line with code (0: none).
function breaks(list) {
  num('webdbgnobreaks');
  return list.map(({ file, line }) => ({ file, line, at: num('webdbgbreakline', ['string', 'number'], [file, line]) }));
}

// Where the instruction at a stands in the sources, or null.
function place(a) {
  const t = M.ccall('webdbgplace', 'string', ['number'], [a]);
  if (!t) return null;
  const [file, line, macro, body] = t.split('\n');
  return { file, line: Number(line), ...(macro ? { macro, body: Number(body) } : {}) };
}

let follow = '';  // what the memory view follows

// The address follow names, or why it names none.
function followed() {
  if (!follow.trim()) return { at: 0 };
  const t = M.ccall('webdbgfollow', 'string', ['string'], [follow]);
  return t.startsWith('!') ? { error: t.slice(1) } : { at: Number(t) };
}

// The machine as it stands, for the page to show.
function state(why) {
  num('webdbgsnap');
  const s = { why, regs: [], msg: str('webdbgmsg'), where: str('webdbgwhere') };
  for (let k = 0; k < 8; k++) s.regs.push(num('webdbgget', ['number'], [k]));
  values.forEach((v, i) => (s[v] = num('webdbgget', ['number'], [8 + i])));
  // a program that has ended stands at its HALT (or SYS 0), not past it
  s.place = place(s.stop === 1 || s.stop === 2 ? s.at : s.pc);
  s.follow = followed();
  s.mem = M.FS.readFile(files.mem);
  s.out = M.FS.readFile(files.out);
  return s;
}

let pausing = false;
let busy = false;
const channel = new MessageChannel();
const pause = () => new Promise((resolve) => {
  channel.port1.onmessage = resolve;
  channel.port2.postMessage(0);
});

// One command in slices of some milliseconds each.
async function command(cmd, arg) {
  pausing = false;
  if (num('webdbgcmd', ['number', 'number'], [cmd, arg || 0]) !== 0) return state('refused');
  for (let budget = 1000; ;) {
    const t0 = performance.now();
    const why = num('webdbggo', ['number'], [budget]);
    if (why >= 0) return state(['done', 'break', 'ended', 'fault', 'oldest', 'refused'][why]);
    const took = performance.now() - t0;
    if (took < 10 && budget < 1e7) budget *= 2;
    else if (took > 40) budget = Math.max(100, Math.floor(budget / 2));
    await pause();
    if (pausing) return state('paused');
  }
}

// Builds the workspace with its source map, as the assembler's worker builds it with its
// listing (the same files, clock and case rule make the same image), and starts on it.
function start(req) {
  M.FS.chdir('/');
  for (const name of M.FS.readdir(dir)) if (name !== '.' && name !== '..') M.FS.unlink(`${dir}/${name}`);
  M.FS.chdir(dir);
  for (const f of req.files) {
    if (!/^[A-Za-z0-9_$-]{1,8}(\.[A-Za-z0-9_$]{1,3})?$/.test(f.name)) throw new Error(`${f.name}: not a file name of the work folder`);
    M.FS.writeFile(f.name, f.data);
  }
  M.ccall('webclock', null, ['string'], [req.epoch || '']);
  const args = [...(req.casesens ? ['-C'] : []), '-G', mapname, req.main];
  const built = M.ccall('webkelm', 'number', ['string'], [args.join('\n')]);
  const image = `${req.main.replace(/\.[^.]*$/, '').toUpperCase()}.BIN`;
  if (built !== 0 || !M.FS.analyzePath(image).exists) return { error: `kelm -G found errors (status ${built}): assemble the sources clean first` };
  const status = num('webdbgstart', ['string', 'string', 'string'], [image, req.input || '', mapname]);
  if (status !== 0) return { error: str('webdbgmsg') };
  const s = state('start');
  s.breaks = breaks(req.breaks);
  s.image = image;
  return s;
}

self.onmessage = async (e) => {
  const req = e.data;
  // Pause and the breakpoints are heard while a command runs, and answered by it
  if (req.type === 'pause') return void (pausing = true);
  await ready;
  if (req.type === 'breaks') return void self.postMessage({ breaks: breaks(req.breaks) });
  if (req.follow !== undefined) follow = req.follow;
  if (req.type === 'follow') return void self.postMessage({ follow: followed() });
  let res;
  try {
    if (busy) res = { busy: true };
    else if (req.type === 'start') res = start(req);
    else if (req.type === 'cmd') {
      busy = true;
      try {
        // run to cursor: the first address of the line, or of the next with code
        const to = req.cmd === 4 ? num('webdbgaddr', ['string', 'number'], [req.file, req.line]) : 0;
        res = to < 0 ? { ...state('refused'), msg: `no code at or after line ${req.line} of ${req.file}` } : await command(req.cmd, to);
      } finally {
        busy = false;
      }
    } else if (req.type === 'end') res = (num('webdbgend'), {});
    else res = { error: `unknown request ${req.type}` };
  } catch (err) {
    res = { error: String(err && err.stack ? err.stack : err) };
  }
  res.id = req.id;
  self.postMessage(res, res.mem ? [res.mem.buffer, res.out.buffer] : []);
};
