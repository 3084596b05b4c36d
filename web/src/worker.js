// The playground's worker: kelm, kelmdump and the example machine, compiled to WebAssembly,
// run here on an in-memory file system so that the page never waits for an assembly.
// Each request writes the workspace into an empty directory, runs the programs there with
// the command lines a terminal would use, and hands back every file they left.

import { load } from '../package/kelm.js';
import { picture } from './outputs.js';
import { diagnostics, symbols, memorymap } from './records.js';

const latin1 = new TextDecoder('latin1');
let K = null;

// The in-memory files live in the worker's memory, where a source that writes gigabytes
// (a DS of 256 MB lists 1.4 GB) would take the browser's tab down with it: a file stops
// growing here, and the program that writes it is told the disk is full.
const filecap = 128 * 1024 * 1024;

const ready = load({ wasm: 'kelmweb.wasm', filecap }).then((k) => (K = k));

// The file name of a format's output, as the command line would be told to write it.
function formatfile(base, name) {
  return `${base}.${K.formats.find((f) => f.name === name).ext}`;
}

function assemble(req) {
  const args = ['-E', '-L'];
  if (req.casesens) args.push('-C');
  if (req.warn) args.push('-W', req.warn);
  args.push(req.main);
  const t0 = performance.now();
  const r = K.assemble({ args, files: req.files, epoch: req.epoch || null, detail: !req.quick });
  const ms = performance.now() - t0;
  const res = { status: r.status, ms, stdout: r.stdout, stderr: r.stderr, outputs: r.files, diags: diagnostics(r.diagnostics), symbols: symbols(r.symbols), formats: {}, filecap };
  // the profile as the inspector checks it, for the error list
  const pro = req.files.find((f) => /^INTER\.PRO$/i.test(f.name));
  if (pro && !req.quick) {
    const c = K.dump({ args: ['--check-profile', pro.name], files: [pro] });
    res.profile = { status: c.status, text: latin1.decode(c.stdout) + c.stderr };
  }
  // the picture's map is drawn here, away from the page, for images of any size
  if (r.map) {
    const texts = new Map(req.files.filter((f) => typeof f.data === 'string').map((f) => [f.name.toUpperCase(), f.data]));
    res.map = memorymap(r.map, r.ranges, texts);
    res.map.picture = picture(res.map.kinds);
  }
  const base = req.main.replace(/\.[^.]*$/, '').toUpperCase();
  const product = [`${base}.BIN`, `${base}.OBJ`].find((n) => res.outputs[n]);
  if (product && !req.quick) {
    // the disassembly reads the profile as the command line would find it, beside the file
    const files = [{ name: product, data: res.outputs[product] }, ...(pro ? [pro] : [])];
    const dump = (args) => {
      const d = K.dump({ args: [...args, product], files });
      return { status: d.status, out: d.stdout, err: d.stderr };
    };
    res.product = product;
    res.dump = dump(['-D']);
    res.disasm = dump(['-d']);
    for (const f of K.formats) {
      const word = f.words ? { width: req.width || 8, endian: req.endian || 'little' } : {};
      const c = K.convert({ name: product, data: res.outputs[product], format: f.name, output: formatfile(base, f.name), ...word });
      res.formats[f.name] = { file: c.file, data: c.data, err: c.stderr, status: c.status };
    }
  }
  return res;
}

// A run goes in slices of some milliseconds each; between them the worker hears Stop, and a
// run stopped by it, or by the time cap of req.ms, keeps what it wrote so far (cut says why).
let stopping = false;
const channel = new MessageChannel();
const pause = () => new Promise((resolve) => {
  channel.port1.onmessage = resolve;
  channel.port2.postMessage(0);
});

async function run(req) {
  stopping = false;
  const t0 = performance.now();
  const image = req.files.find((f) => f.name === req.file);
  const r = K.start({ name: image.name, data: image.data, input: req.input || '', limit: req.limit, trace: !!req.trace });
  for (let budget = 10000; !r.result;) {
    const s0 = performance.now();
    if (r.go(budget)) break;
    const took = performance.now() - s0;
    if (took < 10 && budget < 1e8) budget *= 2;
    else if (took > 40) budget = Math.max(1000, Math.floor(budget / 2));
    await pause();
    if (stopping || (req.ms && performance.now() - t0 > req.ms)) {
      r.stop(stopping ? 'stop' : 'time');
      break;
    }
  }
  // what ended it, when the machine ended it itself rather than a SYS 0 of the program
  const own = r.result.msg || r.result.status === 0 ? K.statuses.find((x) => x.status === r.result.status) : null;
  return { ...r.result, how: own ? own.text : null };
}

self.onmessage = async (e) => {
  const req = e.data;
  // Stop has no answer of its own: the run it ends answers
  if (req.type === 'stop') return void (stopping = true);
  await ready;
  let res;
  try {
    if (req.type === 'assemble') res = assemble(req);
    else if (req.type === 'run') res = await run(req);
    else if (req.type === 'formats') res = { formats: K.formats.map((f) => f.name) };
    else if (req.type === 'statuses') res = { statuses: K.statuses };
    else res = { error: `unknown request ${req.type}` };
  } catch (err) {
    res = { error: String(err && err.stack ? err.stack : err) };
  }
  res.id = req.id;
  const transfer = [];
  for (const v of Object.values(res.outputs || {})) transfer.push(v.buffer);
  for (const d of [res.dump, res.disasm]) if (d) transfer.push(d.out.buffer);
  for (const f of Object.values(res.formats || {})) if (f.data) transfer.push(f.data.buffer);
  if (res.map) transfer.push(res.map.kinds.buffer, res.map.where.buffer, res.map.picture.pixels.buffer);
  self.postMessage(res, transfer);
};
