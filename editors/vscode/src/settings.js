'use strict';
// The kelm.* settings as the server, the tasks and the debugger take them: paths resolved
// against the workspace folder, and kelm's command line built from them. No VS Code API
// here, so that the tests can run it under plain Node.

const path = require('path');

function expand(text, folder) {
  return String(text).replace(/\$\{workspaceFolder\}/g, folder);
}

function resolvePath(text, base, folder) {
  const expanded = expand(text, folder);
  return path.isAbsolute(expanded) ? expanded : path.join(base, expanded);
}

// get(key) reads one setting (undefined when unset); folder is the workspace folder's path.
function settingsFor(get, folder) {
  const value = (key, fallback) => {
    const v = get(key);
    return v === undefined || v === null ? fallback : v;
  };
  const wd = value('workingDirectory', '');
  const workingDirectory = wd ? resolvePath(wd, folder, folder) : folder;
  const profile = value('profile', '');
  const server = {
    workingDirectory,
    profile: profile ? resolvePath(profile, workingDirectory, folder) : '',
    includePaths: value('includePaths', []).map((dir) => resolvePath(dir, workingDirectory, folder)),
    defines: value('defines', []).slice(),
    caseSensitive: Boolean(value('caseSensitive', false)),
    mainSources: value('mainSources', []).map((name) => expand(name, folder)),
    inlayHints: { enabled: Boolean(value('inlayHints', true)), width: value('inlayHintWidth', 40) },
    warnings: value('warnings', []).slice(),
  };
  const program = (key, name) => {
    const p = value(key, name) || name;
    // a bare name is looked up along PATH; anything with a directory is taken from the folder
    return p.includes('/') || p.includes('\\') ? resolvePath(p, folder, folder) : p;
  };
  return {
    workingDirectory,
    serverPath: program('serverPath', 'kelmls'),
    kelmPath: program('kelmPath', 'kelm'),
    kelmvmPath: program('kelmvmPath', 'kelmvm'),
    server,
  };
}

// kelm's arguments for a task definition { sources, object, map, listing, args }.
function kelmArguments(settings, definition) {
  const s = settings.server;
  const args = ['-E'];
  if (s.profile) args.push('-P', s.profile);
  for (const dir of s.includePaths) args.push('-I', dir);
  for (const define of s.defines) args.push('-D', define);
  if (s.caseSensitive) args.push('-C');
  if (s.warnings.length > 0) args.push('-W', s.warnings.join(','));
  if (definition.listing) args.push('-L');
  if (definition.map) args.push('-G', definition.map);
  args.push(...(definition.args || []));
  if (definition.object) args.push(definition.object);
  args.push(...definition.sources);
  return args;
}

// kelm upper-cases its file arguments and names the image after the first source.
function stem(source) {
  return source.toUpperCase().replace(/\.ASM$/, '');
}
const imageOf = (source) => `${stem(source)}.BIN`;
const mapOf = (source) => `${stem(source)}.MAP`;

// The task's name; VS Code shows it, and a launch configuration's preLaunchTask names it,
// as "kelm: NAME".
function taskName(definition) {
  const sources = definition.sources.join(' ');
  return definition.map ? `build ${sources} with a source map` : `build ${sources}`;
}

module.exports = { settingsFor, kelmArguments, imageOf, mapOf, taskName };
