// Times one program's assembly in the page's worker and with the native kelm; see run.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';

const [url, dir, kelm, runsarg] = process.argv.slice(2);
const runs = Number(runsarg) || 9;
const args = ['-E', '-L', 'PROG'];
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const env = { ...process.env, SOURCE_DATE_EPOCH: '0' };

const native = [];
for (let i = 0; i <= runs; i++) {
  const t0 = process.hrtime.bigint();
  execFileSync(kelm, args, { cwd: dir, env, stdio: 'ignore' });
  if (i) native.push(Number(process.hrtime.bigint() - t0) / 1e6);  // the first run warms the caches
}

const files = ['PROG.ASM', 'INTER.PRO'].map((name) => ({ name, data: fs.readFileSync(path.join(dir, name), 'latin1') }));
const lines = files[0].data.split('\n').length - 1;
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });
const page = await browser.newPage();
await page.goto(`${url}?epoch=0&nosw`);
await page.waitForFunction(() => window.playground && window.playground.result);
const times = await page.evaluate(async ({ files, runs }) => {
  const inworker = [], roundtrip = [];
  let status;
  for (let i = 0; i <= runs; i++) {
    const t0 = performance.now();
    const res = await window.playground.ask({ type: 'assemble', files, main: 'PROG.ASM', epoch: '0', quick: true });
    const t1 = performance.now();
    status = res.status;
    if (i) inworker.push(res.ms), roundtrip.push(t1 - t0);
  }
  return { inworker, roundtrip, status };
}, { files, runs });

// The page's own path: a workspace loaded, then an edit typed into it, each assembled and
// shown in every panel; the longest task the page's thread ran meanwhile (the aim: none
// over 50 ms while one types).
async function watch(action) {
  await page.evaluate(() => {
    window.__tasks = [];
    window.__seen = new PerformanceObserver((list) => window.__tasks.push(...list.getEntries().map((e) => e.duration)));
    window.__seen.observe({ type: 'longtask' });
    window.__t0 = performance.now();
  });
  await action();
  return page.evaluate(async (panels) => {
    await new Promise((r) => setTimeout(r, 30));
    await window.playground.idle();
    const shown = performance.now() - window.__t0;
    for (const p of panels) {
      document.querySelector(`#tabs button[data-panel=${p}]`).click();
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    }
    await new Promise((r) => setTimeout(r, 100));
    window.__seen.disconnect();
    return { longest: Math.max(0, ...window.__tasks), shown, status: window.playground.result.status };
  }, panels);
}
async function longest(ws) {
  const load = await watch(() => page.evaluate((ws) => window.playground.setworkspace(ws), ws));
  await page.click('.cm-content');
  await page.keyboard.press('Control+End');
  const edit = await watch(() => page.keyboard.insertText('; an edit\n'));
  return { load, edit };
}
const panels = ['listing', 'hex', 'disasm', 'symbols', 'memory', 'errors'];
const program = { main: 'PROG.ASM', files: files.map((f) => ({ name: f.name, text: f.data })), settings: { epoch: '0' } };
const typical = [];
for (let i = 0; i < 3; i++) typical.push(await longest(program));
const big = { main: 'BIG.ASM', files: [{ name: 'BIG.ASM', text: 'START:  DS 0FFFFFH\n        END\n' }, program.files[1]], settings: { epoch: '0' } };
const large = [];
for (let i = 0; i < 3; i++) large.push(await longest(big));
// what ending a job costs: the fresh worker's first answer after the old one is ended
const restart = await page.evaluate(async (files) => {
  const t0 = performance.now();
  window.playground.stop();
  await window.playground.ask({ type: 'assemble', files, main: 'INTER.PRO', epoch: '0', quick: true });
  return performance.now() - t0;
}, files.slice(1));
await browser.close();
for (const r of [...typical, ...large].flatMap((x) => [x.load, x.edit])) if (r.status !== 0) throw new Error(`the page's assembly ended with status ${r.status}`);

if (times.status !== 0) throw new Error(`the worker's kelm ended with status ${times.status}`);
const f = (x) => `${x.toFixed(1)} ms`;
console.log(`${lines} lines, kelm ${args.join(' ')}, median of ${runs} runs:`);
console.log(`  native kelm (whole process)   ${f(median(native))}`);
console.log(`  worker, kelm's run            ${f(median(times.inworker))}`);
console.log(`  worker, page round trip       ${f(median(times.roundtrip))}`);
console.log(`  ratio worker/native           ${(median(times.inworker) / median(native)).toFixed(2)}`);
// the browser reports only the tasks of 50 ms or more
const worst = (rs) => {
  const w = Math.max(...rs.map((r) => r.longest));
  return w ? f(w) : 'none of 50 ms or more';
};
const report = (rs) => {
  for (const k of ['load', 'edit']) {
    const x = rs.map((r) => r[k]);
    console.log(`  page: ${k} to verdict shown    ${f(median(x.map((r) => r.shown)))}, longest main-thread task ${worst(x)}${k === 'edit' ? ' (aim: 50 ms)' : ''}`);
  }
};
report(typical);
console.log(`1 MB image (DS 0FFFFFH):`);
report(large);
console.log(`a job ended: a fresh worker's first answer ${f(restart)}`);
