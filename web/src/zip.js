// A zip archive of named files, stored without compression: what "Download all" hands over,
// readable by every unzip.

const crctable = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

// every member is dated 1 January 1980, the first day the format can tell: the archive of
// the same files is the same bytes
const dosday = (1 << 5) | 1;

function crc32(data) {
  let c = 0xffffffff;
  for (let i = 0; i < data.length; i++) c = crctable[(c ^ data[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// files: [[name, Uint8Array]]; the archive's bytes as a Blob's parts.
export function zip(files) {
  const parts = [], central = [];
  let at = 0;
  const enc = new TextEncoder();
  for (const [name, data] of files) {
    const fn = enc.encode(name);
    const crc = crc32(data);
    const head = new DataView(new ArrayBuffer(30));
    head.setUint32(0, 0x04034b50, true);
    head.setUint16(4, 10, true);  // version needed: stored
    head.setUint16(6, 0x0800, true);  // names in UTF-8
    head.setUint16(12, dosday, true);
    head.setUint32(14, crc, true);
    head.setUint32(18, data.length, true);
    head.setUint32(22, data.length, true);
    head.setUint16(26, fn.length, true);
    parts.push(head, fn, data);
    const entry = new DataView(new ArrayBuffer(46));
    entry.setUint32(0, 0x02014b50, true);
    entry.setUint16(4, 20, true);
    entry.setUint16(6, 10, true);
    entry.setUint16(8, 0x0800, true);
    entry.setUint16(14, dosday, true);
    entry.setUint32(16, crc, true);
    entry.setUint32(20, data.length, true);
    entry.setUint32(24, data.length, true);
    entry.setUint16(28, fn.length, true);
    entry.setUint32(42, at, true);
    central.push(entry, fn);
    at += 30 + fn.length + data.length;
  }
  const size = central.reduce((n, p) => n + p.byteLength, 0);
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, files.length, true);
  end.setUint16(10, files.length, true);
  end.setUint32(12, size, true);
  end.setUint32(16, at, true);
  return new Blob([...parts, ...central, end]);
}
