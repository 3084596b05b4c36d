// The playground's worker: kelm, kelmdump and the example machine, compiled to WebAssembly,
// run here on an in-memory file system so that the page never waits for an assembly.
// Each request writes the workspace into an empty directory, runs the programs there with
// the command lines a terminal would use, and hands back every file they left.

/* global importScripts, createKelm */
import { memorymap, picture } from './outputs.js';

importScripts('kelmweb.js');

const dir = '/w';
const streams = { out: '/tmp/stdout', err: '/tmp/stderr' };
const vmfiles = { out: '/tmp/vm.out', trace: '/tmp/vm.trace', msg: '/tmp/vm.msg', steps: '/tmp/vm.steps' };

// The formats kelmdump converts to, each with its option words: all of -f's when its help
// names that option, else the two of -x and -s.
const allformats = ['ihex', 'srec', 'vmem', 'mif', 'coe', 'logisim', 'c'];
const wordformats = new Set(['vmem', 'mif', 'coe', 'logisim', 'c']);
function formatsof(help) {
  if (/--format=/.test(help)) return allformats.map((f) => ({ name: f, args: ['-f', f] }));
  const list = [];
  if (/--ihex/.test(help)) list.push({ name: 'ihex', args: ['-x'] });
  if (/--srec/.test(help)) list.push({ name: 'srec', args: ['-s'] });
  return list;
}

const latin1 = new TextDecoder('latin1');
let M = null;
let formats = [];

// The in-memory files live in the worker's memory, where a source that writes gigabytes
// (a DS of 256 MB lists 1.4 GB) would take the browser's tab down with it: a file stops
// growing here, and the program that writes it is told the disk is full.
const filecap = 128 * 1024 * 1024;
let capped = null;  // the file that reached the cap in this request

function capfiles() {
  M.FS.writeFile('/tmp/probe', '');
  const ops = M.FS.lookupPath('/tmp/probe').node.stream_ops;
  const write = ops.write;
  ops.write = (stream, buffer, offset, length, position, canOwn) => {
    if (position + length > filecap) {
      capped = stream.path;
      throw new M.FS.ErrnoError(28);  // ENOSPC
    }
    return write(stream, buffer, offset, length, position, canOwn);
  };
  M.FS.unlink('/tmp/probe');
}

const ready = createKelm({ locateFile: (p) => p }).then((mod) => {
  M = mod;
  M.FS.mkdir(dir);
  capfiles();
  call('webdump', ['--help']);
  formats = formatsof(text(streams.out));
});

function call(fn, args) {
  return M.ccall(fn, 'number', ['string'], [args.join('\n')]);
}

function text(path) {
  try {
    return M.FS.readFile(path, { encoding: 'utf8' });
  } catch {
    return '';
  }
}

function bytes(path) {
  try {
    return M.FS.readFile(path);
  } catch {
    return null;
  }
}

// Empties the work directory and writes the workspace's files into it. The page checks
// the names; a name that would land outside the folder is still never written.
function lay(files) {
  M.FS.chdir('/');
  for (const name of M.FS.readdir(dir)) if (name !== '.' && name !== '..') M.FS.unlink(`${dir}/${name}`);
  M.FS.chdir(dir);
  for (const f of files) {
    if (!/^[A-Za-z0-9_$-]{1,8}(\.[A-Za-z0-9_$]{1,3})?$/.test(f.name)) throw new Error(`${f.name}: not a file name of the work folder`);
    M.FS.writeFile(f.name, f.data);
  }
}

// kelmdump on the file fn with the given mode words; its product as bytes (it may run to
// megabytes, which the page shows only in part) and its messages.
function dump(args, fn) {
  const status = call('webdump', [...args, fn]);
  return { status, out: bytes(streams.out) || new Uint8Array(0), err: text(streams.err) };
}

// The file name of a format's output, as the command line would be told to write it.
function formatfile(base, name) {
  const ext = { ihex: 'HEX', srec: 'SREC', vmem: 'MEM', mif: 'MIF', coe: 'COE', logisim: 'LOGISIM', c: 'C' };
  return `${base}.${ext[name] || name.toUpperCase()}`;
}

function assemble(req) {
  capped = null;
  lay(req.files);
  M.ccall('webclock', null, ['string'], [req.epoch || '']);
  const args = ['-E', '-L'];
  if (req.casesens) args.push('-C');
  if (req.warn) args.push('-W', req.warn);
  args.push(req.main);
  const t0 = performance.now();
  const status = call('webkelm', args);
  const ms = performance.now() - t0;
  const res = { status, ms, stdout: text(streams.out), stderr: text(streams.err), outputs: {}, formats: {}, capped, filecap };
  const inputs = new Set(req.files.map((f) => f.name));
  for (const name of M.FS.readdir(dir)) {
    if (name === '.' || name === '..' || inputs.has(name)) continue;
    res.outputs[name] = bytes(name);
  }
  // the profile as the inspector checks it, for the error list
  const pro = req.files.find((f) => /^INTER\.PRO$/i.test(f.name));
  if (pro && !req.quick) {
    const r = dump(['--check-profile'], pro.name);
    res.profile = { status: r.status, text: latin1.decode(r.out) + r.err };
  }
  const image = Object.keys(res.outputs).find((n) => /\.BIN$/i.test(n));
  const lst = Object.keys(res.outputs).find((n) => /\.LST$/i.test(n));
  // the picture's map is drawn here, away from the page, for images of any size
  if (image && lst && !req.quick) {
    res.map = memorymap(latin1.decode(res.outputs[lst]), res.outputs[image].length);
    res.map.picture = picture(res.map.kinds);
  }
  const base = req.main.replace(/\.[^.]*$/, '').toUpperCase();
  const product = [`${base}.BIN`, `${base}.OBJ`].find((n) => res.outputs[n]);
  if (product && !req.quick) {
    res.product = product;
    res.dump = dump(['-D'], product);
    res.disasm = dump(['-d'], product);
    for (const f of formats) {
      const out = formatfile(base, f.name);
      const word = wordformats.has(f.name) ? ['-w', String(req.width || 8), '-e', req.endian || 'little'] : [];
      const r = dump([...f.args, ...word, '-o', out], product);
      res.formats[f.name] = { file: out, data: bytes(out), err: r.err, status: r.status };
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
  lay(req.files);
  stopping = false;
  const t0 = performance.now();
  let cut = null;
  let status = M.ccall('webvmstart', 'number', ['string', 'string', 'number', 'number'],
    [req.file, req.input || '', req.limit, req.trace ? 1 : 0]);
  for (let budget = 10000; status < 0;) {
    const s0 = performance.now();
    status = M.ccall('webvmgo', 'number', ['number'], [budget]);
    const took = performance.now() - s0;
    if (status >= 0) break;
    if (took < 10 && budget < 1e8) budget *= 2;
    else if (took > 40) budget = Math.max(1000, Math.floor(budget / 2));
    await pause();
    if (stopping || (req.ms && performance.now() - t0 > req.ms)) {
      cut = stopping ? 'stop' : 'time';
      M.ccall('webvmstop', null, [], []);
      break;
    }
  }
  return { status, cut, out: text(vmfiles.out), trace: text(vmfiles.trace), msg: text(vmfiles.msg), steps: Number(text(vmfiles.steps) || 0) };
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
    else if (req.type === 'formats') res = { formats: formats.map((f) => f.name) };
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
