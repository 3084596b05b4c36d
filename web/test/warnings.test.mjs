// kelm's warnings in the page: off unless the -W field asks, then listed and marked in
// yellow apart from the errors, never counted as errors by the verdict, and the products
// still the command line's byte for byte.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { examples, fresh, native, outputs, same, retype } from './common.mjs';

const hello = examples.find((e) => e.name === 'HELLO');

// Traps of the language, one of each kind of place: at a macro call, at a line, two on one
// line (one found after pass 2), and one in a macro's body.
const traps = [
  '; traps that kelm reports only when -W asks',
  '        INCLUDE CONSOLE.INC',
  'BYTE    MACRO',
  '        DB ?1',
  '        ENDM',
  'START:  PRINT TEXT, 2, 9',
  '        HALT',
  'X       DB 1',
  'SPARE:  DB 300',
  "TEXT:   DB 'hi'",
  '        BYTE 400',
  '        END START',
  '',
].join('\n');
const files = (text) => [...hello.files.filter((f) => f.name !== 'HELLO.ASM'), { name: 'HELLO.ASM', text }];

async function settle(page) {
  await page.waitForTimeout(50);
  await page.evaluate(() => window.playground.idle());
}

// Types list into the -W field, as one would, and waits for the assembly it causes.
async function warnwith(page, list) {
  await page.fill('#warn', list);
  await page.press('#warn', 'Enter');
  await settle(page);
}

// What the page shows of its diagnostics: the list's lines by kind, the editor's markers.
async function shown(page) {
  return page.evaluate(() => ({
    warnings: [...document.querySelectorAll('#errors li.warning')].map((li) => li.firstChild.textContent),
    others: [...document.querySelectorAll('#errors li:not(.warning):not(.none)')].map((li) => li.firstChild.textContent),
    gutter: {
      warning: document.querySelectorAll('.cm-gutter-lint .cm-lint-marker-warning').length,
      error: document.querySelectorAll('.cm-gutter-lint .cm-lint-marker-error').length,
    },
    ranges: {
      warning: document.querySelectorAll('.cm-lintRange-warning').length,
      error: document.querySelectorAll('.cm-lintRange-error').length,
    },
    console: document.getElementById('console').textContent.split('\n')[0],
  }));
}

const warninglines = (stderr) => stderr.split('\n').filter((l) => / warning: .* \[-W [a-z]+\]$/.test(l));

test('without -W nothing changes: no warning, and the page runs kelm without the switch', async () => {
  const { context, page } = await fresh();
  assert.equal(await page.inputValue('#warn'), '');
  await retype(page, 'HELLO.ASM', traps);
  const nat = native(files(traps), ['-E', '-L', 'HELLO.ASM']);
  const web = await outputs(page);
  assert.equal(web.status, 0);
  assert.equal(web.stderr, nat.stderr);
  assert.deepEqual(warninglines(web.stderr), []);
  const got = await shown(page);
  assert.deepEqual(got.warnings, []);
  assert.equal(got.console, '$ kelm -E -L HELLO.ASM');
  assert.match(await page.textContent('#verdict'), /^No error detected: HELLO\.BIN/);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('-W all: warnings listed and marked in yellow, the verdict still clean, the products the native ones', async () => {
  const { context, page } = await fresh();
  await retype(page, 'HELLO.ASM', traps);
  await warnwith(page, 'all');
  const nat = native(files(traps), ['-E', '-L', '-W', 'all', 'HELLO.ASM']);
  const web = await outputs(page);
  assert.equal(nat.status, 0);
  assert.equal(web.status, 0);
  assert.equal(web.stderr, nat.stderr);
  for (const name of ['HELLO.BIN', 'HELLO.LST', 'kelmsym.sym']) same(web.files[name], nat.out[name], name);
  const want = warninglines(nat.stderr);
  assert.equal(want.length, 5, nat.stderr);

  const got = await shown(page);
  assert.deepEqual(got.warnings, want);
  assert.deepEqual(got.others, []);
  assert.equal(got.console, '$ kelm -E -L -W all HELLO.ASM');
  // a marker on each of the four lines that have warnings, none of an error
  assert.deepEqual(got.gutter, { warning: 4, error: 0 });
  assert.ok(got.ranges.warning >= 4, `${got.ranges.warning} warning ranges`);
  assert.equal(got.ranges.error, 0);
  assert.match(await page.textContent('#verdict'), /^No error detected, 5 warnings: HELLO\.BIN, \d+ bytes/);
  assert.equal(await page.getAttribute('#verdict', 'class'), 'ok');
  // the note of the body line goes with its warning
  assert.match(await page.textContent('#errors li.warning >> nth=3'), /note: in expansion of macro BYTE, body line 1/);

  // yellow, apart from the errors' red: the list, the underline, the file tab's mark
  const colours = await page.evaluate(() => ({
    item: getComputedStyle(document.querySelector('#errors li.warning')).backgroundColor,
    range: getComputedStyle(document.querySelector('.cm-lintRange-warning')).backgroundImage,
    mark: getComputedStyle(document.querySelector('#files button[data-file="HELLO.ASM"] .mark')).color,
    tab: document.querySelector('#files button[data-file="HELLO.ASM"]').title,
  }));
  assert.equal(colours.item, 'rgb(255, 251, 221)');
  assert.match(colours.range, /%23d4a900/);
  assert.equal(colours.mark, 'rgb(219, 171, 9)');
  assert.equal(colours.tab, 'HELLO.ASM: kelm reported warnings here');

  // a click on a warning goes to its line and column
  await page.click('#errors li.warning >> nth=2');
  assert.match(await page.textContent('#cursor'), /HELLO\.ASM — Ln 9, Col 12$/);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('the verdict counts errors only, and -W error fails the run as kelm says', async () => {
  const { context, page } = await fresh();
  const faulty = traps.replace("TEXT:   DB 'hi'", "TEXT:   DB 'hi'\n        LDB 1+");
  await retype(page, 'HELLO.ASM', faulty);
  await warnwith(page, 'all');
  let nat = native(files(faulty), ['-E', '-L', '-W', 'all', 'HELLO.ASM']);
  let web = await outputs(page);
  assert.equal(web.status, 1);
  assert.equal(web.stderr, nat.stderr);
  assert.match(await page.textContent('#verdict'), /^1 error detected, 5 warnings: the object file is kept, no image$/);
  let got = await shown(page);
  assert.equal(got.warnings.length, 5);
  assert.deepEqual(got.others, nat.stderr.split('\n').filter((l) => / error: /.test(l)));
  assert.equal(got.others.length, 1);
  assert.equal(got.gutter.error, 1);

  // warnings that fail the run: kelm's status 1, no image, the object file kept
  await retype(page, 'HELLO.ASM', traps);
  for (const list of ['all,error', 'error=label']) {
    await warnwith(page, list);
    nat = native(files(traps), ['-E', '-L', '-W', list, 'HELLO.ASM']);
    web = await outputs(page);
    assert.equal(nat.status, 1, list);
    assert.equal(web.status, 1, list);
    assert.equal(web.stderr, nat.stderr, list);
    for (const name of ['HELLO.OBJ', 'HELLO.LST', 'kelmsym.sym']) same(web.files[name], nat.out[name], `${list}: ${name}`);
    assert.equal(web.files['HELLO.BIN'], undefined, list);
    const n = warninglines(nat.stderr).length;
    assert.equal(await page.textContent('#verdict'),
      `kelm failed the run on warnings (-W ${list}): ${n} warning${n > 1 ? 's' : ''} detected, the object file is kept, no image`);
    assert.equal(await page.getAttribute('#verdict', 'class'), 'bad');
  }

  // a word kelm does not know is kelm's usage error, said as kelm says it
  await warnwith(page, 'bogus');
  web = await outputs(page);
  nat = native(files(traps), ['-E', '-L', '-W', 'bogus', 'HELLO.ASM']);
  assert.equal(web.status, 7);
  assert.equal(web.stderr, nat.stderr);
  assert.equal(await page.textContent('#verdict'), 'kelm stopped with status 7: -W bogus: "bogus" is no warning class');

  // emptied, the field gives kelm no -W at all again
  await warnwith(page, '  ');
  assert.equal(await page.inputValue('#warn'), '');
  assert.equal((await shown(page)).console, '$ kelm -E -L HELLO.ASM');
  assert.match(await page.textContent('#verdict'), /^No error detected: /);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a -W list that kelm could not be given as one argument is not taken', async () => {
  const { context, page } = await fresh();
  await warnwith(page, 'all');
  await warnwith(page, 'all;unused');
  assert.match(await page.textContent('#noticetext'), /A -W list holds words of letters, digits, - and =, between commas/);
  assert.equal(await page.inputValue('#warn'), 'all');
  assert.equal(await page.evaluate(() => window.playground.workspace.settings.warn), 'all');
  await context.close();
});

test('the profile check is listed once when -W profile reports it already', async () => {
  const { context, page } = await fresh();
  const pro = hello.files.find((f) => f.name === 'INTER.PRO').text + 'HALTX 1\n';
  await retype(page, 'INTER.PRO', pro);
  const findings = () => page.$$eval('#errors li.finding', (l) => l.length);
  assert.ok((await findings()) > 0, 'the inspector found nothing in the profile');
  await warnwith(page, 'profile');
  const nat = native(hello.files.map((f) => (f.name === 'INTER.PRO' ? { name: f.name, text: pro } : f)), ['-E', '-L', '-W', 'profile', 'HELLO.ASM']);
  const web = await outputs(page);
  assert.equal(web.stderr, nat.stderr);
  assert.equal(await findings(), 0);
  assert.deepEqual((await shown(page)).warnings, warninglines(nat.stderr));
  assert.ok(warninglines(nat.stderr).length > 0);
  await context.close();
});
