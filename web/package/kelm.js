// kelm in JavaScript: the assembler, the inspector's conversions and the example machine,
// compiled to WebAssembly from the same sources as the programs, for Node, a page or a
// worker. The module holds one assembler state, so its calls run one after the other; each
// starts as a new process of the program would.
import createKelm from './dist/kelmweb.js';

const utf8 = new TextDecoder();
const encoder = new TextEncoder();
const scratch = '/kelmpkg';

// The module's WebAssembly: bytes as given, a Module, or fetched from a URL (beside this
// file by default); Node reads a file: URL or a path from the disk.
async function wasmsource(wasm) {
  if (wasm instanceof WebAssembly.Module) return wasm;
  if (wasm instanceof ArrayBuffer || ArrayBuffer.isView(wasm)) return wasm;
  const where = wasm === undefined ? new URL('./dist/kelmweb.wasm', import.meta.url) : wasm;
  const isnode = typeof process === 'object' && process.versions && process.versions.node;
  const url = where instanceof URL ? where : /^[a-z][a-z0-9+.-]*:/i.test(String(where)) || !isnode ? null : String(where);
  if (isnode && (url !== null || String(where).startsWith('file:'))) {
    // a name the bundlers of pages leave alone: this branch runs in Node only
    const fsname = 'node:fs/promises';
    const { readFile } = await import(/* webpackIgnore: true */ fsname);
    return readFile(url !== null ? url : where);
  }
  const response = await fetch(where);
  if (!response.ok) throw new Error(`kelm: cannot fetch ${where}: ${response.status} ${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}

// Files as an object of names and contents, or a list of {name, data}; text is written as
// UTF-8.
function filelist(files) {
  if (!files) return [];
  const list = Array.isArray(files) ? files.map((f) => [f.name, f.data]) : Object.entries(files);
  return list.map(([name, data]) => {
    if (typeof name !== 'string' || !name) throw new TypeError('kelm: a file needs a name');
    if (typeof data === 'string') return [name, encoder.encode(data)];
    if (data instanceof Uint8Array) return [name, data];
    if (data instanceof ArrayBuffer || ArrayBuffer.isView(data)) return [name, new Uint8Array(data.buffer || data, data.byteOffset || 0, data.byteLength)];
    throw new TypeError(`kelm: ${name}: the contents are neither text nor bytes`);
  });
}

function words(args) {
  if (!Array.isArray(args) || args.some((a) => typeof a !== 'string')) throw new TypeError('kelm: args is a list of strings');
  // the module takes a command line one word a line
  if (args.some((a) => a.includes('\n'))) throw new TypeError('kelm: an argument holds a line feed');
  return args;
}

class Kelm {
  constructor(M, filecap) {
    this.M = M;
    M.FS.mkdir(scratch);
    if (filecap) this.#cap(filecap);
    /** kelmdump's formats, in the order of its help. */
    this.formats = this.#records('webformats');
    /** The machine's own exit statuses; a program's SYS 0 may end with any status. */
    this.statuses = this.#records('webvmstatuses');
  }

  #busy = false;  // a call is under way

  // A file of the module's memory stops growing at cap bytes, and the program that writes
  // it is told the disk is full, rather than the module running out of memory.
  #cap(cap) {
    const M = this.M;
    M.FS.writeFile('/tmp/probe', '');
    const ops = M.FS.lookupPath('/tmp/probe').node.stream_ops;
    const write = ops.write;
    ops.write = (stream, buffer, offset, length, position, canOwn) => {
      if (position + length > cap) {
        throw new M.FS.ErrnoError(28);  // ENOSPC
      }
      return write(stream, buffer, offset, length, position, canOwn);
    };
    M.FS.unlink('/tmp/probe');
  }
  #run = null;  // the machine's run that is taken in slices

  #records(fn, request) {
    const text = request === undefined ? this.M.ccall(fn, 'string', [], []) : this.M.ccall(fn, 'string', ['string'], [request]);
    return JSON.parse(text);
  }

  // A copy of the bytes numbered i of the last call's records.
  #blob(i) {
    const at = this.M.ccall('webblob', 'number', ['number'], [i]);
    const n = this.M.ccall('webblobsize', 'number', ['number'], [i]);
    return this.M.HEAPU8.slice(at, at + n);
  }

  // A call that must not overlap another: the module's state is one.
  #one(f) {
    if (this.#busy) throw new Error('kelm: another call is running in this module');
    this.#busy = true;
    try {
      return f();
    } finally {
      this.#busy = false;
    }
  }

  // The clock of the next runs: SOURCE_DATE_EPOCH's seconds, or the real clock for null.
  #clock(epoch) {
    this.M.ccall('webclock', null, ['string'], [epoch === undefined || epoch === null ? '' : String(epoch)]);
  }

  /** One assembly, as the kelm program would make it with these arguments and files. */
  assemble({ args, files, detail = false, epoch } = {}) {
    return this.#one(() => {
      const M = this.M;
      this.#clock(epoch);
      for (const [name, data] of filelist(files)) {
        const at = M._malloc(Math.max(1, data.length));
        M.HEAPU8.set(data, at);
        M.ccall('webfile', null, ['string', 'number', 'number'], [name, at, data.length]);
        M._free(at);
      }
      const r = this.#records('webassemble', JSON.stringify({ args: words(args), detail: !!detail }));
      if (r.error) throw new Error(`kelm: ${r.error}`);
      // every range's bytes are a view of one copy
      const emitted = this.#blob(r.bytes);
      for (const g of r.ranges) {
        g.bytes = emitted.subarray(g.at, g.at + g.size);
        delete g.at;
        delete g.size;
      }
      const out = {
        status: r.status,
        stdout: utf8.decode(this.#blob(r.out)),
        stderr: utf8.decode(this.#blob(r.err)),
        files: Object.fromEntries(r.files.map((f) => [f.name, this.#blob(f.blob)])),
        diagnostics: r.diagnostics,
        symbols: r.symbols,
        ranges: r.ranges,
        map: null,
      };
      if (r.map) {
        const where = this.#blob(r.map.where);
        out.map = { file: r.map.file, kinds: this.#blob(r.map.kinds), where: new Int32Array(where.buffer, 0, where.length / 4) };
      }
      return out;
    });
  }

  // Lays files in the scratch folder, runs f there, and gathers every file it left.
  #infolder(files, f) {
    const M = this.M;
    const given = filelist(files);
    for (const name of M.FS.readdir(scratch)) if (name !== '.' && name !== '..') M.FS.unlink(`${scratch}/${name}`);
    for (const [name, data] of given) {
      if (name.includes('/') || name === '.' || name === '..') throw new TypeError(`kelm: ${name}: a file of the folder has a plain name`);
      M.FS.writeFile(`${scratch}/${name}`, data);
    }
    M.FS.chdir(scratch);
    try {
      const r = f();
      r.files = {};
      const inputs = new Set(given.map(([name]) => name));
      for (const name of M.FS.readdir(scratch)) {
        if (name === '.' || name === '..') continue;
        if (!inputs.has(name)) r.files[name] = M.FS.readFile(name);
        M.FS.unlink(name);
      }
      return r;
    } finally {
      M.FS.chdir('/');
    }
  }

  #read(path, text) {
    try {
      const b = this.M.FS.readFile(path);
      return text ? utf8.decode(b) : b;
    } catch {
      return text ? '' : new Uint8Array(0);
    }
  }

  /** kelmdump with these arguments on these files. */
  dump({ args, files } = {}) {
    return this.#one(() =>
      this.#infolder(files, () => {
        const status = this.M.ccall('webdump', 'number', ['string'], [words(args).join('\n')]);
        return { status, stdout: this.#read('/tmp/stdout', false), stderr: this.#read('/tmp/stderr', true) };
      }));
  }

  /** The code of an image or object file in one of kelmdump's formats. */
  convert({ name, data, format, width, endian, base, output } = {}) {
    const f = this.formats.find((x) => x.name === format);
    if (!f) throw new TypeError(`kelm: no format ${format}: it is one of ${this.formats.map((x) => x.name).join(', ')}`);
    const file = output || `${name.replace(/\.[^.]*$/, '').toUpperCase()}.${f.ext}`;
    const args = ['-f', f.name];
    if (f.words && width !== undefined) args.push('-w', String(width));
    if (f.words && endian !== undefined) args.push('-e', endian);
    if (base !== undefined) args.push('-b', String(base));
    args.push('-o', file, name);
    const r = this.dump({ args, files: [{ name, data }] });
    return { status: r.status, file, data: r.files[file] || null, stderr: r.stderr };
  }

  /**
   * A run of the example machine that the caller takes in slices: go(budget) steps on,
   * stop() ends it where it stands; each returns the run's result once it has ended.
   */
  start({ name, data, input = '', limit = 10000000, trace = false } = {}) {
    const M = this.M;
    // the module keeps one run: a second start would end the first
    if (this.#run) throw new Error('kelm: a run of the machine is under way in this module: stop it first');
    let ended = null;
    const finish = (status, cut) => {
      this.#run = null;
      ended = {
        status, cut,
        out: this.#read('/tmp/vm.out', true), trace: this.#read('/tmp/vm.trace', true),
        msg: this.#read('/tmp/vm.msg', true), steps: Number(this.#read('/tmp/vm.steps', true) || 0),
      };
      return ended;
    };
    let status;
    this.#run = true;
    try {
      for (const n of M.FS.readdir(scratch)) if (n !== '.' && n !== '..') M.FS.unlink(`${scratch}/${n}`);
      // the machine's messages name the file as it was given
      const base = name.replace(/^.*\//, '');
      M.FS.writeFile(`${scratch}/${base}`, filelist([{ name, data }])[0][1]);
      M.FS.chdir(scratch);
      try {
        status = M.ccall('webvmstart', 'number', ['string', 'string', 'number', 'number'], [base, input, limit, trace ? 1 : 0]);
      } finally {
        M.FS.unlink(base);
        M.FS.chdir('/');
      }
    } catch (e) {
      this.#run = null;
      throw e;
    }
    if (status >= 0) finish(status, null);
    return {
      get result() { return ended; },
      go: (budget = 1e6) => {
        if (ended) return ended;
        const s = M.ccall('webvmgo', 'number', ['number'], [budget]);
        return s < 0 ? null : finish(s, null);
      },
      stop: (cut = 'stop') => {
        if (ended) return ended;
        M.ccall('webvmstop', null, [], []);
        return finish(-1, cut);
      },
    };
  }

  /** A whole run of the example machine. */
  run(options) {
    const r = this.start(options);
    while (!r.result) r.go(1e7);
    return r.result;
  }
}

/**
 * Loads the module; options.wasm gives its WebAssembly (bytes, a Module or a URL), and
 * options.filecap the bytes a file the programs write may grow to.
 */
export async function load(options = {}) {
  const source = await wasmsource(options.wasm);
  let fail;
  const failed = new Promise((resolve, reject) => (fail = reject));
  const M = await Promise.race([failed, createKelm({
    locateFile: (p) => p,
    print: () => {},
    printErr: () => {},
    instantiateWasm(imports, receive) {
      const made = source instanceof WebAssembly.Module ? WebAssembly.instantiate(source, imports).then((instance) => ({ instance, module: source }))
        : WebAssembly.instantiate(source, imports);
      made.then((r) => receive(r.instance, r.module), fail);
      return {};
    },
  })]);
  return new Kelm(M, options.filecap);
}
