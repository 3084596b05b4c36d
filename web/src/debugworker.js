// The playground's debug worker: one debugging session on the example machine, compiled to
// WebAssembly with the assembler's worker's module but in a memory of its own, so that the
// assembly goes on as one types while a program stands at a breakpoint. A command runs in
// slices of steps; between them the worker hears Pause and changes of the breakpoints, so
// that a program that loops forever is stopped where it stands, its state kept.

/* global importScripts, createKelm */
importScripts('kelmweb.js');

const image = '/dbg.bin';
const files = { mem: '/tmp/dbg.mem', out: '/tmp/dbg.out' };
// the values of webdbgget after the registers, as debugger.h numbers them
const values = ['pc', 'sp', 'z', 'c', 'steps', 'stop', 'status', 'past', 'ahead', 'full', 'bound', 'outahead', 'taken', 'at'];

let M = null;
const ready = createKelm({ locateFile: (p) => p }).then((mod) => (M = mod));

const num = (fn, types = [], args = []) => M.ccall(fn, 'number', types, args);
const str = (fn) => M.ccall(fn, 'string', [], []);

function breaks(list) {
  num('webdbgnobreaks');
  for (const a of list) num('webdbgbreak', ['number', 'number'], [a, 1]);
}

// The machine as it stands, for the page to show.
function state(why) {
  num('webdbgsnap');
  const s = { why, regs: [], msg: str('webdbgmsg'), where: str('webdbgwhere') };
  for (let k = 0; k < 8; k++) s.regs.push(num('webdbgget', ['number'], [k]));
  values.forEach((v, i) => (s[v] = num('webdbgget', ['number'], [8 + i])));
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

function start(req) {
  M.FS.writeFile(image, req.image);
  const status = num('webdbgstart', ['string', 'string'], [image, req.input || '']);
  if (status !== 0) return { error: str('webdbgmsg') };
  for (const [at, n, id] of req.lines) num('webdbglines', ['number', 'number', 'number'], [at, n, id]);
  breaks(req.breaks);
  return state('start');
}

self.onmessage = async (e) => {
  const req = e.data;
  // Pause and the breakpoints are heard while a command runs, and answered by it
  if (req.type === 'pause') return void (pausing = true);
  await ready;
  if (req.type === 'breaks') return void breaks(req.breaks);
  let res;
  try {
    if (busy) res = { busy: true };
    else if (req.type === 'start') res = start(req);
    else if (req.type === 'cmd') {
      busy = true;
      try {
        res = await command(req.cmd, req.arg);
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
