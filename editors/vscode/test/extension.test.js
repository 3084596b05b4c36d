'use strict';
// The client's wiring, under a stand-in for the VS Code API (VS Code itself cannot run
// here): which server it starts and with what, the tasks it provides and how it starts the
// debug adapter.

const test = require('node:test');
const assert = require('node:assert');
const Module = require('module');
const path = require('path');

const folder = { uri: { fsPath: '/w', toString: () => 'file:///w' }, name: 'w', index: 0 };
const settings = { workingDirectory: 'src', defines: ['DEBUG'], warnings: ['all'] };
const registered = {};
const started = [];
const notified = [];
let configListener;

const vscode = {
  workspace: {
    workspaceFolders: [folder],
    getWorkspaceFolder: () => folder,
    getConfiguration: () => ({ get: (k) => settings[k] }),
    findFiles: async () => [{ fsPath: '/w/src/HELLO.ASM' }, { fsPath: '/w/src/DEMO.ASM' }],
    onDidChangeConfiguration: (f) => {
      configListener = f;
      return { dispose() {} };
    },
  },
  window: { showErrorMessage: async (m) => assert.fail(m), activeTextEditor: undefined },
  tasks: { registerTaskProvider: (type, p) => ((registered.task = [type, p]), { dispose() {} }) },
  debug: {
    registerDebugConfigurationProvider: (type, p) => ((registered.config = [type, p]), { dispose() {} }),
    registerDebugAdapterDescriptorFactory: (type, f) => ((registered.adapter = [type, f]), { dispose() {} }),
  },
  commands: { registerCommand: (name) => ((registered.command = name), { dispose() {} }) },
  RelativePattern: class { constructor(base, pattern) { Object.assign(this, { base, pattern }); } },
  ProcessExecution: class { constructor(process, args, options) { Object.assign(this, { process, args, options }); } },
  Task: class {
    constructor(definition, scope, name, source, execution, matchers) {
      Object.assign(this, { definition, scope, name, source, execution, matchers });
    }
  },
  TaskGroup: { Build: 'build' },
  TaskScope: { Workspace: 'workspace' },
  DebugAdapterExecutable: class { constructor(command, args, options) { Object.assign(this, { command, args, options }); } },
  Uri: { parse: (s) => ({ fsPath: s }) },
};

const languageclient = {
  TransportKind: { stdio: 0 },
  DidChangeConfigurationNotification: { type: 'workspace/didChangeConfiguration' },
  LanguageClient: class {
    constructor(id, name, serverOptions, clientOptions) {
      Object.assign(this, { id, name, serverOptions, clientOptions });
      started.push(this);
    }
    async start() {}
    async stop() {}
    sendNotification(type, params) { notified.push([type, params]); }
  },
};

const load = Module._load;
Module._load = function (request, ...rest) {
  if (request === 'vscode') return vscode;
  if (request === 'vscode-languageclient/node') return languageclient;
  return load.call(this, request, ...rest);
};
const extension = require(path.join('..', 'src', 'extension.js'));

test('activation starts kelmls in the working directory with the settings', async () => {
  const context = { subscriptions: [] };
  await extension.activate(context);
  assert.strictEqual(started.length, 1);
  const [client] = started;
  assert.deepStrictEqual(client.serverOptions, { command: 'kelmls', args: [], transport: 0, options: { cwd: '/w/src' } });
  const init = client.clientOptions.initializationOptions;
  assert.strictEqual(init.workingDirectory, '/w/src');
  assert.deepStrictEqual(init.defines, ['DEBUG']);
  assert.deepStrictEqual(init.warnings, ['all']);
  for (const k of ['profile', 'includePaths', 'caseSensitive', 'mainSources', 'inlayHints']) assert.ok(k in init, k);
  assert.deepStrictEqual(
    client.clientOptions.documentSelector.map((d) => d.language).sort(),
    ['kelm', 'kelm', 'kelm-profile'],
  );
  // workspace/configuration answered with the resolved settings
  const answer = client.clientOptions.middleware.workspace.configuration({ items: [{ section: 'kelm' }] });
  assert.strictEqual(answer[0].workingDirectory, '/w/src');
  // a changed setting goes to the server resolved
  settings.caseSensitive = true;
  configListener({ affectsConfiguration: (s) => s === 'kelm' });
  assert.deepStrictEqual(notified.map(([t]) => t), ['workspace/didChangeConfiguration']);
  assert.strictEqual(notified[0][1].settings.kelm.caseSensitive, true);
  delete settings.caseSensitive;
  assert.strictEqual(registered.command, 'kelm.restartServer');
  // another server for another path, started afresh
  settings.serverPath = '/opt/kelm/bin/kelmls';
  configListener({ affectsConfiguration: (s) => s === 'kelm' || s === 'kelm.serverPath' });
  await new Promise((r) => setImmediate(r));
  assert.strictEqual(started.length, 2);
  assert.strictEqual(started[1].serverOptions.command, '/opt/kelm/bin/kelmls');
  assert.strictEqual(notified.length, 1);
  delete settings.serverPath;
});

test('the tasks: kelm -E over each source, and with -G for the debugger', async () => {
  const [type, provider] = registered.task;
  assert.strictEqual(type, 'kelm');
  const tasks = await provider.provideTasks();
  assert.deepStrictEqual(
    tasks.map((t) => t.name),
    ['build DEMO.ASM', 'build DEMO.ASM with a source map', 'build HELLO.ASM', 'build HELLO.ASM with a source map'],
  );
  const withMap = tasks[3];
  assert.deepStrictEqual({ ...withMap.execution }, {
    process: 'kelm',
    args: ['-E', '-D', 'DEBUG', '-W', 'all', '-G', 'HELLO.MAP', 'HELLO.ASM'],
    options: { cwd: '/w/src' },
  });
  assert.deepStrictEqual(withMap.matchers, ['$kelm']);
  // a task written in tasks.json
  const resolved = provider.resolveTask({ definition: { type: 'kelm', sources: ['A', 'B'], listing: true }, name: 'mine', scope: folder });
  assert.deepStrictEqual(resolved.execution.args, ['-E', '-D', 'DEBUG', '-W', 'all', '-L', 'A', 'B']);
  assert.strictEqual(resolved.name, 'mine');
});

test('the debugger: kelmvm --dap, and F5 on a source without launch.json', async () => {
  const [type, factory] = registered.adapter;
  assert.strictEqual(type, 'kelm');
  const d = factory.createDebugAdapterDescriptor({ workspaceFolder: folder, configuration: {} });
  assert.deepStrictEqual({ ...d }, { command: 'kelmvm', args: ['--dap'], options: { cwd: '/w/src' } });
  const [, provider] = registered.config;
  vscode.window.activeTextEditor = { document: { languageId: 'kelm', uri: { fsPath: '/w/src/HELLO.ASM' } } };
  const config = provider.resolveDebugConfiguration(folder, {});
  assert.deepStrictEqual(config, {
    type: 'kelm',
    request: 'launch',
    name: 'Debug HELLO.ASM',
    program: '/w/src/HELLO.BIN',
    map: '/w/src/HELLO.MAP',
    stopOnEntry: true,
    preLaunchTask: 'kelm: build HELLO.ASM with a source map',
  });
});
