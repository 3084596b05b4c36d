'use strict';
// The settings as the client sends them, taken by the real kelmls: a server started the way
// the extension starts it (in the working directory, the resolved kelm.* settings as its
// initialization options) reports what kelm reports with the same switches, and a changed
// setting takes effect. Skipped when no kelmls is built.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn, spawnSync } = require('child_process');
const { pathToFileURL } = require('url');
const rpc = require('vscode-languageserver-protocol/node');
const { settingsFor, kelmArguments } = require('../src/settings');

const repo = path.join(__dirname, '..', '..', '..');
const kelmls = process.env.KELMLS || path.join(repo, 'build', 'kelmls', 'kelmls');
const kelm = process.env.KELM || path.join(repo, 'build', 'kelm');
const skip = !fs.existsSync(kelmls) && 'no kelmls built';

function workspace() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelm-client-'));
  fs.mkdirSync(path.join(dir, 'src'));
  for (const f of fs.readdirSync(path.join(repo, 'examples'))) {
    fs.copyFileSync(path.join(repo, 'examples', f), path.join(dir, 'src', f));
  }
  for (const f of ['FAULTY.ASM', 'BROKEN.INC']) {
    fs.copyFileSync(path.join(__dirname, 'fixtures', f), path.join(dir, 'src', f));
  }
  return dir;
}

async function start(settings) {
  const child = spawn(settings.serverPath, [], { cwd: settings.workingDirectory, stdio: ['pipe', 'pipe', 'inherit'] });
  const conn = rpc.createProtocolConnection(
    new rpc.StreamMessageReader(child.stdout),
    new rpc.StreamMessageWriter(child.stdin),
  );
  const published = new Map();
  const waiters = [];
  conn.onNotification(rpc.PublishDiagnosticsNotification.type, (p) => {
    published.set(path.basename(new URL(p.uri).pathname), p.diagnostics);
    waiters.splice(0).forEach((w) => w());
  });
  conn.onRequest(rpc.RegistrationRequest.type, () => null);
  conn.onRequest(rpc.ConfigurationRequest.type, (p) => p.items.map(() => settings.server));
  conn.listen();
  await conn.sendRequest(rpc.InitializeRequest.type, {
    processId: process.pid,
    rootUri: pathToFileURL(settings.workingDirectory).href,
    capabilities: { workspace: { configuration: true } },
    initializationOptions: settings.server,
  });
  conn.sendNotification(rpc.InitializedNotification.type, {});
  // the diagnostics of FILE once they satisfy ok
  const until = (file, ok) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no diagnostics for ${file}`)), 20000);
      const look = () => {
        const d = published.get(file);
        if (d && ok(d)) {
          clearTimeout(timer);
          resolve(d);
        } else waiters.push(look);
      };
      look();
    });
  const stop = async () => {
    await conn.sendRequest(rpc.ShutdownRequest.type);
    conn.sendNotification(rpc.ExitNotification.type);
    await new Promise((r) => child.on('exit', r));
    conn.dispose();
  };
  return { conn, until, stop };
}

// kelm's own -E lines with the switches the task would give, for one file, as "LINE:COL TEXT"
function kelmLines(settings, file) {
  const args = kelmArguments(settings, { sources: ['FAULTY'] });
  const r = spawnSync(settings.kelmPath, args, { cwd: settings.workingDirectory, encoding: 'latin1' });
  for (const f of ['FAULTY.OBJ', 'kelmsym.sym']) fs.rmSync(path.join(settings.workingDirectory, f), { force: true });
  return r.stderr
    .split('\n')
    .map((l) => /^([^:]+):(\d+):(\d+): (?:error|warning): (.*)$/.exec(l))
    .filter((m) => m && m[1] === file)
    .map((m) => `${m[2]}:${m[3]} ${m[4]}`)
    .sort();
}
const lines = (ds) => ds.map((d) => `${d.range.start.line + 1}:${d.range.start.character + 1} ${d.message}`);

test('the resolved settings reach the server, which reports as kelm does with them', { skip }, async () => {
  const dir = workspace();
  const values = {
    serverPath: kelmls,
    kelmPath: kelm,
    workingDirectory: 'src',
    defines: ['NOWHERE=5'],
    warnings: ['truncate'],
  };
  const settings = settingsFor((k) => values[k], dir);
  const want = kelmLines(settings, 'FAULTY.ASM');
  assert.ok(want.some((l) => /-W truncate/.test(l)) && !want.some((l) => /Undefined Symbol/.test(l)), want.join('\n'));
  const { conn, until, stop } = await start(settings);
  const file = path.join(dir, 'src', 'FAULTY.ASM');
  conn.sendNotification(rpc.DidOpenTextDocumentNotification.type, {
    textDocument: { uri: pathToFileURL(file).href, languageId: 'kelm', version: 1, text: fs.readFileSync(file, 'latin1') },
  });
  const got = await until('FAULTY.ASM', (d) => d.length > 0);
  assert.deepStrictEqual(lines(got).sort(), want);

  // a setting changed as the client sends it: the warning goes, the undefined name comes
  const changed = settingsFor((k) => ({ ...values, defines: [], warnings: [] })[k], dir);
  conn.sendNotification(rpc.DidChangeConfigurationNotification.type, { settings: { kelm: changed.server } });
  const after = await until('FAULTY.ASM', (d) => d.some((x) => x.message === 'Undefined Symbol'));
  assert.deepStrictEqual(lines(after).sort(), kelmLines(changed, 'FAULTY.ASM'));
  await stop();
  fs.rmSync(dir, { recursive: true });
});
