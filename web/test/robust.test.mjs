// The playground stays usable whatever it is given: runaway jobs end, links and workspace
// files are checked, large images are shown in part, and nothing moves under the typing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { spawnSync } from 'node:child_process';
import { browser, url, page0, epoch, examples, kelmvm, fresh, native, retype } from './common.mjs';

const hello = examples.find((e) => e.name === 'HELLO');
const loop = 'START:  BR START\n        END START\n';

// A share link of a JSON value (or of raw bytes, deflated as they are).
function linkof(value, raw) {
  const bytes = raw || Buffer.from(JSON.stringify(value));
  return `${page0}#w=${zlib.deflateRawSync(bytes).toString('base64url')}`;
}

async function settle(page) {
  await page.waitForTimeout(50);
  await page.evaluate(() => window.playground.idle());
}

const notice = (page) => page.textContent('#noticetext');

test('a runaway run is stopped by Stop, by its step limit or after the time cap; assembly goes on meanwhile', async () => {
  const { context, page } = await fresh();
  await retype(page, 'HELLO.ASM', loop);
  assert.match(await page.textContent('#verdict'), /No error detected/);
  await page.click('#tabs button[data-panel=run]');
  // empty: kelmvm's default of 10,000,000 steps
  assert.equal(await page.inputValue('#limit'), '');
  assert.match(await page.textContent('#limithelp'), /10,000,000.*0 is no limit/);
  await page.click('#run');
  await page.waitForFunction(() => /step limit/.test(document.getElementById('runstatus').textContent), null, { timeout: 15000 });
  assert.match(await page.textContent('#runstatus'), /reached the step limit after 10000000 steps/);

  // 0: no limit, until Stop
  await page.fill('#limit', '0');
  await page.click('#run');
  assert.equal(await page.isVisible('#stop'), true);
  // an edit meanwhile is assembled: the machine has its own worker
  await retype(page, 'HELLO.ASM', 'START:  HALTX\n        END START\n');
  assert.match(await page.textContent('#verdict'), /1 error detected/);
  assert.match(await page.textContent('#runstatus'), /running/);
  await page.click('#stop');
  assert.match(await page.textContent('#runstatus'), /You stopped HELLO\.BIN/);
  assert.equal(await page.isVisible('#run'), true);

  // the time cap, shortened here
  await retype(page, 'HELLO.ASM', loop);
  await page.evaluate(() => (window.playground.limits.ms = 1500));
  await page.click('#tabs button[data-panel=run]');
  await page.click('#run');
  await page.waitForFunction(() => /stopped after/.test(document.getElementById('runstatus').textContent), null, { timeout: 10000 });
  assert.match(await page.textContent('#runstatus'), /HELLO\.BIN was stopped after 1\.5 s/);
  // and the machine works again at once
  await retype(page, 'HELLO.ASM', hello.files[0].text);
  await page.fill('#limit', '');
  await page.click('#tabs button[data-panel=run]');
  await page.click('#run');
  await page.waitForFunction(() => /HALT/.test(document.getElementById('runstatus').textContent));
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a stopped run keeps its output and trace so far, as the native machine wrote them', async () => {
  const talker = ['        INCLUDE CONSOLE.INC', 'START:  PRINT TEXT, 5', 'LOOP:   BR LOOP', "TEXT:   DB 'early'", '        END START', ''].join('\n');
  const nat = native([...hello.files.filter((f) => f.name !== 'HELLO.ASM'), { name: 'HELLO.ASM', text: talker }], ['-E', '-L', 'HELLO.ASM']);
  const image = path.join(nat.dir, 'HELLO.BIN');
  const want = spawnSync(kelmvm, ['-n', '1000', image]);
  assert.equal(want.status, 4);
  assert.equal(want.stdout.toString('latin1'), 'early');
  const trace = spawnSync(kelmvm, ['-t', '-n', '200', image]).stderr.toString('latin1').replace(/^kelmvm: .*\n/m, '');

  const { context, page } = await fresh();
  await retype(page, 'HELLO.ASM', talker);
  await page.click('#tabs button[data-panel=run]');
  await page.fill('#limit', '0');
  await page.check('#trace');
  await page.click('#run');
  await page.waitForTimeout(500);
  assert.match(await page.textContent('#runstatus'), /running/);
  await page.click('#stop');
  assert.match(await page.textContent('#runstatus'), /^You stopped HELLO\.BIN; its output so far is on its way…$/);
  await page.waitForFunction(() => /so far is below/.test(document.getElementById('runstatus').textContent));
  const status = await page.textContent('#runstatus');
  const steps = Number(/after (\d+) steps; its output so far is below\.$/.exec(status)[1]);
  assert.ok(steps > 1000, status);
  assert.equal(await page.textContent('#runout'), 'early');
  const shown = await page.textContent('#runtrace');
  assert.ok(shown.startsWith(trace), 'the trace so far does not begin as the native one');

  // the time cap, shortened here, keeps it too
  await page.uncheck('#trace');
  await page.evaluate(() => (window.playground.limits.ms = 1500));
  await page.click('#run');
  await page.waitForFunction(() => /stopped after/.test(document.getElementById('runstatus').textContent), null, { timeout: 10000 });
  assert.match(await page.textContent('#runstatus'), /^HELLO\.BIN was stopped after 1\.5 s, still running \(no step limit reached\), after \d+ steps; its output so far is below\.$/);
  assert.equal(await page.textContent('#runout'), 'early');
  assert.equal(await page.textContent('#runtrace'), '');
  // and the machine runs again at once
  await page.fill('#limit', '1000');
  await page.click('#run');
  await page.waitForFunction(() => /step limit/.test(document.getElementById('runstatus').textContent));
  assert.match(await page.textContent('#runstatus'), /reached the step limit after 1000 steps \(status 4\): no HALT within 1000 steps/);
  assert.equal(await page.textContent('#runout'), 'early');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('an assembly that does not end is ended by a newer edit, or after the time cap with a message', async () => {
  const { context, page } = await fresh();
  const huge = '        DS 0FFFFFFFH\n        END\n';
  // a newer edit ends it at once
  await page.click('#files button[data-file="HELLO.ASM"]');
  await page.click('.cm-content');
  await page.keyboard.press('Control+A');
  await page.keyboard.insertText(huge);
  await page.waitForTimeout(1000);
  await page.keyboard.press('Control+A');
  await page.keyboard.insertText('START:  HALTX\n        END START\n');
  await page.waitForFunction(() => /1 error detected/.test(document.getElementById('verdict').textContent), null, { timeout: 5000 });

  // with no newer edit, the cap (shortened here) ends it and says so
  await page.evaluate(() => (window.playground.limits.ms = 1500));
  await retype(page, 'HELLO.ASM', huge);
  assert.match(await page.textContent('#verdict'), /The assembly was stopped: kelm had not finished after 1\.5 s/);
  assert.match(await page.textContent('#errors'), /had not finished after 1\.5 s/);
  await retype(page, 'HELLO.ASM', hello.files[0].text);
  assert.match(await page.textContent('#verdict'), /No error detected: HELLO\.BIN, 92 bytes/);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('while an edit waits to be assembled, the verdict says it is being assembled', async () => {
  const { context, page } = await fresh();
  await page.click('.cm-content');
  await page.keyboard.press('Control+End');
  await page.keyboard.insertText('; more\n');
  assert.match(await page.textContent('#verdict'), /^Assembling…/);
  assert.equal(await page.getAttribute('#verdict', 'class'), 'busy');
  await settle(page);
  assert.match(await page.textContent('#verdict'), /^No error detected/);
  await context.close();
});

test('a large image is shown in part, its picture right, without the page freezing', async () => {
  const { context, page } = await fresh();
  await retype(page, 'HELLO.ASM', 'START:  DS 0FFFFFH\n        END\n');
  assert.match(await page.textContent('#verdict'), /No error detected: HELLO\.BIN, 1048575 bytes/);
  assert.equal(await page.textContent('#memsum'), '1048575 bytes: 0 code, 0 data, 1048575 reserved, 0 other');
  const canvas = await page.$eval('#memory', (c) => ({ w: c.width, h: c.height }));
  assert.ok(canvas.w > 0 && canvas.h > 0 && canvas.h <= 8192, `canvas ${canvas.w}x${canvas.h}`);
  for (const [tab, id] of [['listing', '#p-listing'], ['hex', '#p-hex'], ['disasm', '#p-disasm']]) {
    await page.click(`#tabs button[data-panel=${tab}]`);
    const size = await page.$eval(id, (p) => p.textContent.length);
    assert.ok(size < 300000, `${id} holds ${size} characters`);
    assert.match(await page.textContent(`${id} .cut a`), /download the whole \(\d+ bytes\)/);
  }
  // the whole listing is one click away, byte for byte the product
  await page.click('#tabs button[data-panel=listing]');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#p-listing .cut a')]);
  const whole = fs.readFileSync(await download.path());
  const want = await page.evaluate(() => window.playground.result.outputs['HELLO.LST'].length);
  assert.equal(whole.length, want);
  // the picture tells the statement of a byte at a touch
  await page.click('#tabs button[data-panel=memory]');
  const box = await page.$eval('#memory', (c) => { const r = c.getBoundingClientRect(); return { x: r.left, y: r.top }; });
  await page.mouse.move(box.x + 5, box.y + 5);
  assert.match(await page.textContent('#meminfo'), /reserved — START: {2}DS 0FFFFFH/);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('edits after Share link are kept over a reload, and the link is read once', async () => {
  const { context, page } = await fresh();
  await retype(page, 'HELLO.ASM', '; first\n        END\n');
  await page.click('#share');
  await page.waitForFunction(() => document.getElementById('sharelink').value.includes('#w='));
  assert.doesNotMatch(page.url(), /#w=/);
  const link = await page.inputValue('#sharelink');
  await retype(page, 'HELLO.ASM', '; second\n        END\n');
  await page.reload();
  await page.waitForFunction(() => window.playground && window.playground.result);
  assert.equal(await page.evaluate(() => window.playground.workspace.files[0].data), '; second\n        END\n');

  // one's own edits are replaced by a link only when one says so
  await page.goto(link);
  await page.waitForSelector('#dialog[open]');
  assert.match(await page.textContent('#dialogtext'), /Replace your workspace with the link's workspace/);
  await page.click('#dialogbuttons button[data-value=keep]');
  await page.waitForFunction(() => window.playground && window.playground.result);
  assert.equal(await page.evaluate(() => window.playground.workspace.files[0].data), '; second\n        END\n');
  assert.doesNotMatch(page.url(), /#w=/);
  await page.goto(link);
  await page.waitForSelector('#dialog[open]');
  await page.click('#dialogbuttons button[data-value=replace]');
  await page.waitForFunction(() => window.playground && window.playground.workspace && window.playground.workspace.files[0].data.startsWith('; first'));
  // read once: the address no longer holds it, and a reload keeps the workspace taken
  assert.doesNotMatch(page.url(), /#w=/);
  await page.reload();
  await page.waitForFunction(() => window.playground && window.playground.result);
  assert.equal(await page.evaluate(() => window.playground.workspace.files[0].data), '; first\n        END\n');
  await context.close();
});

// Links a page must refuse, each with what its message says.
const prof = hello.files.find((f) => f.name === 'INTER.PRO');
const badlinks = [
  ['a name with a slash', { main: 'A/B.ASM', files: [{ name: 'A/B.ASM', text: '  END\n' }] }, /"A\/B\.ASM" is not a DOS-style file name/],
  ['an empty name', { files: [{ name: '', text: '  END\n' }] }, /"" is not a DOS-style file name/],
  ['a name out of the work folder', { files: [{ name: '../x/stdout', text: 'x' }] }, /"\.\.\/x\/stdout" is not a DOS-style file name/],
  ['duplicate names', { files: [{ name: 'A.ASM', text: '  END\n' }, { name: 'a.asm', text: '  END\n' }] }, /there is already a file named a\.asm/],
  ['a main that is no string', { main: 7, files: [{ name: 'A.ASM', text: '  END\n' }, prof] }, /the source to assemble is not a file name/],
  ['a main that names no file', { main: 'B.ASM', files: [{ name: 'A.ASM', text: '  END\n' }] }, /"B\.ASM", is not one of its files/],
  ['a file without contents', { files: [{ name: 'A.ASM' }] }, /A\.ASM has neither a text nor base64 contents/],
  ['the wrong shape', { a: 1 }, /it holds no list of files/],
  ['a -W list that is no string', { files: [{ name: 'A.ASM', text: '  END\n' }, prof], settings: { warn: ['all'] } }, /its setting warn is not a string/],
  // kelm gets the list as one argument: a line feed in it would give kelm a second one
  ['a -W list that would add arguments', { files: [{ name: 'A.ASM', text: '  END\n' }, prof], settings: { warn: 'all\n-L' } }, /its setting warn is not a -W list/],
];

test('a link is checked as New and Rename check names, and a broken one is refused with a word', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  const cases = [
    ...badlinks.map(([what, value, message]) => [what, linkof(value), message]),
    ['bad base64', `${page0}#w=@@@`, /not in base64url/],
    ['bad compression', `${page0}#w=${Buffer.from('not deflated at all').toString('base64url')}`, /not deflated data/],
    ['bad JSON', linkof(null, Buffer.from('{"files": [')), /it is not JSON/],
  ];
  for (const [what, link, message] of cases) {
    await page.goto('about:blank');
    await page.goto(link);
    await page.waitForFunction(() => window.playground && window.playground.result);
    await page.evaluate(() => window.playground.idle());
    assert.match(await notice(page), /^The link's workspace was not opened: /, what);
    assert.match(await notice(page), message, what);
    assert.match(await page.textContent('#verdict'), /No error detected: HELLO\.BIN/, what);
    assert.doesNotMatch(page.url(), /#w=/, what);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('a link that inflates past 4 MB is refused as over the cap', async () => {
  const { context, page } = await fresh(linkof(null, Buffer.from(JSON.stringify({ files: [{ name: 'A.ASM', text: ' '.repeat(20e6) }] }))));
  assert.match(await notice(page), /more than 4 MB, the cap of a link/);
  assert.match(await page.textContent('#verdict'), /No error detected: HELLO\.BIN/);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a long link is warned of, and Save and Open workspace carry the same workspace as a file', async () => {
  const { context, page } = await fresh();
  const dir = fs.mkdtempSync(path.join(fs.realpathSync('/tmp'), 'kelm-ws-'));
  // an incompressible binary include makes a link too long to open
  const blob = path.join(dir, 'NOISE.DAT');
  fs.writeFileSync(blob, crypto.randomBytes(80000));
  await page.setInputFiles('#upload', blob);
  await settle(page);
  await page.click('#share');
  await page.waitForFunction(() => document.getElementById('sharelink').value.includes('#w='));
  assert.ok((await page.inputValue('#sharelink')).length > 64000);
  assert.match(await notice(page), /This link is \d+ characters long: .* Save workspace writes the same workspace to a file/);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
  assert.match(download.suggestedFilename(), /\.json$/);
  const file = path.join(dir, download.suggestedFilename());
  await download.saveAs(file);
  const want = await page.evaluate(() => JSON.stringify(window.playground.workspace, (k, v) => (v instanceof Uint8Array ? [...v] : v)));
  await context.close();

  const other = await fresh();
  await other.page.setInputFiles('#openws', file);
  await other.page.waitForFunction(() => window.playground.workspace.files.some((f) => f.name === 'NOISE.DAT'));
  await settle(other.page);
  const got = await other.page.evaluate(() => JSON.stringify(window.playground.workspace, (k, v) => (v instanceof Uint8Array ? [...v] : v)));
  assert.equal(got, want);
  // a file that is no workspace is refused, and the page goes on
  fs.writeFileSync(path.join(dir, 'bad.json'), JSON.stringify({ main: 'X.ASM', files: [{ name: 'A.ASM', text: '' }] }));
  await other.page.setInputFiles('#openws', path.join(dir, 'bad.json'));
  await other.page.waitForFunction(() => !document.getElementById('notice').hidden);
  assert.match(await notice(other.page), /bad\.json was not opened: the source to assemble, "X\.ASM", is not one of its files/);
  assert.deepEqual(other.page.errors, []);
  await other.context.close();
  fs.rmSync(dir, { recursive: true });
});

test('nothing moves the editor while one types: the error mark and the open tab keep every width', async () => {
  const context = await browser.newContext({ viewport: { width: 1366, height: 800 } });
  const page = await context.newPage();
  await page.goto(page0);
  await page.waitForFunction(() => window.playground && window.playground.result);
  await page.evaluate(() => window.playground.idle());
  const where = () => page.evaluate(() => ({
    editor: JSON.stringify(document.querySelector('.cm-editor').getBoundingClientRect()),
    tabs: [...document.querySelectorAll('#files button')].map((b) => b.getBoundingClientRect().width),
  }));
  const before = await where();
  await page.click('.cm-content');
  await page.keyboard.press('Control+Home');
  await page.keyboard.insertText('        HALTX\n');
  await settle(page);
  assert.match(await page.textContent('#verdict'), /1 error detected/);
  assert.equal(await page.locator('#files button[data-file="HELLO.ASM"] .mark').evaluate((m) => getComputedStyle(m).visibility), 'visible');
  assert.deepEqual(await where(), before);
  await page.click('#files button[data-file="CONSOLE.INC"]');
  assert.deepEqual((await where()).tabs, before.tabs);
  await context.close();
});

test('an empty workspace shows an empty state, and a failure without a line still shows its message', async () => {
  const { context, page } = await fresh();
  page.on('dialog', (d) => d.accept());
  for (const name of ['HELLO.ASM', 'CONSOLE.INC', 'INTER.PRO']) {
    await page.click(`#files button[data-file="${name}"]`);
    await page.click('#remove');
    await page.click('#dialogbuttons button[data-value=yes]');
  }
  await settle(page);
  assert.equal(await page.isVisible('.cm-editor'), false);
  assert.equal(await page.isVisible('#empty'), true);
  assert.match(await page.textContent('#empty'), /The workspace is empty/);
  assert.equal(await page.isDisabled('#remove'), true);
  assert.match(await page.textContent('#verdict'), /The workspace is empty/);
  assert.doesNotMatch(await page.textContent('#errors'), /No errors/);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a kept workspace that no longer passes the checks is set aside with a word, not lost', async () => {
  const { context, page } = await fresh();
  const bad = JSON.stringify({ main: 'A.ASM', files: [{ name: 'A.ASM', text: '  END\n' }, { name: 'MY PIC.DAT', base64: '' }] });
  await page.evaluate((bad) => localStorage.setItem('kelm.playground.workspace', bad), bad);
  await page.reload();
  await page.waitForFunction(() => window.playground && window.playground.result);
  assert.match(await notice(page), /The workspace kept in this browser could not be opened: "MY PIC\.DAT" is not a DOS-style file name.*set aside/);
  assert.equal(await page.evaluate(() => localStorage.getItem('kelm.playground.workspace.refused')), bad);
  assert.match(await page.textContent('#verdict'), /No error detected: HELLO\.BIN/);
  await context.close();
});
