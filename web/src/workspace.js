// The workspace: the files of a program (sources, include files, the profile and binary
// includes), which source is assembled, and the settings of the page. It is kept in the
// browser between visits, travels whole in a share link's fragment and in a saved
// workspace file; whatever comes from outside is checked before the page takes it.

const storekey = 'kelm.playground.workspace';

// A link or a workspace file is inflated only this far: past it, the page says so and
// goes on with what it has.
export const cap = 4 * 1024 * 1024;
// Links longer than this are refused by common browsers and mail programs.
export const longlink = 64000;

// The settings a workspace carries besides its files, with their values on a fresh page.
// warn is kelm's -W LIST, empty for no -W at all.
export const defaults = { epoch: '', width: '8', endian: 'little', limit: '', input: '', trace: false, warn: '' };

// What a -W LIST may hold: words of letters, digits and - or =, between commas. The page hands
// it to kelm as one argument, so nothing else (a line feed would start another) gets through;
// a word kelm does not know is kelm's to report.
export const warnlist = /^[A-Za-z0-9=, -]{0,200}$/;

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

// A DOS-style name, 8 characters and 3 of extension, which the work folder holds as it is.
export function goodname(name) {
  return typeof name === 'string' && /^[A-Za-z0-9_$-]{1,8}(\.[A-Za-z0-9_$]{1,3})?$/.test(name);
}

// Why name may not join the files of names (null when it may).
export function namefault(name, names) {
  if (!goodname(name))
    return `${JSON.stringify(name)} is not a DOS-style file name (up to 8 letters, digits or _$-, then a dot and up to 3)`;
  if (names.some((n) => n.toUpperCase() === name.toUpperCase())) return `there is already a file named ${name}`;
  return null;
}

export const issource = (name) => /\.ASM$/i.test(name);

// The workspace as plain JSON: text files as text, binary files in base64.
export function tojson(ws) {
  return {
    main: ws.main,
    casesens: !!ws.casesens,
    files: ws.files.map((f) => (isbinary(f) ? { name: f.name, base64: tobase64(f.data) } : { name: f.name, text: f.data })),
    settings: { ...defaults, ...(ws.settings || {}) },
  };
}

export class Refused extends Error {}

// The workspace of a JSON value from outside, checked with the rules New and Rename keep;
// a Refused error says what does not fit.
export function fromjson(j) {
  const no = (why) => {
    throw new Refused(why);
  };
  if (!j || typeof j !== 'object' || !Array.isArray(j.files)) no('it holds no list of files');
  const files = [];
  j.files.forEach((f, i) => {
    if (!f || typeof f !== 'object') no(`its file ${i + 1} is not a file`);
    const fault = namefault(f.name, files.map((x) => x.name));
    if (fault) no(fault);
    if (typeof f.text === 'string') files.push({ name: f.name, data: f.text });
    else if (typeof f.base64 === 'string') {
      let data;
      try {
        data = frombase64(f.base64);
      } catch {
        no(`the contents of ${f.name} are not base64`);
      }
      files.push({ name: f.name, data });
    } else no(`${f.name} has neither a text nor base64 contents`);
  });
  if (j.main !== undefined && j.main !== null && j.main !== '' && typeof j.main !== 'string') no('the source to assemble is not a file name');
  let main = j.main || '';
  if (main && !files.some((f) => f.name === main)) no(`the source to assemble, ${JSON.stringify(main)}, is not one of its files`);
  if (main && !issource(main)) no(`the source to assemble, ${main}, is not a .ASM file`);
  if (!main) main = (files.find((f) => issource(f.name)) || {}).name || '';
  const settings = { ...defaults };
  const given = j.settings && typeof j.settings === 'object' ? j.settings : {};
  for (const [k, v] of Object.entries(defaults)) {
    if (!(k in given)) continue;
    if (typeof given[k] !== typeof v) no(`its setting ${k} is not a ${typeof v}`);
    settings[k] = given[k];
  }
  if (!warnlist.test(settings.warn)) no('its setting warn is not a -W list (words of letters, digits, - and =, between commas)');
  return { main, casesens: !!j.casesens, files, settings };
}

export function save(ws) {
  try {
    localStorage.setItem(storekey, JSON.stringify(tojson(ws)));
    return true;
  } catch {
    // a full or forbidden store only costs the next visit its workspace
    return false;
  }
}

// The workspace kept in the browser: null when there is none; one that no longer passes the
// checks is put aside under a key of its own (nothing kept is lost) and a Refused error says
// why.
export const asidekey = 'kelm.playground.workspace.refused';
export function load() {
  let raw = null;
  try {
    raw = localStorage.getItem(storekey);
  } catch {
    return null;
  }
  if (raw === null) return null;
  try {
    return fromjson(JSON.parse(raw));
  } catch (err) {
    try {
      localStorage.setItem(asidekey, raw);
    } catch {
      // the store that held it refuses a second copy: it stays where it was until an edit
    }
    throw new Refused(err instanceof Refused ? err.message : 'it is not JSON');
  }
}

async function pipe(bytes, stream) {
  const out = new Response(new Blob([bytes]).stream().pipeThrough(stream));
  return new Uint8Array(await out.arrayBuffer());
}

// The bytes that bytes inflate to, refused once they pass the cap.
async function inflate(bytes) {
  const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw')).getReader();
  const parts = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > cap) {
      reader.cancel().catch(() => {});
      throw new Refused(`it inflates to more than ${cap / 1024 / 1024} MB, the cap of a link`);
    }
    parts.push(value);
  }
  const out = new Uint8Array(size);
  let at = 0;
  for (const p of parts) out.set(p, at), (at += p.length);
  return out;
}

// The fragment of a share link: the JSON, deflated, in base64url.
export async function encode(ws) {
  const raw = new TextEncoder().encode(JSON.stringify(tojson(ws)));
  const packed = await pipe(raw, new CompressionStream('deflate-raw'));
  return 'w=' + tobase64(packed).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

// The workspace of a fragment that holds one (null when it holds none); a Refused error
// says why a broken or unfitting one is not taken.
export async function decode(fragment) {
  const m = /(?:^#?|&)w=([^&]*)/.exec(fragment);
  if (!m) return null;
  if (!/^[A-Za-z0-9_-]*$/.test(m[1])) throw new Refused('it is not in base64url');
  let packed;
  try {
    const b64 = m[1].replace(/-/g, '+').replace(/_/g, '/');
    packed = frombase64(b64 + '='.repeat((4 - (b64.length % 4)) % 4));
  } catch {
    throw new Refused('it is not in base64url');
  }
  let raw;
  try {
    raw = await inflate(packed);
  } catch (e) {
    if (e instanceof Refused) throw e;
    throw new Refused('it is not deflated data (cut short or altered?)');
  }
  return parse(raw);
}

// The workspace of the bytes of a saved workspace file, with the checks of a link.
export function parse(raw) {
  if (raw.length > cap) throw new Refused(`it is larger than ${cap / 1024 / 1024} MB, the cap of a workspace`);
  let j;
  try {
    j = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(raw));
  } catch {
    throw new Refused('it is not JSON');
  }
  return fromjson(j);
}

// The JSON a saved workspace file holds: the same as a link's.
export function serialise(ws) {
  return JSON.stringify(tojson(ws), null, 1);
}
