// The workspace: the files of a program (sources, include files, the profile and binary
// includes), which source is assembled, and the settings of a run. It is kept in the
// browser between visits and travels whole in a share link's fragment.

const storekey = 'kelm.playground.workspace';

export function isbinary(f) {
  return f.data instanceof Uint8Array;
}

function tobase64(u8) {
  let s = '';
  for (let i = 0; i < u8.length; i += 0x8000) s += String.fromCharCode(...u8.subarray(i, i + 0x8000));
  return btoa(s);
}

function frombase64(b64) {
  const s = atob(b64);
  const u8 = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) u8[i] = s.charCodeAt(i);
  return u8;
}

// The workspace as plain JSON: text files as text, binary files in base64.
export function tojson(ws) {
  return {
    main: ws.main,
    casesens: !!ws.casesens,
    files: ws.files.map((f) => (isbinary(f) ? { name: f.name, base64: tobase64(f.data) } : { name: f.name, text: f.data })),
  };
}

export function fromjson(j) {
  if (!j || !Array.isArray(j.files)) return null;
  const files = j.files.map((f) => ({ name: String(f.name), data: 'base64' in f ? frombase64(f.base64) : String(f.text) }));
  return { main: j.main || (files.find((f) => /\.ASM$/i.test(f.name)) || {}).name, casesens: !!j.casesens, files };
}

export function save(ws) {
  try {
    localStorage.setItem(storekey, JSON.stringify(tojson(ws)));
  } catch {
    // a full or forbidden store only costs the next visit its workspace
  }
}

export function load() {
  try {
    return fromjson(JSON.parse(localStorage.getItem(storekey)));
  } catch {
    return null;
  }
}

async function pipe(bytes, stream) {
  const out = new Response(new Blob([bytes]).stream().pipeThrough(stream));
  return new Uint8Array(await out.arrayBuffer());
}

// The fragment of a share link: the JSON, deflated, in base64url.
export async function encode(ws) {
  const raw = new TextEncoder().encode(JSON.stringify(tojson(ws)));
  const packed = await pipe(raw, new CompressionStream('deflate-raw'));
  return 'w=' + tobase64(packed).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export async function decode(fragment) {
  const m = /(?:^#?|&)w=([A-Za-z0-9_-]+)/.exec(fragment);
  if (!m) return null;
  try {
    const b64 = m[1].replace(/-/g, '+').replace(/_/g, '/');
    const raw = await pipe(frombase64(b64 + '='.repeat((4 - (b64.length % 4)) % 4)), new DecompressionStream('deflate-raw'));
    return fromjson(JSON.parse(new TextDecoder().decode(raw)));
  } catch {
    return null;
  }
}
