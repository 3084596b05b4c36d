// Bad input on the wire: every fault gets a JSON-RPC error or an empty answer, and the
// server goes on; it exits as the protocol says.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import { kelmls, workspace, start, uri } from '../client.mjs';

// A server spoken to byte by byte: send raw bytes, read whole messages.
function raw() {
  const child = spawn(kelmls, [], { cwd: os.tmpdir(), stdio: ['pipe', 'pipe', 'inherit'] });
  let buf = Buffer.alloc(0);
  const msgs = [];
  let wake = null;
  child.stdout.on('data', (d) => {
    buf = Buffer.concat([buf, d]);
    for (;;) {
      const h = buf.indexOf('\r\n\r\n');
      if (h < 0) break;
      const n = +/Content-Length: (\d+)/.exec(buf.subarray(0, h).toString())[1];
      if (buf.length < h + 4 + n) break;
      msgs.push(JSON.parse(buf.subarray(h + 4, h + 4 + n).toString()));
      buf = buf.subarray(h + 4 + n);
    }
    if (wake) wake();
  });
  const exited = new Promise((res) => child.on('exit', (code) => res(code)));
  const frame = (body) => {
    const b = Buffer.from(typeof body === 'string' ? body : JSON.stringify(body));
    return Buffer.concat([Buffer.from(`Content-Length: ${b.length}\r\n\r\n`), b]);
  };
  return {
    child, exited, msgs, frame,
    send(bytes) { child.stdin.write(bytes); },
    async next(ok = () => true, ms = 10000) {
      const end = Date.now() + ms;
      for (;;) {
        const i = msgs.findIndex(ok);
        if (i >= 0) return msgs.splice(i, 1)[0];
        if (Date.now() > end) throw new Error('no answer');
        await new Promise((r) => { wake = r; setTimeout(r, 50); });
      }
    },
  };
}

const init = (id = 1) => ({ jsonrpc: '2.0', id, method: 'initialize', params: { capabilities: {}, rootUri: null } });

test('malformed messages get errors and the server goes on', async () => {
  const r = raw();
  r.send(r.frame(init()));
  assert.ok((await r.next((m) => m.id === 1)).result.capabilities);
  const cases = [
    [r.frame('{"jsonrpc": "2.0", "id": 2, "method": '), null, -32700],  // not JSON
    [r.frame('[1, 2, 3]'), null, -32600],                               // not an object
    [r.frame({ jsonrpc: '2.0', id: 3, method: 'no/such' }), 3, -32601],
    [r.frame({ jsonrpc: '2.0', id: 4, method: 'textDocument/hover', params: { textDocument: { uri: 'file:///nowhere.asm' }, position: { line: 0, character: 0 } } }), 4, -32602],
    [r.frame({ jsonrpc: '2.0', id: 5, method: 'textDocument/hover', params: { textDocument: 7 } }), 5, -32602],
    [Buffer.from('Content-Length: x\r\n\r\n'), null, -32700],
    [Buffer.from('Content-Type: text\r\n\r\n'), null, -32700],
    [Buffer.from(`Content-Length: ${200 << 20}\r\n\r\n`), null, -32700],  // longer than taken
  ];
  for (const [bytes, id, code] of cases) {
    r.send(bytes);
    const m = await r.next((x) => x.error && x.id === id);
    assert.equal(m.error.code, code, JSON.stringify(m));
  }
  r.child.stdin.end();
  assert.equal(await r.exited, 1);  // the input ended without shutdown
});

test('an overlong body is skipped and the next message is read', async () => {
  const r = raw();
  r.send(r.frame(init()));
  await r.next((m) => m.id === 1);
  const n = (64 << 20) + 10;
  r.send(Buffer.from(`Content-Length: ${n}\r\n\r\n`));
  const chunk = Buffer.alloc(1 << 20, 0x20);
  for (let i = 0; i < 64; i++) r.send(chunk);
  r.send(Buffer.alloc(10, 0x20));
  r.send(r.frame({ jsonrpc: '2.0', id: 9, method: 'shutdown' }));
  assert.equal((await r.next((m) => m.error)).error.code, -32700);
  assert.equal((await r.next((m) => m.id === 9)).result, null);
  r.send(r.frame({ jsonrpc: '2.0', method: 'exit' }));
  assert.equal(await r.exited, 0);
});

test('a document of 10 MB is assembled and answered', async () => {
  const line = '        DB 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 ; a row of data\n';
  const big = line.repeat(Math.ceil((10 << 20) / line.length)) + '        END\n';
  const dir = workspace();
  const s = await start(dir);
  await s.open('BIG.ASM', big);
  await s.diagnostics('BIG.ASM', () => true, 60000);
  const h = await s.req('textDocument/hover', s.at('BIG.ASM', 1000, 8));
  assert.match(h.contents.value, /^DB list/);
  assert.equal(await s.stop(), 0);
});

test('requests before initialize and after shutdown are refused; exit without shutdown is 1', async () => {
  const r = raw();
  r.send(r.frame({ jsonrpc: '2.0', id: 1, method: 'textDocument/hover', params: {} }));
  assert.equal((await r.next((m) => m.id === 1)).error.code, -32002);
  r.send(r.frame(init(2)));
  await r.next((m) => m.id === 2);
  r.send(r.frame({ jsonrpc: '2.0', id: 3, method: 'shutdown' }));
  await r.next((m) => m.id === 3);
  r.send(r.frame({ jsonrpc: '2.0', id: 4, method: 'workspace/symbol', params: { query: '' } }));
  assert.equal((await r.next((m) => m.id === 4)).error.code, -32600);
  r.send(r.frame({ jsonrpc: '2.0', method: 'exit' }));
  assert.equal(await r.exited, 0);
  const q = raw();
  q.send(q.frame(init()));
  await q.next((m) => m.id === 1);
  q.send(q.frame({ jsonrpc: '2.0', method: 'exit' }));
  assert.equal(await q.exited, 1);
});

test('many changes in a row: the diagnostics of the last text stay', async () => {
  const dir = workspace();
  const s = await start(dir, { options: { debounce: 0 } });
  const { text } = await s.open('HELLO.ASM');
  for (let v = 2; v < 40; v++)
    await s.change('HELLO.ASM', text.replace('HALT', v % 2 ? 'HALT' : 'HALTZ'), v);
  await s.change('HELLO.ASM', text.replace('HALT', 'HALTQ'), 40);
  await s.settle();
  const d = s.diags.get(uri(path.join(dir, 'HELLO.ASM')));
  assert.equal(d.length, 1);
  assert.equal(d[0].code, 'Bad Operation');
  assert.equal(await s.stop(), 0);
});
