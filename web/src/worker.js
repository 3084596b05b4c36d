// The playground's worker: kelm, kelmdump and the example machine, compiled to WebAssembly,
// run here on an in-memory file system so that the page never waits for an assembly.
// Each request writes the workspace into an empty directory, runs the programs there with
// the command lines a terminal would use, and hands back every file they left.

/* global importScripts, createKelm */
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

let M = null;
let formats = [];

const ready = createKelm({ locateFile: (p) => p }).then((mod) => {
  M = mod;
  M.FS.mkdir(dir);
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

// Empties the work directory and writes the workspace's files into it.
function lay(files) {
  M.FS.chdir('/');
  for (const name of M.FS.readdir(dir)) if (name !== '.' && name !== '..') M.FS.unlink(`${dir}/${name}`);
  M.FS.chdir(dir);
  for (const f of files) M.FS.writeFile(f.name, f.data);
}

// kelmdump on the file fn with the given mode words; its product and messages.
function dump(args, fn) {
  const status = call('webdump', [...args, fn]);
  return { status, out: text(streams.out), err: text(streams.err) };
}

// The file name of a format's output, as the command line would be told to write it.
function formatfile(base, name) {
  const ext = { ihex: 'HEX', srec: 'SREC', vmem: 'MEM', mif: 'MIF', coe: 'COE', logisim: 'LOGISIM', c: 'C' };
  return `${base}.${ext[name] || name.toUpperCase()}`;
}

function assemble(req) {
  lay(req.files);
  M.ccall('webclock', null, ['string'], [req.epoch || '']);
  const args = ['-E', '-L'];
  if (req.casesens) args.push('-C');
  args.push(req.main);
  const t0 = performance.now();
  const status = call('webkelm', args);
  const ms = performance.now() - t0;
  const res = { status, ms, stdout: text(streams.out), stderr: text(streams.err), outputs: {}, formats: {} };
  const inputs = new Set(req.files.map((f) => f.name));
  for (const name of M.FS.readdir(dir)) {
    if (name === '.' || name === '..' || inputs.has(name)) continue;
    res.outputs[name] = bytes(name);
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

function run(req) {
  lay(req.files);
  const status = M.ccall('webvm', 'number', ['string', 'string', 'number', 'number'],
    [req.file, req.input || '', req.limit, req.trace ? 1 : 0]);
  return { status, out: text(vmfiles.out), trace: text(vmfiles.trace), msg: text(vmfiles.msg), steps: Number(text(vmfiles.steps) || 0) };
}

self.onmessage = async (e) => {
  await ready;
  const req = e.data;
  let res;
  try {
    if (req.type === 'assemble') res = assemble(req);
    else if (req.type === 'run') res = run(req);
    else if (req.type === 'formats') res = { formats: formats.map((f) => f.name) };
    else res = { error: `unknown request ${req.type}` };
  } catch (err) {
    res = { error: String(err && err.stack ? err.stack : err) };
  }
  res.id = req.id;
  const transfer = [];
  for (const v of Object.values(res.outputs || {})) transfer.push(v.buffer);
  self.postMessage(res, transfer);
};
