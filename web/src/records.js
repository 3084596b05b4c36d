// The records an assembly hands back (the package's diagnostics, symbols, ranges and byte
// map), in the shapes the page's lists, markers and picture take.

// The reports, each error, warning or fatal end with the notes that follow it (the expansion
// its line is a line of, the profile that was not found): the page lists them as -E writes
// them, marks them at their lines, and leads from an expansion's note to its body line.
export function diagnostics(records) {
  const list = [];
  for (const r of records) {
    if (r.severity === 'note') {
      const n = { file: r.file, line: r.line, col: r.column, text: r.text };
      if (r.macro) Object.assign(n, { macro: r.macro.name, bodyline: r.macro.line, body: r.macro.text });
      if (list.length) list[list.length - 1].notes.push(n);
      continue;
    }
    const d = { file: r.file || null, line: r.line, col: r.column || (r.file ? 1 : 0), kind: r.severity, text: r.text, notes: [] };
    if (r.severity === 'warning') d.cls = r.name;
    list.push(d);
  }
  return list;
}

const kindnames = { label: 'label', entry: 'entry', equ: 'EQU', set: 'SET', external: 'external' };

// The symbol table's rows: the name, the value as the 32 bits of the file, what it is.
export function symbols(records) {
  return records.map((s) => ({
    name: s.name, value: s.value >>> 0, file: s.file, line: s.line,
    kind: (s.relocatable ? 'relocatable, ' : '') + kindnames[s.kind],
  }));
}

// The picture's map of an image from the byte map: for each range, the source line that
// emitted it, as -E places it (a line of a macro's expansion at its call), and that line's
// text from the files given (file name in upper case -> text).
export function memorymap(map, ranges, texts) {
  const lines = new Map();
  const textof = (file, line) => {
    const key = file.replace(/^.*[\\/]/, '').toUpperCase();
    if (!lines.has(key)) lines.set(key, texts.has(key) ? texts.get(key).split(/\r?\n/) : []);
    return (lines.get(key)[line - 1] || '').trim();
  };
  const places = ranges.map((g) => ({ file: g.file, line: g.line }));
  return { kinds: map.kinds, where: map.where, places, texts: ranges.map((g) => textof(g.file, g.line)) };
}
