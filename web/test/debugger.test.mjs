// The Run panel's debugger in a real browser: breakpoints stop on their lines, in the main
// file and in an include file; its steps show the registers the terminal debugger (kelmvm -g)
// shows after as many steps; a step back returns to the state before; Pause stops a program
// that loops forever; an edit leaves the session running, marked stale.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { kelmvm, examples, fresh, native, retype } from './common.mjs';

const idle = (page) => page.waitForFunction(() => window.playground.debug.session && !window.playground.debug.running);

// A command's button, and the stop it ends at.
async function press(page, id) {
  await page.click(`#dbg-${id}`);
  await idle(page);
}

async function debugging(page) {
  await page.click('#tabs button[data-panel="run"]');
  await page.click('#dbg-start');
  await page.waitForFunction(() => window.playground.debug.session && window.playground.debug.session.last);
}

// What the page shows of the machine: the registers as the terminal writes them, the line
// highlighted, the console, the memory view and the step count.
async function shown(page) {
  return page.evaluate(() => {
    const regs = Object.fromEntries([...document.querySelectorAll('#dbgregs tr')].map((r) => [r.cells[0].textContent, r.cells[1].textContent]));
    const changed = [...document.querySelectorAll('#dbgregs tr.changed')].map((r) => r.cells[0].textContent);
    // the line's own text, without the hints the language server sets beside it
    const own = (l) => [...l.childNodes].filter((n) => !n.classList || !n.classList.contains('cm-inlay-hint')).map((n) => n.textContent).join('');
    const lines = [...document.querySelectorAll('.cm-debugline')].map(own);
    const last = window.playground.debug.session.last;
    return { regs, changed, lines, file: document.querySelector('#files button.on').dataset.file, current: window.playground.debug.current,
      // what the program wrote up to here, without the output of the steps taken back
      console: document.querySelector('#dbgconsole').firstChild?.textContent ?? '',
      memchanged: [...document.querySelectorAll('#dbgmem .changed')].map((b) => b.textContent.trim()), mem: document.querySelector('#dbgmem').textContent, steps: last.steps, why: last.why,
      status: document.querySelector('#dbgstatus').textContent };
  });
}

// A breakpoint set by a click in the gutter beside the line's number, in the file on show.
async function breakat(page, file, line) {
  await page.click(`#files button[data-file="${file}"]`);
  const box = await page.evaluate((n) => {
    const el = [...document.querySelectorAll('.cm-lineNumbers .cm-gutterElement')].find((e) => e.textContent === String(n));
    const r = el.getBoundingClientRect();
    const g = document.querySelector('.cm-breakgutter').getBoundingClientRect();
    return { x: g.left + g.width / 2, y: r.top + r.height / 2 };
  }, line);
  await page.mouse.click(box.x, box.y);
}

// Every state of a session of kelmvm -g over the image: the registers after each stepi, as
// info registers writes them, from the first instruction to the program's end.
function terminal(image, steps) {
  const dir = path.dirname(image);
  const script = path.join(dir, 'steps.gdb');
  fs.writeFileSync(script, 'info registers\n' + 'stepi\ninfo registers\n'.repeat(steps) + 'quit\n');
  const out = execFileSync(kelmvm, ['-g', '-x', script, path.basename(image)], { cwd: dir }).toString('latin1');
  const states = [];
  let regs = null;
  for (const line of out.split('\n')) {
    const m = /^(%[A-Z0-9]+)\s+(\S+)/.exec(line);
    if (!m) continue;
    if (m[1] === '%A') states.push((regs = {}));
    regs[m[1]] = m[2];
  }
  return states;
}

const hello = examples.find((e) => e.name === 'HELLO');
const demo = examples.find((e) => e.name === 'DEMO');

test('a breakpoint in the gutter stops on its line, in the main file and in an include file', async () => {
  const { context, page } = await fresh();
  await breakat(page, 'HELLO.ASM', 7);
  // a macro's body line has no code of its own: the build's map leaves the breakpoint hollow
  await breakat(page, 'CONSOLE.INC', 9);
  await debugging(page);
  await page.click('#files button[data-file="CONSOLE.INC"]');
  assert.deepEqual(await page.$$eval('.cm-breakgutter .cm-breakpoint.unverified', (els) => els.map((e) => e.textContent)), ['○']);
  await press(page, 'cont');
  let s = await shown(page);
  // line 7 is the second PRINT, at 0013H: the first one's text is out, the second's not yet
  assert.equal(s.why, 'break');
  assert.equal(s.regs['%PC'], '0013H');
  assert.deepEqual(s.current, { file: 'HELLO.ASM', line: 7 });
  assert.deepEqual(s.lines, ['        PRINT BUILT, 24']);
  assert.equal(s.console, 'Hello, world\r\n');
  assert.match(s.status, /^Breakpoint at HELLO\.ASM:7 \(in PRINT, its body line 1\)\./, "a macro's body line is an inner frame");
  // run to the cursor, on HALT's line
  await page.click('.cm-content .cm-line >> nth=7');
  await press(page, 'to');
  s = await shown(page);
  assert.equal(s.why, 'done', `${s.status} ${await page.textContent('#cursor')}`);
  assert.deepEqual([s.regs['%PC'], s.current.line, s.console], ['0026H', 8, 'Hello, world\r\nTue Nov 14 22:13:20 2023']);
  await press(page, 'rcont');
  assert.equal((await shown(page)).regs['%PC'], '0013H', 'reverse continue stops at the breakpoint');
  // a click on a line without code sets the breakpoint on the next line that has some
  await breakat(page, 'HELLO.ASM', 3);
  const marked = await page.$$eval('.cm-breakgutter .cm-gutterElement', (els) => els.filter((e) => e.textContent === '●').length);
  assert.equal(marked, 3, 'the spacer, line 6 and line 7');
  await press(page, 'cont');
  s = await shown(page);
  assert.equal(s.why, 'ended');
  assert.deepEqual(s.current, { file: 'HELLO.ASM', line: 8 }, 'an ended program stands at its HALT');

  // a subroutine in an include file: its breakpoint switches the editor to that file
  const sub = ['; a subroutine of its own file', 'SHOW:   LDR 1, 5', '        ADD 1', '        RET', '        END', ''].join('\n');
  const main = ['START:  LDR 0, 1', '        CALL SHOW', '        CALL SHOW', '        HALT', '        INCLUDE SUB.INC', '        END START', ''].join('\n');
  await page.evaluate(([m, s2, pro]) => window.playground.setworkspace({ main: 'MAIN.ASM', files: [{ name: 'MAIN.ASM', text: m }, { name: 'SUB.INC', text: s2 }, { name: 'INTER.PRO', text: pro }] }),
    [main, sub, hello.files.find((f) => f.name === 'INTER.PRO').text]);
  await page.waitForTimeout(50);
  await page.evaluate(() => window.playground.idle());
  await breakat(page, 'SUB.INC', 3);
  await page.click('#files button[data-file="MAIN.ASM"]');
  await page.click('#dbg-stop');
  await page.click('#dbg-start');
  await page.waitForFunction(() => window.playground.debug.session && window.playground.debug.session.last && window.playground.debug.session.last?.why === 'start');
  await press(page, 'cont');
  s = await shown(page);
  assert.equal(s.why, 'break');
  assert.equal(s.file, 'SUB.INC');
  assert.deepEqual(s.lines, ['        ADD 1']);
  // out of it, to the line after the CALL; over the next CALL, which stops at the breakpoint
  await press(page, 'out');
  s = await shown(page);
  assert.equal(s.why, 'done', s.status);
  assert.equal(s.file, 'MAIN.ASM');
  assert.deepEqual(s.lines, ['        CALL SHOW']);
  assert.equal(s.regs['%A'], '0006H');
  await press(page, 'next');
  s = await shown(page);
  assert.equal(s.why, 'break', 'a breakpoint inside the CALL stepped over still stops');
  await press(page, 'out');
  await press(page, 'step');
  s = await shown(page);
  assert.deepEqual([s.file, s.lines], ['MAIN.ASM', ['        HALT']]);
  assert.equal(s.regs['%A'], '000BH');
  // step into the first CALL afresh: Step goes into the include file's first line
  await page.click('#dbg-start');
  await page.waitForFunction(() => window.playground.debug.session?.last?.why === 'start');
  await press(page, 'step');
  await press(page, 'step');
  s = await shown(page);
  assert.deepEqual([s.file, s.lines], ['SUB.INC', ['SHOW:   LDR 1, 5']]);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('stepping through HELLO shows the registers kelmvm -g shows after as many steps', async () => {
  const { context, page } = await fresh();
  const nat = native(hello.files, ['-Q', 'HELLO']);
  const states = terminal(path.join(nat.dir, 'HELLO.BIN'), 195);
  assert.equal(states.length, 196);
  await debugging(page);
  let s = await shown(page);
  assert.deepEqual(s.regs, states[0]);
  // the memory view follows an expression of the program's symbols
  await page.fill('#dbgfollow', 'text+7');
  await page.waitForFunction(() => document.querySelector('#dbgmem').textContent.startsWith('002E  77 6F 72 6C 64 0D 0A'));
  await page.fill('#dbgfollow', 'NOWHERE');
  await page.waitForFunction(() => /^no symbol NOWHERE/i.test(document.querySelector('#dbgmem').textContent));
  // instruction by instruction through the first PRINT's loop, then line by line
  for (let k = 1; k <= 20; k++) {
    await press(page, 'stepi');
    s = await shown(page);
    assert.equal(s.steps, k);
    assert.deepEqual(s.regs, states[k], `after ${k} steps`);
    const changed = Object.keys(s.regs).filter((r) => states[k][r] !== states[k - 1][r]);
    assert.deepEqual(s.changed, changed, `the registers marked changed after ${k} steps`);
  }
  for (let n = 0; n < 3; n++) {
    await press(page, 'step');
    s = await shown(page);
    assert.deepEqual(s.regs, states[s.steps], `after a step to ${s.steps} steps`);
  }
  assert.equal(s.why, 'ended');
  assert.equal(s.steps, 195);
  assert.match(s.console, /^Hello, world\r\nTue Nov 14 22:13:20 2023/);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a step back returns to the state before the step, and stepping again replays it', async () => {
  const { context, page } = await fresh();
  await page.selectOption('#examples', 'DEMO');
  await page.waitForTimeout(50);
  await page.evaluate(() => window.playground.idle());
  await debugging(page);
  await page.fill('#dbgfollow', 'TOTAL');
  // forward by lines, over SUM and into the CALL of REPORT, keeping every state
  const forward = [await shown(page)];
  for (let k = 0; k < 12; k++) {
    await press(page, 'step');
    forward.push(await shown(page));
  }
  assert.ok(forward.some((s) => s.file === 'DEMO.ASM' && s.lines[0] && /^REPORT:/.test(s.lines[0])), 'the steps went into REPORT');
  assert.ok(forward.some((s) => s.console !== forward[0].console), 'the steps wrote to the console');
  assert.match(forward[3].mem, /^0086  98 00 /, 'the steps stored the total');
  assert.deepEqual(forward[3].memchanged, ['98'], 'the byte the step changed is marked');
  const same = (a, b, what) => {
    for (const k of ['regs', 'lines', 'file', 'mem', 'console', 'steps']) assert.deepEqual(a[k], b[k], `${what}: ${k}`);
  };
  for (let k = forward.length - 2; k >= 0; k--) {
    await press(page, 'back');
    same(await shown(page), forward[k], `back to state ${k}`);
  }
  for (let k = 1; k < forward.length; k++) {
    await press(page, 'step');
    same(await shown(page), forward[k], `again to state ${k}`);
  }
  // an instruction back and forth
  const at = await shown(page);
  await press(page, 'stepi');
  await press(page, 'backi');
  same(await shown(page), at, 'an instruction back');
  // reverse continue runs back to the start of the run
  await press(page, 'rcont');
  const start = await shown(page);
  same(start, forward[0], 'back at the start');
  assert.equal(start.why, 'oldest');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('Pause stops a program that loops forever; an edit leaves the session running, marked stale', async () => {
  const { context, page } = await fresh();
  const loop = ['START:  LDR 1, 0', 'AGAIN:  INC 1', '        JMP AGAIN', '        END START', ''].join('\n');
  await retype(page, 'HELLO.ASM', loop);
  await debugging(page);
  await page.click('#dbg-cont');
  await page.waitForTimeout(500);
  assert.equal(await page.evaluate(() => window.playground.debug.running), true);
  assert.equal(await page.isDisabled('#dbg-pause'), false);
  // the assembler's worker is not the debugger's: an edit is assembled while it runs
  await page.click('.cm-content');
  await page.keyboard.press('Control+End');
  await page.keyboard.insertText('; a comment\n');
  await page.waitForTimeout(50);
  await page.evaluate(() => window.playground.idle());
  assert.match(await page.textContent('#verdict'), /No error detected/);
  assert.equal(await page.isVisible('#dbgstale'), true);
  await page.click('#dbg-pause');
  await idle(page);
  const s = await shown(page);
  assert.equal(s.why, 'paused');
  assert.match(s.status, /^Paused at HELLO\.ASM:[23]\./);
  assert.ok(s.steps > 10000, `${s.steps} steps before Pause`);
  // the stale session still steps, and Restart takes the new build
  await press(page, 'stepi');
  assert.equal((await shown(page)).steps, s.steps + 1);
  assert.equal(await page.evaluate(() => window.playground.debug.session.stale), true);
  await page.click('#dbg-restart');
  await page.waitForFunction(() => window.playground.debug.session && !window.playground.debug.session.stale && window.playground.debug.session.last?.why === 'start');
  assert.equal(await page.isVisible('#dbgstale'), false);
  assert.equal((await shown(page)).steps, 0);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a machine fault stops at its line with the message, and a step back leaves it', async () => {
  const { context, page } = await fresh();
  await retype(page, 'HELLO.ASM', ['START:  LDR 1, 7', '        DB 0FFH', '        END START', ''].join('\n'));
  await debugging(page);
  await press(page, 'cont');
  let s = await shown(page);
  assert.equal(s.why, 'fault');
  assert.equal(s.status, 'The machine stopped on a fault at HELLO.ASM:2: no instruction at 0004H: byte 0FFH. 1 steps; 1 can be stepped back.');
  assert.deepEqual(s.lines, ['        DB 0FFH']);
  await press(page, 'back');
  s = await shown(page);
  assert.deepEqual([s.why, s.steps, s.regs['%R1'], s.lines], ['done', 0, '0000H', ['START:  LDR 1, 7']]);
  assert.deepEqual(page.errors, []);
  await context.close();
});
