// The records an assembly hands back (the package's diagnostics, symbols, ranges and byte
// map), in the shapes the page's lists, markers and picture take.

// A diagnostic with its note: the page lists it as -E writes it, marks it at its line, and
// leads from the note of a macro's expansion to the body line.
export function diagnostics(records) {
  return records.map((r) => {
    const d = { file: r.file || null, line: r.line, col: r.column || (r.file ? 1 : 0), kind: r.severity, text: r.text, notes: [] };
    if (r.severity === 'warning') d.cls = r.name;
    if (r.macro) {
      d.notes.push({
        file: r.file, line: r.line, kind: 'note', macro: r.macro.name, bodyline: r.macro.line, body: r.macro.text,
        text: `in expansion of macro ${r.macro.name}, body line ${r.macro.line}: ${r.macro.text}`,
      });
    }
    return d;
  });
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
// emitted it (where it stands, and its text from the files given, file name -> text).
export function memorymap(map, ranges, texts) {
  const lines = new Map();
  const textof = (file, line) => {
    const key = file.replace(/^.*[\\/]/, '').toUpperCase();
    if (!lines.has(key)) lines.set(key, texts.has(key) ? texts.get(key).split(/\r?\n/) : []);
    return (lines.get(key)[line - 1] || '').trim();
  };
  // a line of a macro's expansion stands for its call, as the listing's click does
  const places = ranges.map((g) => (g.call ? { file: g.call.file, line: g.call.line } : { file: g.file, line: g.line }));
  return { kinds: map.kinds, where: map.where, places, texts: ranges.map((g) => textof(g.file, g.line)) };
}
