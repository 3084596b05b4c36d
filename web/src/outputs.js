// Reading what the programs wrote: the listing's lines turned into a map of the image and
// into the source lines that made them, and the records of kelmsym.sym; the picture.

const dataops = new Set(['DB', 'DW', 'DL', 'DF', '$DATE_TIME', '$MODULE', '$LINE', 'BINCLUDE']);

// The operation field of a source line as the listing shows it: the word after the label,
// or the first word of a line that starts with a blank.
function operation(src) {
  const s = src.replace(/;.*$/, '');
  const words = s.trim().split(/\s+/);
  if (!words[0]) return '';
  if (/^\s/.test(s)) return words[0].toUpperCase();
  return (words[1] || '').toUpperCase();
}

// What each byte of the image is, from the listing: a line's bytes run from its address to
// the next line's, and are code, data (DB, DW, DL, DF, the generated texts, BINCLUDE) or
// reserved space (DS) as the statement that wrote them says; a line with the same number
// and no text of its own goes on with the statement above it. The symbol table that ends
// the listing, and its page headers, hold no addresses of statements. The listing shows
// addresses in 16 bits, so an image past 64 KB is followed by taking each address as the
// one nearest the line before it. One pass over the lines and one over the bytes: where
// says, for each byte, which of texts put it there (-1: none).
export function memorymap(listing, size) {
  const kinds = new Uint8Array(size);  // 0 untouched, 1 code, 2 data, 3 reserved
  const where = new Int32Array(size).fill(-1);
  const texts = [];
  const rows = [];  // for each of texts, the listing's line (from 0) that holds it
  const spans = [];
  const re1 = /^([ \d]{4}\d)([ 0-9A-F]{4}[0-9A-F]) (.{16})(.*)$/, re2 = /^([ \d]{4}\d)([ 0-9A-F]{4}[0-9A-F]) ?(.{0,16})$/;
  let prev = -1;
  const lines = listing.split(/\r?\n/);
  for (let row = 0; row < lines.length; row++) {
    const line = lines[row];
    const m = re1.exec(line.replace(/^\f/, '')) || re2.exec(line);
    if (!m) continue;
    const low = parseInt(m[2], 16);
    let addr = low;
    if (prev >= 0) {
      addr = prev - (prev & 0xffff) + low;
      if (addr < prev - 0x8000) addr += 0x10000;
      else if (addr > prev + 0x8000 && addr >= 0x10000) addr -= 0x10000;
    }
    prev = addr;
    spans.push({ line: Number(m[1]), addr, code: m[3].trim(), src: m[4] || '', row });
  }
  // each line's end: the address of the first later line that stands elsewhere
  const ends = new Array(spans.length);
  for (let i = spans.length - 1, end = size; i >= 0; i--) {
    if (i + 1 < spans.length && spans[i + 1].addr !== spans[i].addr) end = spans[i + 1].addr;
    ends[i] = end;
  }
  let kind = 0, text = -1;
  for (let i = 0; i < spans.length; i++) {
    const s = spans[i];
    if (s.src || i === 0 || spans[i - 1].line !== s.line) {
      const op = operation(s.src);
      kind = op === 'DS' ? 3 : dataops.has(op) ? 2 : s.code ? 1 : 0;
      text = texts.push(s.src.trim()) - 1;
      rows.push(s.row);
    }
    if (!s.code) continue;
    const end = Math.min(ends[i], size);
    if (end < s.addr) continue;
    kinds.fill(kind, s.addr, end);
    where.fill(text, s.addr, end);
  }
  return { kinds, where, texts, rows };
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

const flagnames = [
  [0x01, 'relocatable'], [0x04, 'entry'], [0x08, 'external'], [0x10, 'SET'], [0x20, 'EQU'], [0x40, 'label'],
];

// The records of kelmsym.sym: a name of 33 bytes, NUL-filled, the value in 4 bytes and the
// flags in 2, low byte first.
export function symbols(sym) {
  const list = [];
  if (!sym) return list;
  for (let at = 0; at + 39 <= sym.length; at += 39) {
    let end = at;
    while (end < at + 33 && sym[end]) end++;
    const name = String.fromCharCode(...sym.subarray(at, end));
    const v = sym[at + 33] | (sym[at + 34] << 8) | (sym[at + 35] << 16) | (sym[at + 36] << 24);
    const flags = sym[at + 37] | (sym[at + 38] << 8);
    const kind = flagnames.filter(([bit]) => flags & bit).map(([, n]) => n).join(', ');
    list.push({ name, value: v >>> 0, flags, kind });
  }
  return list;
}

export function hex(v, digits) {
  return v.toString(16).toUpperCase().padStart(digits, '0');
}
