// The playground in a real browser: its products held against the native programs' run on
// the same files with the same fixed clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { browser, url, kelmdump, kelmvm, epoch, page0, faulty, examples, fresh, native, outputs, same, retype } from './common.mjs';

test('the page opens on HELLO, assembled, with its verdict', async () => {
  const { context, page } = await fresh();
  assert.match(await page.textContent('#verdict'), /No error detected: HELLO\.BIN, 92 bytes/);
  assert.match(await page.textContent('.cm-content'), /Hello, world/);
  const tabs = await page.$$eval('#files button', (b) => b.map((x) => x.dataset.file));
  assert.deepEqual(tabs, ['HELLO.ASM', 'CONSOLE.INC', 'INTER.PRO']);
  // the picture of memory: the 39 bytes of code up to HALT, then the text, the date, the
  // table's words and long, and the 4 bytes of DS
  assert.equal(await page.textContent('#memsum'), '92 bytes: 39 code, 49 data, 4 reserved, 0 other');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('each shipped example assembles to the native image, listing and symbol file', async () => {
  const { context, page } = await fresh();
  assert.ok(examples.length >= 2);
  for (const ex of examples) {
    await page.selectOption('#examples', ex.name);
    await page.waitForTimeout(50);
    await page.evaluate(() => window.playground.idle());
    const web = await outputs(page);
    const nat = native(ex.files, ['-E', '-L', ex.main]);
    assert.equal(web.status, 0, `${ex.name}: ${web.stderr}`);
    assert.equal(nat.status, 0);
    for (const name of [`${ex.name}.BIN`, `${ex.name}.LST`, 'kelmsym.sym']) same(web.files[name], nat.out[name], `${ex.name}: ${name}`);
    for (const [panel, mode] of [['#p-disasm', '-d'], ['#p-hex', '-D']]) {
      const want = execFileSync(kelmdump, [mode, `${ex.name}.BIN`], { cwd: nat.dir }).toString('latin1');
      assert.equal(await page.textContent(panel), want, `${ex.name}: kelmdump ${mode}`);
    }
    assert.deepEqual(Object.keys(web.files).sort(), Object.keys(nat.out).filter((n) => !ex.files.some((f) => f.name === n)).sort());
  }
  await context.close();
});

test('a date typed into the Date field is the clock of the next assembly', async () => {
  const { context, page } = await fresh();
  const hello = examples.find((e) => e.name === 'HELLO');
  const later = '1800000000';
  await page.fill('#epoch', later);
  await page.dispatchEvent('#epoch', 'change');
  await page.waitForTimeout(50);
  await page.evaluate(() => window.playground.idle());
  const web = await outputs(page);
  const nat = native(hello.files, ['-E', '-L', hello.main], later);
  for (const name of ['HELLO.BIN', 'HELLO.LST']) same(web.files[name], nat.out[name], `${name} at the new date`);
  await context.close();
});

test('a source with errors: markers on its lines, a click moves the cursor, the native object file', async () => {
  const { context, page } = await fresh();
  await retype(page, 'HELLO.ASM', faulty);
  assert.match(await page.textContent('#verdict'), /3 errors detected/);
  const hello = examples.find((e) => e.name === 'HELLO');
  const nat = native([...hello.files.filter((f) => f.name !== 'HELLO.ASM'), { name: 'HELLO.ASM', text: faulty }], ['-E', '-L', 'HELLO.ASM']);
  const web = await outputs(page);
  assert.equal(web.status, 1);
  assert.equal(web.stderr, nat.stderr);
  for (const name of ['HELLO.OBJ', 'HELLO.LST', 'kelmsym.sym']) same(web.files[name], nat.out[name], name);
  assert.equal(web.files['HELLO.BIN'], undefined);

  // the errors kelm reported, at FILE:LINE:COL
  const reported = [...nat.stderr.matchAll(/^HELLO\.ASM:(\d+):(\d+): error: (.*)$/gm)].map((m) => ({ line: +m[1], col: +m[2], text: m[3] }));
  assert.deepEqual(reported.map((r) => r.line), [3, 4, 5]);

  // each marked in the editor on its own line: the lint range stands beside its line number
  const marks = await page.$$eval('.cm-lintRange-error', (els) => els.map((e) => e.getBoundingClientRect().top));
  const rows = await page.$$eval('.cm-lineNumbers .cm-gutterElement', (els) =>
    els.map((e) => ({ n: Number(e.textContent), top: e.getBoundingClientRect().top })));
  assert.equal(marks.length, reported.length);
  const lineat = (top) => rows.reduce((best, r) => (Math.abs(r.top - top) < Math.abs(best.top - top) ? r : best)).n;
  assert.deepEqual(marks.map(lineat).sort(), reported.map((r) => r.line));
  assert.equal(await page.locator('.cm-gutter-lint .cm-lint-marker-error').count(), reported.length);

  // a click in the error list puts the cursor at the error's line and column
  await page.click('.cm-content');
  await page.keyboard.press('Control+Home');
  assert.match(await page.textContent('#cursor'), /Ln 1, Col 1$/);
  for (let i = reported.length - 1; i >= 0; i--) {
    await page.click(`#errors li >> nth=${i}`);
    const r = reported[i];
    assert.match(await page.textContent('#cursor'), new RegExp(`HELLO\\.ASM — Ln ${r.line}, Col ${r.col}$`));
    assert.match(await page.textContent(`#errors li >> nth=${i}`), new RegExp(r.text));
  }
  assert.match(await page.textContent('#errors'), /note: in expansion of macro PRINT/);
  await context.close();
});

test('HELLO runs on the example machine and prints what the native machine prints', async () => {
  const { context, page } = await fresh();
  await page.click('#tabs button[data-panel=run]');
  await page.click('#run');
  await page.waitForFunction(() => /HALT/.test(document.getElementById('runstatus').textContent));
  const hello = examples.find((e) => e.name === 'HELLO');
  const nat = native(hello.files, ['-Q', 'hello']);
  const out = execFileSync(kelmvm, [path.join(nat.dir, 'HELLO.BIN')]).toString('latin1');
  assert.match(out, /^Hello, world\r\n/);
  assert.equal(await page.textContent('#runout'), out);

  await page.check('#trace');
  await page.fill('#limit', '5');
  await page.click('#run');
  await page.waitForFunction(() => /step limit/.test(document.getElementById('runstatus').textContent));
  const trace = spawnSync(kelmvm, ['-t', '-n', '5', path.join(nat.dir, 'HELLO.BIN')]).stderr.toString('latin1');
  assert.equal(await page.textContent('#runtrace'), trace.replace(/^kelmvm: .*\n/m, ''));
  await context.close();
});

test('every download equals the native file: the outputs and each format of kelmdump', async () => {
  const { context, page } = await fresh();
  await page.click('#tabs button[data-panel=downloads]');
  await page.selectOption('#width', '16');
  await page.selectOption('#endian', 'big');
  await page.waitForTimeout(50);
  await page.evaluate(() => window.playground.idle());
  const hello = examples.find((e) => e.name === 'HELLO');
  const nat = native(hello.files, ['-E', '-L', 'HELLO']);
  const links = await page.$$eval('#p-downloads a', (as) => as.map((a) => a.download));
  assert.ok(links.includes('HELLO.BIN') && links.includes('HELLO.LST') && links.includes('kelmsym.sym'));
  const formats = { HEX: ['-f', 'ihex'], SREC: ['-f', 'srec'], MEM: ['-f', 'vmem'], MIF: ['-f', 'mif'], COE: ['-f', 'coe'], LOGISIM: ['-f', 'logisim'], C: ['-f', 'c'] };
  for (const [ext, args] of Object.entries(formats)) {
    assert.ok(links.includes(`HELLO.${ext}`), `no download of HELLO.${ext}`);
    const word = ['ihex', 'srec'].includes(args[1]) ? [] : ['-w', '16', '-e', 'big'];
    execFileSync(kelmdump, [...args, ...word, '-o', `HELLO.${ext}`, 'HELLO.BIN'], { cwd: nat.dir });
    nat.out[`HELLO.${ext}`] = fs.readFileSync(path.join(nat.dir, `HELLO.${ext}`));
  }
  for (const name of links) {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click(`#p-downloads a[download="${name}"]`)]);
    const got = fs.readFileSync(await download.path());
    assert.ok(nat.out[name], `the native run has no ${name}`);
    assert.ok(got.equals(nat.out[name]), `the download of ${name} differs from the native file`);
  }
  await context.close();
});

test('a share link restores the workspace in a fresh browser', async () => {
  const { context, page } = await fresh();
  await page.selectOption('#examples', 'DEMO');
  await page.waitForTimeout(50);
  await page.evaluate(() => window.playground.idle());
  await page.click('#files button[data-file="DEMO.ASM"]');
  await page.click('.cm-content');
  await page.keyboard.press('Control+End');
  await page.keyboard.insertText('; shared by a test\n');
  await page.evaluate(() => window.playground.idle());
  await page.click('#share');
  await page.waitForFunction(() => document.getElementById('sharelink').value.includes('#w='));
  const link = await page.inputValue('#sharelink');
  const want = await page.evaluate(() => JSON.stringify(window.playground.workspace, (k, v) => (v instanceof Uint8Array ? [...v] : v)));
  const wantout = await outputs(page);
  await context.close();

  const other = await fresh(link);
  const got = await other.page.evaluate(() => JSON.stringify(window.playground.workspace, (k, v) => (v instanceof Uint8Array ? [...v] : v)));
  assert.equal(got, want);
  const demo = await other.page.evaluate(() => window.playground.workspace.files.find((f) => f.name === 'DEMO.ASM').data);
  assert.match(demo, /; shared by a test\n$/);
  assert.match(await other.page.textContent('#files'), /LOGO\.DAT \(binary\)/);
  assert.deepEqual(await outputs(other.page), wantout);
  await other.context.close();
});

test('the workspace is kept between visits', async () => {
  const { context, page } = await fresh();
  await retype(page, 'HELLO.ASM', '; kept\n        END\n');
  await page.reload();
  await page.waitForFunction(() => window.playground && window.playground.result);
  assert.equal(await page.evaluate(() => window.playground.workspace.files[0].data), '; kept\n        END\n');
  await context.close();
});

test('once loaded, the page works offline', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`${url}?epoch=${epoch}`);
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.waitForFunction(() => window.playground && window.playground.result);
  await context.setOffline(true);
  await page.reload();
  await page.waitForFunction(() => window.playground && window.playground.result);
  assert.match(await page.textContent('#verdict'), /No error detected: HELLO\.BIN/);
  await context.close();
});
