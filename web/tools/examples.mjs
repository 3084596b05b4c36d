// Writes examples.json: each shipped example program of examples/ with the files it reads
// (its INCLUDE and BINCLUDE files, found as kelm finds them, without regard to case, and
// the profile), HELLO first, as the README's "Try it" takes them.
import fs from 'node:fs';
import path from 'node:path';

const [from, to] = process.argv.slice(2);
const names = fs.readdirSync(from).filter((n) => fs.statSync(path.join(from, n)).isFile());
const find = (name) => names.find((n) => n.toUpperCase() === name.toUpperCase());
const outputs = /\.(BIN|LST|OBJ)$|^KELMSYM\.SYM$/i;

// The files that the source name reads, itself first, each once.
function closure(name, seen) {
  const file = find(name);
  if (!file || seen.includes(file)) return;
  seen.push(file);
  if (/\.(DAT|BIN)$/i.test(file) || !/\.(ASM|INC)$/i.test(file)) return;
  const text = fs.readFileSync(path.join(from, file), 'latin1');
  for (const line of text.split('\n')) {
    const m = /^\S*\s+(INCLUDE|BINCLUDE)\s+([^\s;]+)/i.exec(line);
    if (m) closure(m[2], seen);
  }
}

const order = (a, b) => (a === 'HELLO.ASM' ? -1 : b === 'HELLO.ASM' ? 1 : a < b ? -1 : 1);
const examples = [];
for (const src of names.filter((n) => /\.ASM$/i.test(n) && !outputs.test(n)).sort(order)) {
  const files = [];
  closure(src, files);
  if (find('INTER.PRO')) files.push(find('INTER.PRO'));
  examples.push({
    name: src.replace(/\.ASM$/i, ''),
    main: src,
    files: files.map((f) => {
      const data = fs.readFileSync(path.join(from, f));
      return /\.(ASM|INC|PRO)$/i.test(f) ? { name: f, text: data.toString('latin1') } : { name: f, base64: data.toString('base64') };
    }),
  });
}
fs.writeFileSync(to, JSON.stringify(examples));
console.log(`examples: ${examples.map((e) => `${e.name} (${e.files.map((f) => f.name).join(', ')})`).join('; ')}`);
