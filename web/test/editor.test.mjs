// The editor's language features in a real browser: hover, completion, go to definition and
// the inlay hints, answered by the language server compiled to WebAssembly, held against the
// profile, the symbol values and the page's own listing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { examples, fresh } from './common.mjs';

const hello = examples.find((e) => e.name === 'HELLO');
const profile = hello.files.find((f) => f.name === 'INTER.PRO').text;

// A program whose subroutine is a label of an include file.
const twofiles = {
  main: 'MAIN.ASM',
  files: [
    { name: 'MAIN.ASM', text: ['        INCLUDE SUB.INC', 'START:  CALL TWICE', '        HALT', '        END START', ''].join('\n') },
    { name: 'SUB.INC', text: ['; doubles A', 'TWICE:  ADD 0', '        RET', '        END', ''].join('\n') },
    { name: 'INTER.PRO', text: profile },
  ],
};

// The editor's line n (from 1) as the page shows it, and the point of its column col.
async function pointat(page, n, col) {
  return page.evaluate(([n, col]) => {
    const view = window.playground.view;
    const at = view.state.doc.line(n).from + col - 1;
    const r = view.coordsAtPos(at, 1);
    return { x: r.left + 2, y: (r.top + r.bottom) / 2 };
  }, [n, col]);
}

async function hovertext(page, n, col) {
  await page.mouse.move(0, 0);
  await page.waitForSelector('.cm-lsp-hover', { state: 'detached' });
  const p = await pointat(page, n, col);
  await page.mouse.move(p.x, p.y);
  await page.waitForSelector('.cm-lsp-hover', { timeout: 10000 });
  return page.textContent('.cm-lsp-hover');
}

// The hint at the end of each of the editor's lines (null where it has none), once shown.
async function hints(page) {
  await page.waitForSelector('.cm-inlay-hint', { timeout: 10000 });
  return page.$$eval('.cm-line', (ls) => ls.map((l) => (l.querySelector('.cm-inlay-hint') || {}).textContent || null));
}

test('hover: a mnemonic shows its profile entry, a symbol its value', async () => {
  const { context, page } = await fresh();
  // HALT on line 8 of HELLO.ASM; the profile's line: HALT 01 01 00 ; stop the machine...
  const halt = await hovertext(page, 8, 10);
  assert.match(halt, /^HALT: opcode 01H, 1 byte; no operand/);
  assert.match(halt, /stop the machine: exit status 0$/);
  // LENGTH EQU TEXTEND-TEXT, the 14 bytes of the greeting
  const length = await hovertext(page, 6, 23);
  assert.match(length, /^LENGTH: 0EH = 14; EQU, absolute; defined at HELLO\.ASM:4$/);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a workspace larger than one read of the module answers as a small one', async () => {
  const { context, page } = await fresh();
  const padding = Array.from({ length: 4000 }, (_, i) => `; line ${i} of a long comment that fills the workspace past its first reads`);
  const big = { main: 'LONG.ASM', files: [
    { name: 'LONG.ASM', text: ['START:  HALT', ...padding, '        END START', ''].join('\n') },
    { name: 'INTER.PRO', text: profile },
  ] };
  assert.ok(big.files[0].text.length > 256 * 1024);
  await page.evaluate((j) => window.playground.setworkspace(j), big);
  await page.evaluate(() => window.playground.idle());
  assert.match(await hovertext(page, 1, 10), /^HALT: opcode 01H, 1 byte; no operand/);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('completion offers the profile mnemonics and the program symbols', async () => {
  const { context, page } = await fresh();
  const view = async (text) => {
    await page.keyboard.insertText(text);
    await page.keyboard.press('Control+Space');
    await page.waitForSelector('.cm-tooltip-autocomplete', { timeout: 10000 });
    return page.$$eval('.cm-completionLabel', (ls) => ls.map((l) => l.textContent));
  };
  await page.click('.cm-content');
  await page.keyboard.press('Control+End');
  await page.keyboard.press('Enter');
  const ops = await view('        LD');
  for (const m of ['LDB', 'LDW', 'LDR', 'LDX']) assert.ok(ops.includes(m), `${m} among ${ops}`);
  await page.keyboard.press('Escape');
  await page.keyboard.insertText('R 1, ');
  const syms = await view('TEXT');
  for (const s of ['TEXT', 'TEXTEND']) assert.ok(syms.includes(s), `${s} among ${syms}`);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('go to definition opens the include file at the label, by F12 and by Ctrl-click', async () => {
  const { context, page } = await fresh();
  await page.evaluate((j) => window.playground.setworkspace(j), twofiles);
  await page.evaluate(() => window.playground.idle());
  const cursor = () => page.textContent('#cursor');
  // F12 on TWICE of CALL TWICE
  await page.click('.cm-content');
  const p = await pointat(page, 2, 15);
  await page.mouse.click(p.x, p.y);
  await page.keyboard.press('F12');
  await page.waitForFunction(() => /^SUB\.INC/.test(document.getElementById('cursor').textContent), null, { timeout: 10000 });
  assert.equal(await cursor(), 'SUB.INC — Ln 2, Col 1');
  // back in MAIN.ASM, Ctrl-click on it
  await page.click('#files button[data-file="MAIN.ASM"]');
  const q = await pointat(page, 2, 15);
  await page.keyboard.down('Control');
  await page.mouse.click(q.x, q.y);
  await page.keyboard.up('Control');
  await page.waitForFunction(() => /^SUB\.INC/.test(document.getElementById('cursor').textContent), null, { timeout: 10000 });
  assert.equal(await cursor(), 'SUB.INC — Ln 2, Col 1');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('inlay hints show the listing address and bytes of each line that emits', async () => {
  const { context, page } = await fresh();
  const shown = await hints(page);
  // the bytes of the page's own listing by address: each line's address field and its code
  // field (words and longs as the listing writes them, relocatable ones marked with ')
  const listing = await page.evaluate(() => {
    const res = window.playground.result;
    const name = Object.keys(res.outputs).find((n) => /\.LST$/i.test(n));
    return new TextDecoder('latin1').decode(res.outputs[name]);
  });
  const image = new Map();
  for (const l of listing.split('\n')) {
    const m = /^ {0,4}\d+ +([0-9A-F]+) ([0-9A-F' ]+?) *$/.exec(l.slice(0, 27));
    if (!m || /=/.test(l.slice(10, 27))) continue;
    const digits = m[2].replace(/[' ]/g, '');
    for (let i = 0; i < digits.length; i += 2) image.set(parseInt(m[1], 16) + i / 2, digits.slice(i, i + 2));
  }
  assert.ok(image.size > 80, `the listing's bytes: ${image.size}`);
  const labelled = shown.filter(Boolean);
  assert.ok(labelled.length >= 8, `hints: ${shown}`);
  // the call of PRINT shows its expansion's bytes; HALT after the two calls
  assert.match(shown[5], /^0000: 19 01 27 00 19 02 0E 00/);
  assert.equal(shown[7], '0026: 01');
  for (const h of labelled) {
    const [addr, ...bytes] = h.replace(/ …$/, '').split(/:? /);
    const want = bytes.map((_, i) => image.get(parseInt(addr, 16) + i));
    assert.deepEqual(bytes, want, `${h} against the listing`);
  }
  assert.deepEqual(page.errors, []);
  await context.close();
});
