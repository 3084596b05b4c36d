// The editor's worker: kelmls, the language server of kelm's sources, compiled to WebAssembly.
// The page speaks the protocol to it in plain JSON messages; each batch of them is served on
// the workspace's files as they stand, laid into the module's own folder first, where the
// server finds the profile and the binary includes as kelm would in its working directory.

/* global importScripts, createKelmls */
importScripts('kelmlsweb.js');

const dir = '/w';
const batch = '/tmp/lsp.json';  // the messages of a call
let M = null;
const ready = createKelmls({ locateFile: (p) => p }).then((mod) => {
  M = mod;
  M.FS.mkdir(dir);
  M.FS.chdir(dir);
});

// The files of the workspace, as the assembler's worker lays them.
function lay(files) {
  for (const name of M.FS.readdir(dir)) if (name !== '.' && name !== '..') M.FS.unlink(`${dir}/${name}`);
  for (const f of files) {
    if (!/^[A-Za-z0-9_$-]{1,8}(\.[A-Za-z0-9_$]{1,3})?$/.test(f.name)) continue;
    M.FS.writeFile(`${dir}/${f.name}`, f.data);
  }
}

self.onmessage = async (e) => {
  const req = e.data;
  await ready;
  let res;
  try {
    if (req.files) lay(req.files);
    M.ccall('weblspclock', null, ['string'], [req.epoch || '']);
    M.FS.writeFile(batch, JSON.stringify(req.messages));
    res = { answers: JSON.parse(M.ccall('weblsp', 'string', ['string'], [batch])) };
  } catch (err) {
    res = { error: String(err && err.stack ? err.stack : err) };
  }
  res.id = req.id;
  self.postMessage(res);
};
