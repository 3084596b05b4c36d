// What the package's tests share: the native programs (KELM, KELMDUMP, KELMVM), run on the
// same files with the same fixed clock, and the shipped examples (KELM_EXAMPLES).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// the tree's build and examples when the variables are not given
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../..');
const tool = (env, rel) => path.resolve(process.env[env] || path.join(root, rel));
export const kelm = tool('KELM', 'build/kelm');
export const kelmdump = tool('KELMDUMP', 'build/kelmdump/kelmdump');
export const kelmvm = tool('KELMVM', 'build/kelmvm/kelmvm');
export const examples = tool('KELM_EXAMPLES', 'examples');
export const epoch = '1700000000';

export const hello = Object.fromEntries(['HELLO.ASM', 'CONSOLE.INC', 'INTER.PRO'].map((n) => [n, fs.readFileSync(path.join(examples, n))]));

// A native program on a copy of files in a folder of its own; every file it left there.
export function native(program, files, args, input) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelm-package-'));
  for (const [name, data] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), data);
  const r = spawnSync(program, args, { cwd: dir, input, env: { ...process.env, SOURCE_DATE_EPOCH: epoch } });
  if (r.error) throw r.error;
  const out = {};
  for (const name of fs.readdirSync(dir)) if (!(name in files)) out[name] = fs.readFileSync(path.join(dir, name));
  fs.rmSync(dir, { recursive: true });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr.toString(), files: out };
}
