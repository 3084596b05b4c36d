// A client of kelmls for the tests: the real server as a child process, driven through the
// protocol library an editor uses, over a scratch copy of the examples.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import * as rpc from 'vscode-languageserver-protocol/node.js';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');
const build = path.resolve(process.env.KELM_BUILD || path.join(root, 'build'));
export const kelmls = process.env.KELMLS || path.join(build, 'kelmls', 'kelmls');
export const kelm = process.env.KELM || path.join(build, 'kelm');

export const uri = (p) => pathToFileURL(p).href;

// A scratch workspace holding the examples and the given files.
export function workspace(files = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelmls-'));
  for (const f of fs.readdirSync(path.join(root, 'examples'))) {
    const src = path.join(root, 'examples', f);
    if (fs.statSync(src).isFile()) fs.copyFileSync(src, path.join(dir, f));
  }
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), text, 'latin1');
  }
  return dir;
}

// Every file under dir with its bytes, for the check that nothing is written there.
export function listing(dir) {
  const out = {};
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else out[path.relative(dir, p)] = fs.readFileSync(p).toString('base64');
    }
  };
  walk(dir);
  return out;
}

// kelm's own -E lines for the program in dir, as records.
export function kelmReports(dir, args) {
  const r = spawnSync(kelm, ['-E', ...args], { cwd: dir, encoding: 'latin1' });
  const out = [];
  for (const l of r.stderr.split('\n')) {
    let m = /^(.*?):(\d+):(\d+): (error|warning): (.*)$/.exec(l);
    if (m) {
      out.push({ file: m[1], line: +m[2], column: +m[3], severity: m[4], text: m[5] });
      continue;
    }
    m = /^(.*?):(\d+): (fatal): (.*)$/.exec(l);
    if (m) out.push({ file: m[1], line: +m[2], column: 0, severity: m[3], text: m[4] });
    m = /^(.*?):(\d+): note: (in expansion of macro .*)$/.exec(l);
    if (m) out[out.length - 1].note = m[3];
  }
  return out;
}

// A started server with its connection, the diagnostics it publishes, and helpers.
export async function start(dir, { options = {}, capabilities = {}, args = [] } = {}) {
  const child = spawn(kelmls, args, { cwd: os.tmpdir(), stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((res) => child.on('exit', (code) => res(code)));
  const conn = rpc.createProtocolConnection(
    new rpc.StreamMessageReader(child.stdout),
    new rpc.StreamMessageWriter(child.stdin),
  );
  const diags = new Map();
  const waiters = [];
  let last = Date.now();
  conn.onNotification(rpc.PublishDiagnosticsNotification.type, (p) => {
    last = Date.now();
    diags.set(p.uri, p.diagnostics);
    for (const w of [...waiters]) w();
  });
  const registrations = [];
  conn.onRequest(rpc.RegistrationRequest.type, (p) => {
    registrations.push(...p.registrations);
    return null;
  });
  conn.listen();
  const init = await conn.sendRequest(rpc.InitializeRequest.type, {
    processId: process.pid,
    rootUri: uri(dir),
    workspaceFolders: [{ uri: uri(dir), name: 'ws' }],
    capabilities,
    initializationOptions: options,
  });
  await conn.sendNotification(rpc.InitializedNotification.type, {});
  const s = {
    child, conn, diags, init, exited, registrations, dir,
    get stderr() { return stderr; },
    // the next publication for the file that satisfies ok
    diagnostics(file, ok = () => true, ms = 10000) {
      const u = uri(path.join(dir, file));
      return new Promise((res, rej) => {
        const t = setTimeout(() => rej(new Error(`no diagnostics for ${file}`)), ms);
        const w = () => {
          if (diags.has(u) && ok(diags.get(u))) {
            clearTimeout(t);
            waiters.splice(waiters.indexOf(w), 1);
            res(diags.get(u));
          }
        };
        waiters.push(w);
        w();
      });
    },
    // waits until nothing has been published for quiet milliseconds
    async settle(quiet = 400) {
      for (;;) {
        const wait = last + quiet - Date.now();
        if (wait <= 0) return;
        await new Promise((r) => setTimeout(r, wait));
      }
    },
    async open(file, text) {
      const p = path.join(dir, file);
      if (text === undefined) text = fs.readFileSync(p, 'latin1');
      diags.delete(uri(p));
      await conn.sendNotification(rpc.DidOpenTextDocumentNotification.type, {
        textDocument: { uri: uri(p), languageId: 'kelm', version: 1, text },
      });
      return { uri: uri(p), text };
    },
    async change(file, text, version = 2) {
      diags.delete(uri(path.join(dir, file)));
      await conn.sendNotification(rpc.DidChangeTextDocumentNotification.type, {
        textDocument: { uri: uri(path.join(dir, file)), version },
        contentChanges: [{ text }],
      });
    },
    req(method, params) { return conn.sendRequest(method, params); },
    at(file, line, character) {
      return { textDocument: { uri: uri(path.join(dir, file)) }, position: { line, character } };
    },
    async stop() {
      await conn.sendRequest(rpc.ShutdownRequest.type);
      await conn.sendNotification(rpc.ExitNotification.type);
      const code = await exited;
      conn.dispose();
      return code;
    },
  };
  return s;
}

// The position of the n-th occurrence of word in text, as (line, character in UTF-16).
export function find(text, word, n = 0) {
  const lines = text.split('\n');
  for (let i = 0; i < lines.length; i++) {
    let at = -1;
    while ((at = lines[i].indexOf(word, at + 1)) >= 0) if (n-- === 0) return { line: i, character: at };
  }
  throw new Error(`${word} not found`);
}
