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
await browser.close();

if (times.status !== 0) throw new Error(`the worker's kelm ended with status ${times.status}`);
const f = (x) => `${x.toFixed(1)} ms`;
console.log(`${lines} lines, kelm ${args.join(' ')}, median of ${runs} runs:`);
console.log(`  native kelm (whole process)   ${f(median(native))}`);
console.log(`  worker, kelm's run            ${f(median(times.inworker))}`);
console.log(`  worker, page round trip       ${f(median(times.roundtrip))}`);
console.log(`  ratio worker/native           ${(median(times.inworker) / median(native)).toFixed(2)}`);
