// What the page reads of the listing it shows: for each of its lines the source line that
// made it; and the picture of the image's byte map.

// The operation field of a source line as the listing shows it: the word after the label,
// or the first word of a line that starts with a blank.
function operation(src) {
  const s = src.replace(/;.*$/, '');
  const words = s.trim().split(/\s+/);
  if (!words[0]) return '';
  if (/^\s/.test(s)) return words[0].toUpperCase();
  return (words[1] || '').toUpperCase();
}

const squeeze = (t) => t.replace(/\s+/g, ' ').trim();

// The source line of each of the listing's lines (null for headers and the symbol table), in
// one pass: a statement's line is the next line of the file being read when its text is
// that line's; else it is a line of a macro's expansion, and stands for the call. INCLUDE
// opens the named file, whose lines the listing numbers from 1, and its END closes it.
// texts: file name (upper case) -> the file's text; main: the source assembled.
export function sourcelines(listing, texts, main) {
  const open = (name) => {
    const t = texts.get(name.toUpperCase());
    return t === undefined ? null : { name, lines: t.split(/\r?\n/).map(squeeze), next: 0 };
  };
  const stack = [open(main)].filter(Boolean);
  const out = [];
  let last = null, lastno = -1, include = null;
  for (const line of listing.split(/\r?\n/)) {
    const plain = line.replace(/^\f/, '');
    const m = /^([ \d]{4}\d)([ 0-9A-F]{4}[0-9A-F])(?: (.{16})(.*))?/.exec(plain);
    if (!m || !stack.length) {
      out.push(null);
      continue;
    }
    const no = Number(m[1]);
    const src = m[4] || '';
    if (no === lastno && !src) {
      out.push(last);
      continue;
    }
    lastno = no;
    if (include && no === 1) {
      const f = open(include);
      if (f) stack.push(f);
    }
    include = null;
    const top = stack[stack.length - 1];
    if (top.next < top.lines.length && squeeze(src) === top.lines[top.next]) {
      last = { file: top.name, line: top.next + 1 };
      top.next++;
      const op = operation(src);
      if (op === 'INCLUDE') include = (/INCLUDE\s+([^\s;]+)/i.exec(src) || [])[1]?.replace(/^.*[\\/]/, '') || null;
      if (op === 'END' && stack.length > 1) stack.pop();
    }
    out.push(last);
  }
  return out;
}

const colours = [[0xe1, 0xe4, 0xe8], [0x21, 0x88, 0xff], [0xf9, 0xa8, 0x25], [0xa0, 0xa0, 0xa0]];

// The picture's grid: small images in cells of 32 a row, large ones a pixel a byte or, past
// what a canvas can hold, a pixel for several bytes (showing the kind most of them are).
function grid(size) {
  if (size <= 32768) {
    const cell = size > 16384 ? 3 : size > 4096 ? 6 : 14;
    return { per: 32, cell, step: 1, label: cell >= 10 ? 60 : 0 };
  }
  const step = Math.max(1, Math.ceil(size / (256 * 4096)));
  return { per: 256, cell: 1, step, label: 0 };
}

// The picture of a map: how many bytes of each kind, its grid, and its pixels (RGBA, without
// the column of addresses that the grid's label leaves room for); reserved space is hatched,
// as the legend shows it.
export function picture(kinds) {
  const size = kinds.length;
  const count = [0, 0, 0, 0];
  for (let a = 0; a < size; a++) count[kinds[a]]++;
  const g = grid(size);
  const cells = Math.ceil(size / g.step);
  const width = g.per * g.cell, height = Math.ceil(cells / g.per) * g.cell;
  const px = new Uint32Array(width * height);
  const rgba = (c) => ((255 << 24) | (c[2] << 16) | (c[1] << 8) | c[0]) >>> 0;  // little-endian pixels
  const paint = colours.map(rgba), white = rgba([0xff, 0xff, 0xff]);
  if (g.cell === 1 && g.step === 1) {
    for (let a = 0; a < size; a++) {
      const k = kinds[a];
      px[a] = k === 3 && (((a & 255) + (a >> 8)) & 1) === 0 ? white : paint[k];
    }
    return { count, grid: g, pixels: px, width, height };
  }
  const tally = new Uint32Array(4);
  const edge = g.cell > 2 ? g.cell - 1 : g.cell;
  for (let c = 0; c < cells; c++) {
    let k = 0;
    if (g.step === 1) k = kinds[c];
    else {
      tally.fill(0);
      for (let a = c * g.step, e = Math.min(a + g.step, size); a < e; a++) tally[kinds[a]]++;
      for (let j = 1; j < 4; j++) if (tally[j] > tally[k]) k = j;
    }
    const x0 = (c % g.per) * g.cell, y0 = Math.floor(c / g.per) * g.cell;
    for (let y = y0; y < y0 + edge; y++)
      for (let x = x0; x < x0 + edge; x++) px[y * width + x] = k === 3 && (g.cell === 1 ? (x + y) % 2 === 0 : (x + y) % 4 < 2) ? white : paint[k];
  }
  return { count, grid: g, pixels: px, width, height };
}

export function hex(v, digits) {
  return v.toString(16).toUpperCase().padStart(digits, '0');
}
