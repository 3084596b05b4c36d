// What people expect of a playground: the keys of an editor, a phone's one column, help on
// the first visit, links that carry every setting, the page's own dialogs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { browser, url, page0, faulty, examples, fresh, retype } from './common.mjs';

async function settle(page) {
  await page.waitForTimeout(50);
  await page.evaluate(() => window.playground.idle());
}
const says = (page, text) => page.waitForFunction((t) => document.querySelector('#dialog[open] #dialogtext')?.textContent.includes(t), text);
const doc = (page) => page.evaluate(() => window.playground.workspace.files[0].data);

test('the keys: Ctrl+Enter assembles, Ctrl+Shift+Enter runs, Ctrl+S keeps, Tab indents', async () => {
  const { context, page } = await fresh();
  await page.click('.cm-content');
  await page.keyboard.press('Control+End');
  const before = await doc(page);
  await page.keyboard.press('Control+Enter');
  assert.equal(await doc(page), before, 'Ctrl+Enter inserted a line');
  await settle(page);
  assert.match(await page.textContent('#verdict'), /^No error detected/);

  await page.keyboard.press('Control+Shift+Enter');
  await page.waitForFunction(() => /HALT/.test(document.getElementById('runstatus').textContent));
  assert.equal(await doc(page), before);

  let saved = false;
  page.on('download', () => (saved = true));
  await page.keyboard.press('Control+s');
  assert.match(await page.textContent('#noticetext'), /The workspace is kept in this browser/);
  assert.equal(saved, false);

  await page.keyboard.insertText('X');
  await page.keyboard.press('Home');
  await page.keyboard.press('Tab');
  assert.match(await doc(page), /\n\s+X$/);
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains('cm-content')), true);
  // the way out of the editor for the keyboard: Escape, then Tab
  const text = await doc(page);
  await page.keyboard.press('Escape');
  await page.keyboard.press('Tab');
  assert.equal(await doc(page), text);
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains('cm-content')), false);
  await context.close();
});

test('search and replace in the editor: CodeMirror\'s own, on Ctrl+F and Ctrl+H, beside the page\'s keys', async () => {
  const { context, page } = await fresh();
  const focused = () => page.evaluate(() => document.activeElement.name || [...document.activeElement.classList].join(' '));
  const line = async () => /Ln (\d+),/.exec(await page.textContent('#cursor'))[1];
  await page.click('.cm-content');
  await page.keyboard.press('Control+Home');
  await page.keyboard.press('Control+f');
  await page.waitForSelector('.cm-panel.cm-search');
  assert.equal(await focused(), 'search');
  await page.keyboard.type('print');
  // Enter, F3 and Ctrl+G find the next: the comment of line 2, then the two calls
  await page.keyboard.press('Enter');
  assert.equal(await line(), '2');
  await page.keyboard.press('F3');
  assert.equal(await line(), '6');
  await page.keyboard.press('Control+g');
  assert.equal(await line(), '7');
  await page.keyboard.press('Shift+F3');
  assert.equal(await line(), '6');
  // Escape closes the search and gives the editor the keys again
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.cm-search').count(), 0);
  assert.equal(await focused(), 'cm-content');

  // Ctrl+H opens it at the replace field; replace all is one edit, assembled as any other
  await page.keyboard.press('Control+h');
  await page.waitForSelector('.cm-panel.cm-search');
  assert.equal(await focused(), 'replace');
  await page.fill('.cm-search [name=search]', 'world');
  await page.fill('.cm-search [name=replace]', 'globe');
  await page.click('.cm-search [name=replaceAll]');
  await settle(page);
  assert.match(await doc(page), /'Hello, globe'/);
  assert.doesNotMatch(await doc(page), /world/);
  assert.match(await page.textContent('#verdict'), /^No error detected/);
  assert.match(await page.textContent('#p-listing'), /Hello, globe/);
  // Enter in the replace field replaces the next one only
  for (const [field, text] of [['search', 'PRINT'], ['replace', 'SHOW']]) {
    await page.focus(`.cm-search [name=${field}]`);
    await page.keyboard.press('Control+a');
    await page.keyboard.type(text);
  }
  await page.keyboard.press('Enter');
  assert.equal((await doc(page)).match(/SHOW/g).length, 1);
  await page.keyboard.press('Control+z');
  // the page's own keys still work with the search open
  await page.keyboard.press('Control+s');
  assert.match(await page.textContent('#noticetext'), /The workspace is kept in this browser/);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('on a phone: one column, the editor above the panels, every control on the screen', async () => {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  const page = await context.newPage();
  await page.goto(page0);
  await page.waitForFunction(() => window.playground && window.playground.result);
  await page.evaluate(() => window.playground.idle());
  const boxes = await page.evaluate(() => {
    const r = (el) => el.getBoundingClientRect();
    return {
      scroll: document.documentElement.scrollWidth,
      buttons: [...document.querySelectorAll('header button, header label, #filetools button, #filetools label')].map((b) => ({ id: b.id || b.textContent.trim(), left: r(b).left, right: r(b).right, h: r(b).height })),
      files: [...document.querySelectorAll('#files button')].map((b) => r(b).top),
      tabs: [...document.querySelectorAll('#tabs button')].map((b) => r(b).top),
      left: r(document.getElementById('left')),
      right: r(document.getElementById('right')),
    };
  });
  assert.ok(boxes.scroll <= 390, `the page is ${boxes.scroll} px wide`);
  for (const b of boxes.buttons) {
    assert.ok(b.left >= 0 && b.right <= 390, `${b.id} stands at ${b.left}..${b.right}`);
    assert.ok(b.h <= 36, `${b.id} is ${b.h} px high: its text broke`);
  }
  assert.equal(new Set(boxes.files).size, 1, 'the file tabs are not on one row');
  assert.equal(new Set(boxes.tabs).size, 1, 'the panel tabs are not on one row');
  assert.ok(boxes.left.bottom <= boxes.right.top + 1, 'the panels are not below the editor');
  assert.ok(boxes.left.height >= 300, 'the editor is too low to use');
  await page.tap('#tabs button[data-panel=memory]');
  const canvas = await page.$eval('#memory', (c) => c.getBoundingClientRect());
  assert.ok(canvas.width > 0 && canvas.right <= 390, `the picture stands at ${canvas.left}..${canvas.right}`);
  // the picture answers a touch
  await page.touchscreen.tap(canvas.left + canvas.width * 0.2, canvas.top + 3);
  assert.match(await page.textContent('#meminfo'), /^000[0-9A-F]H: code — /);
  await context.close();
});

test('help: an introduction on the first visit only, the manual shipped with the page', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(page0);
  await page.waitForFunction(() => window.playground && window.playground.result);
  assert.equal(await page.isVisible('#intro'), true);
  assert.match(await page.textContent('#intro'), /table-driven macro assembler.*example machine.*To start/s);
  assert.match(await page.textContent('#intro'), /Ctrl\+Enter assembles now/);
  await page.click('#introclose');
  await page.reload();
  await page.waitForFunction(() => window.playground && window.playground.result);
  assert.equal(await page.isVisible('#intro'), false);
  await page.click('#help');
  assert.equal(await page.isVisible('#intro'), true);
  const href = await page.getAttribute('#manual', 'href');
  const manual = await context.request.get(new URL(href, url).href);
  assert.equal(manual.status(), 200);
  assert.match(await manual.text(), /<title>kelm manual<\/title>/);
  await context.close();
});

test('a share link carries every setting of the page, and Copy says it copied', async () => {
  const { context, page } = await fresh();
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await page.check('#casesens');
  await page.fill('#warn', 'all,no-unused');
  await page.press('#warn', 'Enter');
  await page.click('#tabs button[data-panel=downloads]');
  await page.selectOption('#width', '32');
  await page.selectOption('#endian', 'big');
  await page.click('#tabs button[data-panel=run]');
  await page.fill('#limit', '77');
  await page.fill('#input', 'typed in');
  await page.check('#trace');
  await settle(page);
  await page.click('#share');
  await page.waitForFunction(() => document.getElementById('copy').textContent === 'Copied');
  const link = await page.inputValue('#sharelink');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), link);
  await context.close();

  const other = await fresh(link.replace(/\?[^#]*/, '?nosw'));
  const got = await other.page.evaluate(() => ({
    C: document.getElementById('casesens').checked,
    width: document.getElementById('width').value,
    endian: document.getElementById('endian').value,
    limit: document.getElementById('limit').value,
    input: document.getElementById('input').value,
    trace: document.getElementById('trace').checked,
    epoch: document.getElementById('epoch').value,
    warn: document.getElementById('warn').value,
  }));
  assert.deepEqual(got, { C: true, width: '32', endian: 'big', limit: '77', input: 'typed in', trace: true, epoch: '1700000000', warn: 'all,no-unused' });
  assert.match(await other.page.textContent('#console'), /^\$ kelm -E -L -C -W all,no-unused HELLO\.ASM\n/);
  await other.context.close();
});

test('New and Rename ask in the page, with the rules of a file name', async () => {
  const { context, page } = await fresh();
  page.on('dialog', () => assert.fail('a browser dialog was opened'));
  await page.click('#add');
  await page.fill('#dialoginput', 'a/b');
  await page.click('#dialogbuttons button[data-value=ok]');
  await says(page, '"A/B" is not a DOS-style file name');
  await page.fill('#dialoginput', 'hello.asm');
  await page.press('#dialoginput', 'Enter');
  await says(page, 'there is already a file named HELLO.ASM');
  await page.fill('#dialoginput', 'macros.inc');
  await page.press('#dialoginput', 'Enter');
  await page.waitForSelector('#files button[data-file="MACROS.INC"].on');
  await page.click('#rename');
  assert.equal(await page.inputValue('#dialoginput'), 'MACROS.INC');
  await page.fill('#dialoginput', 'other.inc');
  await page.click('#dialogbuttons button[data-value=ok]');
  await page.waitForSelector('#files button[data-file="OTHER.INC"].on');
  await page.click('#remove');
  await page.click('#dialogbuttons button[data-value=no]');
  assert.equal(await page.locator('#files button[data-file="OTHER.INC"]').count(), 1);
  await context.close();
});

test('an uploaded binary is shown as a hex dump, and an error names the word at fault', async () => {
  const { context, page } = await fresh();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelm-up-'));
  fs.writeFileSync(path.join(dir, 'TABLE.DAT'), Buffer.from('kelm\x00\x01\xff', 'latin1'));
  await page.setInputFiles('#upload', path.join(dir, 'TABLE.DAT'));
  assert.match(await page.textContent('#binview pre'), /^000000 {2}6B 65 6C 6D 00 01 FF +kelm\.\.\.$/);
  fs.rmSync(dir, { recursive: true });
  await retype(page, 'HELLO.ASM', faulty);
  assert.match(await page.textContent('#errors li >> nth=0'), /^HELLO\.ASM:3:13: error: Undefined Symbol \(at “NOWHERE”\)$/);
  assert.match(await page.textContent('#errors li >> nth=1'), /^HELLO\.ASM:4:15: error: Undefined Symbol \(at “MISSING”\)/);
  // the note of the expansion leads to the body line in the include file
  await page.click('#errors li >> nth=1 >> a.body');
  const line = examples.find((e) => e.name === 'HELLO').files.find((f) => f.name === 'CONSOLE.INC').text.split('\n').findIndex((l) => /^PRINT\s+MACRO/.test(l)) + 2;
  assert.match(await page.textContent('#cursor'), new RegExp(`^CONSOLE\\.INC — Ln ${line}, Col 1$`));
  await context.close();
});

test('Download all is one zip of every file, and the inspector checks the profile', async () => {
  const { context, page } = await fresh();
  await page.click('#tabs button[data-panel=downloads]');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#dl-all')]);
  assert.equal(download.suggestedFilename(), 'HELLO.zip');
  const members = JSON.parse(execFileSync('python3', ['-c',
    'import sys, zipfile, json, base64; z = zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; print(json.dumps({n: base64.b64encode(z.read(n)).decode() for n in z.namelist()}))',
    await download.path()]).toString());
  const want = await page.evaluate(() => {
    const res = window.playground.result;
    const b64 = (u8) => btoa(String.fromCharCode(...u8));
    const all = Object.fromEntries(Object.entries(res.outputs).map(([k, v]) => [k, b64(v)]));
    for (const f of Object.values(res.formats)) if (f.data) all[f.file] = b64(f.data);
    return all;
  });
  assert.deepEqual(members, want);
  assert.ok(Object.keys(members).length >= 10);

  const pro = examples.find((e) => e.name === 'HELLO').files.find((f) => f.name === 'INTER.PRO').text;
  await retype(page, 'INTER.PRO', pro + 'FOO\n');
  const n = pro.split('\n').length;
  await page.click('#tabs button[data-panel=errors]');
  assert.match(await page.textContent('#errors li.finding'), new RegExp(`^INTER\\.PRO:${n}: profile check: the line has 1 field`));
  assert.match(await page.textContent('#verdict'), /No error detected/);
  await page.click('#files button[data-file="HELLO.ASM"]');
  await page.click('#errors li.finding');
  assert.match(await page.textContent('#cursor'), new RegExp(`^INTER\\.PRO — Ln ${n}, Col 1$`));
  await context.close();
});

test('the split between the editor and the panels moves by the pointer and by the keys, and is kept', async () => {
  const context = await browser.newContext({ viewport: { width: 1366, height: 800 } });
  const page = await context.newPage();
  await page.goto(page0);
  await page.waitForFunction(() => window.playground && window.playground.result);
  const width = () => page.$eval('#left', (e) => Math.round(e.getBoundingClientRect().width));
  const w0 = await width();
  const s = await page.$eval('#split', (e) => { const r = e.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + 100 }; });
  await page.mouse.move(s.x, s.y);
  await page.mouse.down();
  await page.mouse.move(s.x + 150, s.y, { steps: 5 });
  await page.mouse.up();
  assert.equal(await width(), w0 + 150);
  await page.focus('#split');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await width(), w0 + 110);
  await page.reload();
  await page.waitForFunction(() => window.playground && window.playground.result);
  assert.equal(await width(), w0 + 110);
  await context.close();
});

test('a click on a line of the listing, the dump or the disassembly goes to the source line of its bytes', async () => {
  const { context, page } = await fresh();
  // the line of text in a panel that matches re, clicked
  async function clickline(panel, re) {
    await page.click(`#tabs button[data-panel=${panel}]`);
    const y = await page.$eval(`#p-${panel}`, (el, source) => {
      const lines = el.textContent.split('\n');
      const row = lines.findIndex((l) => new RegExp(source).test(l));
      el.scrollTop = Math.max(0, row * 16 - 40);
      const r = el.getBoundingClientRect();
      return r.top + parseFloat(getComputedStyle(el).paddingTop) + row * 16 - el.scrollTop + 8;
    }, re.source);
    const box = await page.$eval(`#p-${panel}`, (el) => el.getBoundingClientRect().left + 40);
    await page.mouse.click(box, y);
    return page.textContent('#cursor');
  }
  assert.match(await clickline('listing', /TEXT: {3}DB 'Hello, world'/), /^HELLO\.ASM — Ln 10, Col 1$/);
  assert.match(await clickline('listing', /PORT {4}EQU 1/), /^CONSOLE\.INC — Ln 2, Col 1$/);
  // a line of a macro's expansion stands for the call
  assert.match(await clickline('listing', /LDR 1, BUILT/), /^HELLO\.ASM — Ln 7, Col 1$/);
  // 0027H is the text's first byte; the dump's row of 0020H starts in the second PRINT
  assert.match(await clickline('disasm', /; 0027 /), /^HELLO\.ASM — Ln 10, Col 1$/);
  assert.match(await clickline('hex', /^ {2}0020 /), /^HELLO\.ASM — Ln 7, Col 1$/);
  await context.close();
});

test('the picture hatches reserved space as its legend does, and an example asks before it replaces edits', async () => {
  const { context, page } = await fresh();
  await page.click('#tabs button[data-panel=memory]');
  // HELLO's last 4 bytes are DS: their cells hold the grey and the white of the hatching
  const colours = await page.$eval('#memory', (c) => {
    const px = c.getContext('2d').getImageData(60 + 27 * 14, 2 * 14, 13, 13).data;
    const seen = new Set();
    for (let i = 0; i < px.length; i += 4) seen.add(`${px[i]},${px[i + 1]},${px[i + 2]}`);
    return [...seen].sort();
  });
  assert.deepEqual(colours, ['160,160,160', '255,255,255']);

  await retype(page, 'HELLO.ASM', '; mine\n        END\n');
  await page.selectOption('#examples', 'DEMO');
  await page.waitForSelector('#dialog[open]');
  await page.click('#dialogbuttons button[data-value=keep]');
  assert.equal(await page.evaluate(() => window.playground.workspace.files[0].data), '; mine\n        END\n');
  await page.selectOption('#examples', 'DEMO');
  await page.click('#dialogbuttons button[data-value=replace]');
  await page.waitForFunction(() => window.playground.workspace.main === 'DEMO.ASM');
  await context.close();
});
