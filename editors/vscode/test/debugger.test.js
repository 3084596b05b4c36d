'use strict';
// The debugger as the extension contributes it: the pre-launch task's kelm -E -G writes the
// image and the map that the launch configuration names, and kelmvm --dap, started as the
// extension starts it, takes the snippet's attributes, stops at entry and at a source
// breakpoint, and runs the program to its end. Skipped when kelmvm is not built.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn, spawnSync } = require('child_process');
const { settingsFor, kelmArguments, taskName, imageOf, mapOf } = require('../src/settings');

const repo = path.join(__dirname, '..', '..', '..');
const kelm = process.env.KELM || path.join(repo, 'build', 'kelm');
const kelmvm = process.env.KELMVM || path.join(repo, 'build', 'kelmvm', 'kelmvm');
const pkg = JSON.parse(fs.readFileSync(path.join(__dirname, '..', 'package.json'), 'utf8'));
const skip = !(fs.existsSync(kelm) && fs.existsSync(kelmvm)) && 'no kelm or kelmvm built';

// A client of the Debug Adapter Protocol's framing: requests in order, events collected.
function adapter(command, args, cwd) {
  const child = spawn(command, args, { cwd, stdio: ['pipe', 'pipe', 'inherit'] });
  let buffer = Buffer.alloc(0);
  let seq = 1;
  const pending = new Map();
  const events = [];
  const waiters = [];
  child.stdout.on('data', (chunk) => {
    buffer = Buffer.concat([buffer, chunk]);
    for (;;) {
      const head = buffer.indexOf('\r\n\r\n');
      if (head < 0) return;
      const length = Number(/Content-Length: (\d+)/i.exec(buffer.slice(0, head).toString())[1]);
      if (buffer.length < head + 4 + length) return;
      const message = JSON.parse(buffer.slice(head + 4, head + 4 + length).toString('utf8'));
      buffer = buffer.slice(head + 4 + length);
      if (message.type === 'response') pending.get(message.request_seq)(message);
      if (message.type === 'event') {
        events.push(message);
        waiters.splice(0).forEach((w) => w());
      }
    }
  });
  const request = (name, body = {}) =>
    new Promise((resolve) => {
      const n = seq++;
      pending.set(n, resolve);
      const text = JSON.stringify({ seq: n, type: 'request', command: name, arguments: body });
      child.stdin.write(`Content-Length: ${Buffer.byteLength(text)}\r\n\r\n${text}`);
    });
  // the first event named so after the `from`th
  const event = (name, from = 0) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no ${name} event`)), 20000);
      const look = () => {
        const e = events.slice(from).find((x) => x.event === name);
        if (e) {
          clearTimeout(timer);
          resolve(e);
        } else waiters.push(look);
      };
      look();
    });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return { request, event, events, exited };
}

test('the pre-launch task and the launch configuration debug HELLO', { skip }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelm-debug-'));
  for (const f of fs.readdirSync(path.join(repo, 'examples'))) {
    fs.copyFileSync(path.join(repo, 'examples', f), path.join(dir, f));
  }
  const settings = settingsFor((k) => ({ kelmPath: kelm, kelmvmPath: kelmvm })[k], dir);

  // the task the snippet's preLaunchTask names
  const [dbg] = pkg.contributes.debuggers;
  const config = JSON.parse(
    JSON.stringify(dbg.configurationSnippets[0].body)
      .replace(/\$\{1:PROG\}/g, 'HELLO')
      .replace(/\^\\"\\\\\$\{workspaceFolder\}/g, dir)
      .replace(/\\"/g, ''),
  );
  const definition = { type: 'kelm', sources: ['HELLO.ASM'], map: mapOf('HELLO.ASM') };
  assert.strictEqual(config.preLaunchTask, `kelm: ${taskName(definition)}`);
  const build = spawnSync(settings.kelmPath, kelmArguments(settings, definition), { cwd: dir, encoding: 'latin1' });
  assert.strictEqual(build.status, 0, build.stderr);
  assert.strictEqual(config.program, path.join(dir, imageOf('HELLO.ASM')));
  assert.strictEqual(config.map, path.join(dir, mapOf('HELLO.ASM')));
  assert.ok(fs.existsSync(config.program) && fs.existsSync(config.map), 'the image and the map are where the launch looks');
  assert.strictEqual(JSON.parse(fs.readFileSync(config.map, 'utf8')).format, 'kelm-map');
  for (const k of Object.keys(config)) {
    if (!['type', 'request', 'name', 'preLaunchTask'].includes(k)) {
      assert.ok(dbg.configurationAttributes.launch.properties[k], `${k} is a launch attribute`);
    }
  }

  // kelmvm --dap as the extension starts it, given the configuration as VS Code gives it
  const dap = adapter(settings.kelmvmPath, ['--dap'], settings.workingDirectory);
  const init = await dap.request('initialize', { adapterID: 'kelm', linesStartAt1: true, columnsStartAt1: true, pathFormat: 'path' });
  assert.ok(init.success, init.message);
  const launched = await dap.request('launch', config);
  assert.ok(launched.success, launched.message);
  await dap.event('initialized');
  const source = { path: path.join(dir, 'HELLO.ASM') };
  const bps = await dap.request('setBreakpoints', { source, breakpoints: [{ line: 8 }] });
  assert.ok(bps.success && bps.body.breakpoints[0].verified, JSON.stringify(bps));
  assert.ok((await dap.request('configurationDone')).success);
  const entry = await dap.event('stopped');
  assert.strictEqual(entry.body.reason, 'entry');
  let seen = dap.events.length;
  assert.ok((await dap.request('continue', { threadId: entry.body.threadId || 1 })).success);
  const atBreak = await dap.event('stopped', seen);
  assert.strictEqual(atBreak.body.reason, 'breakpoint');
  const stack = await dap.request('stackTrace', { threadId: atBreak.body.threadId || 1 });
  assert.strictEqual(stack.body.stackFrames[0].line, 8);
  assert.strictEqual(path.basename(stack.body.stackFrames[0].source.path), 'HELLO.ASM');
  seen = dap.events.length;
  assert.ok((await dap.request('continue', { threadId: 1 })).success);
  const exited = await dap.event('exited', seen);
  assert.strictEqual(exited.body.exitCode, 0);
  const output = dap.events.filter((e) => e.event === 'output').map((e) => e.body.output).join('');
  assert.match(output, /Hello, world/);
  await dap.event('terminated', seen);
  await dap.request('disconnect', {});
  await dap.exited;
  fs.rmSync(dir, { recursive: true });
});
