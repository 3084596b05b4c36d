'use strict';
// The client side of kelm in VS Code: starts kelmls, provides the build tasks (kelm -E, with
// -G for the debugger) and starts kelmvm --dap for a debug session. The highlighting, the
// settings, the problem matcher and the debugger's attributes are declared in package.json.

const path = require('path');
const vscode = require('vscode');
const {
  LanguageClient,
  TransportKind,
  DidChangeConfigurationNotification,
} = require('vscode-languageclient/node');
const { settingsFor, kelmArguments, imageOf, mapOf, taskName } = require('./settings');

let client;

function folderOf(uri) {
  const folder = uri && vscode.workspace.getWorkspaceFolder(uri);
  return folder || (vscode.workspace.workspaceFolders || [])[0];
}

function readSettings(folder) {
  const config = vscode.workspace.getConfiguration('kelm', folder ? folder.uri : undefined);
  return settingsFor((key) => config.get(key), folder ? folder.uri.fsPath : process.cwd());
}

async function startServer(context) {
  const folder = folderOf();
  const settings = readSettings(folder);
  const serverOptions = {
    command: settings.serverPath,
    args: [],
    transport: TransportKind.stdio,
    options: { cwd: settings.workingDirectory },
  };
  const clientOptions = {
    documentSelector: [
      { scheme: 'file', language: 'kelm' },
      { scheme: 'file', language: 'kelm-profile' },
      { scheme: 'untitled', language: 'kelm' },
    ],
    // The server reads the same names from the initialization options and from each
    // workspace/didChangeConfiguration below, resolved as the tasks resolve them.
    initializationOptions: settings.server,
    middleware: {
      workspace: {
        // Answers workspace/configuration with the resolved settings, so that relative
        // paths and ${workspaceFolder} mean the same to the server as to the tasks.
        configuration: (params, token, next) => {
          if (!params.items.every((item) => item.section === 'kelm')) return next(params, token);
          return params.items.map((item) => {
            const scope = item.scopeUri ? folderOf(vscode.Uri.parse(item.scopeUri)) : folder;
            return readSettings(scope).server;
          });
        },
      },
    },
  };
  client = new LanguageClient('kelm', 'kelm language server', serverOptions, clientOptions);
  try {
    await client.start();
  } catch (err) {
    vscode.window.showErrorMessage(
      `kelm: the language server "${settings.serverPath}" did not start (${err.message}); ` +
        'set kelm.serverPath to where kelmls is installed.',
    );
  }
}

async function restartServer(context) {
  if (client) await client.stop();
  client = undefined;
  await startServer(context);
}

// A changed setting goes to the running server, resolved; a server of its own is started
// when its path or its working directory changes.
function settingsChanged(context, event) {
  if (!event.affectsConfiguration('kelm')) return;
  if (event.affectsConfiguration('kelm.serverPath') || event.affectsConfiguration('kelm.workingDirectory')) {
    restartServer(context);
  } else if (client) {
    client.sendNotification(DidChangeConfigurationNotification.type, {
      settings: { kelm: readSettings(folderOf()).server },
    });
  }
}

function buildTask(definition, folder) {
  const settings = readSettings(folder);
  const args = kelmArguments(settings, definition);
  const execution = new vscode.ProcessExecution(settings.kelmPath, args, {
    cwd: settings.workingDirectory,
  });
  const task = new vscode.Task(definition, folder || vscode.TaskScope.Workspace, taskName(definition), 'kelm', execution, [
    '$kelm',
  ]);
  task.group = vscode.TaskGroup.Build;
  return task;
}

async function mainSourcesOf(folder) {
  const settings = readSettings(folder);
  if (settings.server.mainSources.length > 0) return [settings.server.mainSources];
  const found = await vscode.workspace.findFiles(
    new vscode.RelativePattern(settings.workingDirectory, '*.{ASM,asm}'),
  );
  return found.map((uri) => [path.basename(uri.fsPath)]).sort();
}

const taskProvider = {
  async provideTasks() {
    const tasks = [];
    for (const folder of vscode.workspace.workspaceFolders || []) {
      for (const sources of await mainSourcesOf(folder)) {
        tasks.push(buildTask({ type: 'kelm', sources }, folder));
        tasks.push(buildTask({ type: 'kelm', sources, map: mapOf(sources[0]) }, folder));
      }
    }
    return tasks;
  },
  resolveTask(task) {
    if (!task.definition.sources) return undefined;
    const folder = task.scope && task.scope.uri ? task.scope : folderOf();
    const resolved = buildTask(task.definition, folder);
    resolved.name = task.name;
    return resolved;
  },
};

const debugConfigurationProvider = {
  // F5 without a launch.json: debug the program of the kelm source in the editor.
  resolveDebugConfiguration(folder, config) {
    if (!config.type && !config.request && !config.name) {
      const editor = vscode.window.activeTextEditor;
      if (!editor || editor.document.languageId !== 'kelm') return config;
      const settings = readSettings(folder || folderOf(editor.document.uri));
      const source = path.relative(settings.workingDirectory, editor.document.uri.fsPath);
      config.type = 'kelm';
      config.request = 'launch';
      config.name = `Debug ${source}`;
      config.program = path.join(settings.workingDirectory, imageOf(source));
      config.map = path.join(settings.workingDirectory, mapOf(source));
      config.stopOnEntry = true;
      config.preLaunchTask = `kelm: ${taskName({ sources: [source], map: mapOf(source) })}`;
    }
    if (!config.program) {
      return vscode.window.showErrorMessage('kelm: the launch configuration names no program image.').then(() => undefined);
    }
    return config;
  },
};

const debugAdapterFactory = {
  createDebugAdapterDescriptor(session) {
    const settings = readSettings(session.workspaceFolder);
    const cwd = session.configuration.cwd || settings.workingDirectory;
    return new vscode.DebugAdapterExecutable(settings.kelmvmPath, ['--dap'], { cwd });
  },
};

async function activate(context) {
  context.subscriptions.push(
    vscode.tasks.registerTaskProvider('kelm', taskProvider),
    vscode.debug.registerDebugConfigurationProvider('kelm', debugConfigurationProvider),
    vscode.debug.registerDebugAdapterDescriptorFactory('kelm', debugAdapterFactory),
    vscode.commands.registerCommand('kelm.restartServer', () => restartServer(context)),
    vscode.workspace.onDidChangeConfiguration((event) => settingsChanged(context, event)),
  );
  await startServer(context);
}

async function deactivate() {
  if (client) await client.stop();
}

module.exports = { activate, deactivate };
