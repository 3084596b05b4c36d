// kelmvm --dap driven by the protocol's own client library over the examples and the
// fixtures: each test assembles nothing itself, but runs one session against the programs
// and maps that the set-up below makes with the real kelm.
'use strict';

const assert = require('node:assert/strict');
const cp = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test, before, after, afterEach } = require('node:test');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const kelm = process.env.KELM;
const kelmvm = process.env.KELMVM;
if (!kelm || !kelmvm) throw new Error('KELM and KELMVM name the programs under test');
const root = path.resolve(__dirname, '..', '..');
let work;

// The examples and the fixtures in a folder of their own, each assembled with its map.
before(() => {
    work = fs.mkdtempSync(path.join(os.tmpdir(), 'kelm-dap-'));
    for (const dir of [path.join(root, 'examples'), path.join(__dirname, 'fixtures')])
        for (const f of fs.readdirSync(dir)) fs.copyFileSync(path.join(dir, f), path.join(work, f));
    for (const name of ['HELLO', 'DEMO', 'CALLS', 'FAULT', 'LOOP', 'ECHO']) {
        const r = cp.spawnSync(kelm, ['-Q', '-G', `${name}.MAP`, name.toLowerCase()], { cwd: work });
        if (r.status !== 0) throw new Error(`kelm ${name}: ${r.stdout}${r.stderr}`);
    }
    fs.writeFileSync(path.join(work, 'IN.TXT'), 'hi\n');
});

after(() => fs.rmSync(work, { recursive: true, force: true }));

let dc;
afterEach(async () => {
    if (dc) await dc.stop();
    dc = null;
});

async function client() {
    dc = new DebugClient(kelmvm, '--dap', 'kelm', { cwd: work });
    dc.defaultTimeout = 10000;
    await dc.start();
    return dc;
}

const file = (name) => path.join(work, name);
const program = (name, more = {}) => ({
    program: file(`${name}.BIN`),
    map: file(`${name}.MAP`),
    ...more,
});

// A launch that stops before the first instruction, the breakpoints set by configure.
async function entry(name, more = {}, configure = async () => {}) {
    await client();
    const stopped = dc.waitForEvent('stopped');
    await Promise.all([
        dc.waitForEvent('initialized').then(async () => {
            await configure();
            await dc.configurationDoneRequest();
        }),
        dc.launch(program(name, { stopOnEntry: true, ...more })),
    ]);
    const ev = await stopped;
    assert.equal(ev.body.reason, 'entry');
}

async function top() {
    const st = await dc.stackTraceRequest({ threadId: 1 });
    return st.body.stackFrames;
}

// Moves the machine and waits for the stop it ends in.
async function move(request, reason, args = {}) {
    const stopped = dc.waitForEvent('stopped');
    await dc[`${request}Request`]({ threadId: 1, ...args });
    const ev = await stopped;
    assert.equal(ev.body.reason, reason, JSON.stringify(ev.body));
    return ev;
}

async function at(fileName, line) {
    const frames = await top();
    assert.equal(path.basename(frames[0].source.path), fileName);
    assert.equal(frames[0].line, line);
    return frames;
}

async function vars(ref) {
    const r = await dc.variablesRequest({ variablesReference: ref });
    return Object.fromEntries(r.body.variables.map((v) => [v.name, v.value]));
}

async function registers() {
    const scopes = await dc.scopesRequest({ frameId: (await top())[0].id });
    const out = {};
    for (const s of scopes.body.scopes.filter((s) => s.name !== 'Symbols'))
        Object.assign(out, await vars(s.variablesReference));
    return out;
}

async function word(expr) {
    const r = await dc.evaluateRequest({ expression: expr, context: 'repl' });
    return r.body.result;
}

async function rejects(promise, pattern) {
    await assert.rejects(promise, (e) => pattern.test(e.message));
}

test('initialize answers with the capabilities the server has', async () => {
    await client();
    const r = await dc.initializeRequest();
    for (const cap of [
        'supportsConfigurationDoneRequest', 'supportsConditionalBreakpoints',
        'supportsHitConditionalBreakpoints', 'supportsFunctionBreakpoints',
        'supportsInstructionBreakpoints', 'supportsDataBreakpoints', 'supportsStepBack',
        'supportsGotoTargetsRequest', 'supportsDisassembleRequest', 'supportsReadMemoryRequest',
        'supportsWriteMemoryRequest', 'supportsSetVariable', 'supportsSteppingGranularity',
    ])
        assert.equal(r.body[cap], true, cap);
});

test('a breakpoint on a line of the main file stops there', async () => {
    await client();
    await dc.hitBreakpoint(program('CALLS'), { path: file('CALLS.ASM'), line: 4 });
});

test('a breakpoint on a line without code moves to the next line with code', async () => {
    await client();
    await dc.hitBreakpoint(
        program('CALLS'),
        { path: file('CALLS.ASM'), line: 6 },
        { path: file('CALLS.ASM'), line: 7 },
        { path: file('CALLS.ASM'), line: 7, verified: true },
    );
});

test('a breakpoint on a line of an include file stops there, in the CALL it made', async () => {
    await client();
    await dc.hitBreakpoint(program('CALLS'), { path: file('SUBS.INC'), line: 4 });
    const frames = await top();
    assert.equal(frames.length, 2);
    assert.equal(frames[0].name, 'BUMP');
    assert.equal(path.basename(frames[1].source.path), 'CALLS.ASM');
    assert.equal(frames[1].line, 3);
});

test('a line past the last with code is not verified', async () => {
    await entry('CALLS');
    const r = await dc.setBreakpointsRequest({
        source: { path: file('CALLS.ASM') },
        breakpoints: [{ line: 40 }, { line: 2 }],
    });
    assert.equal(r.body.breakpoints[0].verified, false);
    assert.equal(r.body.breakpoints[1].verified, true);
});

test('stepping into a CALL, out of it and over it', async () => {
    await entry('CALLS');
    await move('next', 'step');
    await at('CALLS.ASM', 3);
    await move('stepIn', 'step');
    await at('SUBS.INC', 2);
    assert.equal((await top()).length, 2);
    await move('next', 'step');
    await at('SUBS.INC', 3);
    await move('stepOut', 'step');
    await at('CALLS.ASM', 4);
    assert.equal((await top()).length, 1);
    await move('next', 'step');
    await move('next', 'step');
    await at('CALLS.ASM', 3);
    // over the CALL: its star is written, the line after it reached
    const star = dc.assertOutput('stdout', '*');
    await move('next', 'step');
    await at('CALLS.ASM', 4);
    await star;
});

test('the demo: into its CALL and out, and over a macro call line with a loop', async () => {
    await client();
    await dc.hitBreakpoint(program('DEMO'), { path: file('DEMO.ASM'), line: 20 });
    await move('stepIn', 'step');
    await at('DEMO.ASM', 23);
    const frames = await top();
    assert.deepEqual(frames.map((f) => [f.name, f.line]), [['REPORT', 23], ['MAIN', 20]]);
    await move('stepOut', 'step');
    await at('DEMO.ASM', 21);
    await dc.setBreakpointsRequest({ source: { path: file('DEMO.ASM') }, breakpoints: [] });
    // the SUM call's expansion loops over eight readings: one step runs it all
    await move('stepBack', 'step');
    await at('DEMO.ASM', 20);
    await move('goto', 'goto', { targetId: 0 });
    await move('next', 'step');
    await at('DEMO.ASM', 11);
    await move('next', 'step');
    await at('DEMO.ASM', 12);
    assert.equal(await word('%A'), '0098H (152)');
});

test('the step limit stops a run that goes on too long', async () => {
    await client();
    const note = dc.assertOutput('console', 'Stopped after 1000 steps without reaching a stop.');
    const stopped = dc.waitForEvent('stopped');
    await Promise.all([dc.configurationSequence(), dc.launch(program('LOOP', { stepLimit: 1000 }))]);
    const ev = await stopped;
    assert.equal(ev.body.reason, 'pause');
    assert.equal(ev.body.text, 'the step limit');
    await note;
});

test('a step out with no CALL under way is refused', async () => {
    await entry('CALLS');
    await rejects(dc.stepOutRequest({ threadId: 1 }), /no CALL/);
});

test('a step by instructions goes into a macro call line one instruction at a time', async () => {
    await entry('HELLO');
    const start = (await top())[0];
    await move('next', 'step', { granularity: 'instruction' });
    const then = (await top())[0];
    assert.notEqual(then.instructionPointerReference, start.instructionPointerReference);
    // both are in the expansion of the PRINT call, which the map shows at the call's line
    assert.equal(then.line, start.line);
    await move('next', 'step');
    assert.equal((await top()).at(-1).line, start.line + 1);
});

test('a watchpoint stops after the write of the word, with its old and new value', async () => {
    await entry('CALLS', {}, async () => {
        const info = await dc.dataBreakpointInfoRequest({ name: 'COUNT' });
        assert.equal(info.body.accessTypes[0], 'write');
        const r = await dc.setDataBreakpointsRequest({
            breakpoints: [{ dataId: info.body.dataId, accessType: 'write' }],
        });
        assert.equal(r.body.breakpoints[0].verified, true);
    });
    const ev = await move('continue', 'data breakpoint');
    assert.match(ev.body.text, /was 0000H, is 0001H/);
    await at('SUBS.INC', 5);
    const scopes = await dc.scopesRequest({ frameId: 1 });
    const syms = scopes.body.scopes.find((s) => s.name === 'Symbols');
    assert.equal((await vars(syms.variablesReference)).COUNT, '0001H (1)');
    await move('continue', 'data breakpoint');
    assert.equal(await word('%A'), '0002H (2)');
});

test('a watchpoint on a register is refused', async () => {
    await entry('CALLS');
    const r = await dc.dataBreakpointInfoRequest({ name: '%A', variablesReference: 1 });
    assert.equal(r.body.dataId, null);
});

test('a conditional breakpoint stops only when its condition holds', async () => {
    await entry('CALLS', {}, async () => {
        await dc.setBreakpointsRequest({
            source: { path: file('SUBS.INC') },
            breakpoints: [{ line: 2, condition: '%R2 == 1' }],
        });
    });
    await move('continue', 'breakpoint');
    await at('SUBS.INC', 2);
    assert.equal((await registers())['%R2'], '0001H (1)');
    assert.equal(await word('COUNT'), '0020H (32)');
    const mem = await dc.customRequest('readMemory', { memoryReference: '0x0020', count: 2 });
    assert.equal(Buffer.from(mem.body.data, 'base64').readUInt16LE(0), 2);
});

test('a breakpoint with a hit count stops at that crossing', async () => {
    await entry('CALLS', {}, async () => {
        await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'BUMP', hitCondition: '2' }] });
    });
    await move('continue', 'function breakpoint');
    await at('SUBS.INC', 2);
    assert.equal((await registers())['%R2'], '0002H (2)');
});

test('a condition that cannot be read is refused when set', async () => {
    await entry('CALLS');
    const r = await dc.setBreakpointsRequest({
        source: { path: file('CALLS.ASM') },
        breakpoints: [{ line: 3, condition: '%R9 == 1' }],
    });
    assert.equal(r.body.breakpoints[0].verified, false);
    assert.match(r.body.breakpoints[0].message, /no register %R9/);
});

test('stepping back restores the registers and memory of earlier steps', async () => {
    await entry('CALLS', {}, async () => {
        await dc.setBreakpointsRequest({ source: { path: file('CALLS.ASM') }, breakpoints: [{ line: 4 }] });
    });
    await move('continue', 'breakpoint');
    const before = await registers();
    await move('next', 'step');
    await move('next', 'step');
    await move('next', 'step');
    assert.equal(await word('%R2'), '0002H (2)');
    await move('stepBack', 'step');
    await move('stepBack', 'step');
    await move('stepBack', 'step');
    await at('CALLS.ASM', 4);
    assert.deepEqual(await registers(), before);
    // and forward again to the same state, the console not written twice
    await move('next', 'step');
    await move('next', 'step');
    await move('next', 'step');
    assert.equal(await word('%R2'), '0002H (2)');
});

test('reverse continue goes back to the last breakpoint crossed', async () => {
    await entry('CALLS', {}, async () => {
        await dc.setBreakpointsRequest({ source: { path: file('CALLS.ASM') }, breakpoints: [{ line: 7 }] });
    });
    await move('continue', 'breakpoint');
    await dc.setBreakpointsRequest({ source: { path: file('SUBS.INC') }, breakpoints: [{ line: 4 }] });
    await move('reverseContinue', 'breakpoint');
    await at('SUBS.INC', 4);
    assert.equal(await word('%A'), '0003H (3)');
    const mem = await dc.customRequest('readMemory', { memoryReference: '0x0020', count: 2 });
    assert.equal(Buffer.from(mem.body.data, 'base64').readUInt16LE(0), 2);
    // and back to the start of the record
    await dc.setBreakpointsRequest({ source: { path: file('SUBS.INC') }, breakpoints: [] });
    await move('reverseContinue', 'step');
    assert.equal((await top())[0].instructionPointerReference, '0x0000');
});

test('the console: the program output comes as output events, the input from the file', async () => {
    await client();
    const out = dc.assertOutput('stdout', 'hi\n');
    const exited = dc.waitForEvent('exited');
    const terminated = dc.waitForEvent('terminated');
    await Promise.all([dc.configurationSequence(), dc.launch(program('ECHO', { input: file('IN.TXT') }))]);
    await out;
    assert.equal((await exited).body.exitCode, 5);
    await terminated;
});

test('the examples write their console output and exit with the machine status', async () => {
    for (const [name, text] of [['HELLO', 'Hello, world\r\n'], ['DEMO', "152\nAll's well\r\n8\n"]]) {
        await client();
        const out = dc.assertOutput('stdout', text);
        const exited = dc.waitForEvent('exited');
        await Promise.all([dc.configurationSequence(), dc.launch(program(name))]);
        await out;
        assert.equal((await exited).body.exitCode, 0);
        await dc.stop();
        dc = null;
    }
});

test('without an input file IN reads end of input and says so', async () => {
    await client();
    const note = dc.assertOutput('console', '(IN reads end of input');
    const exited = dc.waitForEvent('exited');
    await Promise.all([dc.configurationSequence(), dc.launch(program('ECHO'))]);
    await note;
    assert.equal((await exited).body.exitCode, 5);
});

test('a fault stops the machine with its message at its line', async () => {
    await client();
    const out = dc.assertOutput('stdout', 'x\n');
    const stopped = dc.waitForEvent('stopped');
    await Promise.all([dc.configurationSequence(), dc.launch(program('FAULT'))]);
    await out;
    const ev = await stopped;
    assert.equal(ev.body.reason, 'exception');
    assert.match(ev.body.text, /division by zero by the instruction at 000AH/);
    await at('FAULT.ASM', 7);
});

test('pause stops a program that loops for ever', async () => {
    await client();
    await Promise.all([dc.configurationSequence(), dc.launch(program('LOOP'))]);
    await new Promise((r) => setTimeout(r, 300));
    await move('pause', 'pause');
    const line = (await top())[0].line;
    assert.ok(line === 2 || line === 3, `line ${line}`);
    // it goes on and stops again
    await dc.continueRequest({ threadId: 1 });
    await move('pause', 'pause');
});

test('goto moves PC to a line, and the run goes on from there', async () => {
    await entry('CALLS');
    const t = await dc.gotoTargetsRequest({ source: { path: file('CALLS.ASM') }, line: 7 });
    await move('goto', 'goto', { targetId: t.body.targets[0].id });
    await at('CALLS.ASM', 7);
    const exited = dc.waitForEvent('exited');
    const out = dc.assertOutput('stdout', '0\n');
    await dc.continueRequest({ threadId: 1 });
    await out;
    assert.equal((await exited).body.exitCode, 0);
});

test('instruction breakpoints and the disassembly by address', async () => {
    await entry('CALLS', {}, async () => {
        const r = await dc.customRequest('setInstructionBreakpoints', {
            breakpoints: [{ instructionReference: '0x0012', offset: 3 }],
        });
        assert.equal(r.body.breakpoints[0].verified, true);
    });
    await move('continue', 'instruction breakpoint');
    await at('SUBS.INC', 3);
    const d = await dc.disassembleRequest({
        memoryReference: '0x0015', instructionOffset: -1, instructionCount: 3,
    });
    const ins = d.body.instructions;
    assert.deepEqual(ins.map((i) => i.address), ['0x0012', '0x0015', '0x0018']);
    assert.equal(ins[0].symbol, 'BUMP');
    assert.match(ins[1].instruction, /^ADDI\s+0001H$/);
    assert.equal(ins[1].instructionBytes, '21 01 00');
    assert.equal(ins[2].line, 4);
});

test('evaluate, setVariable and writeMemory change what the program sees', async () => {
    await entry('CALLS');
    assert.equal(await word('COUNT + 2*%R1'), '0020H (32)');
    await rejects(dc.evaluateRequest({ expression: 'NOSUCH' }), /no symbol NOSUCH/);
    const s = await dc.setVariableRequest({ variablesReference: 1, name: '%R1', value: '12H' });
    assert.equal(s.body.value, '0012H (18)');
    assert.equal(await word('%R1'), '0012H (18)');
    const w = await dc.customRequest('writeMemory', {
        memoryReference: '0x0020', data: Buffer.from([7, 0]).toString('base64'),
    });
    assert.equal(w.body.bytesWritten, 2);
    await rejects(
        dc.customRequest('readMemory', { memoryReference: '0x0020', offset: 9e18, count: 2 }),
        /no offset/,
    );
    await rejects(
        dc.disassembleRequest({ memoryReference: '0x0', instructionOffset: -9e18, instructionCount: 1 }),
        /no instruction offset/,
    );
    const out = dc.assertOutput('stdout', '***10\n');
    await dc.continueRequest({ threadId: 1 });
    await out;
});

test('malformed and unknown requests are answered with an error and the server goes on', async () => {
    const p = cp.spawn(kelmvm, ['--dap'], { cwd: work });
    let buf = Buffer.alloc(0);
    const messages = [];
    let wake = () => {};
    p.stdout.on('data', (d) => {
        buf = Buffer.concat([buf, d]);
        for (;;) {
            const end = buf.indexOf('\r\n\r\n');
            if (end < 0) break;
            const n = Number(/Content-Length: (\d+)/.exec(buf.subarray(0, end).toString())[1]);
            if (buf.length < end + 4 + n) break;
            messages.push(JSON.parse(buf.subarray(end + 4, end + 4 + n).toString()));
            buf = buf.subarray(end + 4 + n);
            wake();
        }
    });
    const frame = (s) => p.stdin.write(`Content-Length: ${Buffer.byteLength(s)}\r\n\r\n${s}`);
    const next = async () => {
        while (!messages.length) await new Promise((r) => (wake = r));
        return messages.shift();
    };
    const cases = [
        ['{"seq": 1, "type": "request", "command": ', 0, /no JSON/],
        ['[1, 2]', 0, /no request/],
        ['{"seq": 2, "type": "request", "command": "frobnicate"}', 2, /no request 'frobnicate'/],
        ['{"seq": 3, "type": "request", "command": "launch", "arguments": {"program": 5}}', 3,
            /'program' is no string/],
        ['{"seq": 4, "type": "request", "command": "launch", "arguments": {}}', 4,
            /'program' is missing/],
        ['{"seq": 5, "type": "request", "command": "launch", "arguments": {"program": "NONE.BIN"}}',
            5, /NONE.BIN: cannot open/],
        ['{"seq": 6, "type": "request", "command": "stackTrace", "arguments": {"threadId": 1}}', 6,
            /launch one first/],
    ];
    for (const [text, seq, why] of cases) {
        frame(text);
        const r = await next();
        assert.equal(r.type, 'response', text);
        assert.equal(r.success, false, text);
        assert.equal(r.request_seq, seq, text);
        assert.match(r.message, why, text);
    }
    p.stdin.write('Content-Type: none\r\n\r\n');
    assert.match((await next()).message, /without a Content-Length/);
    frame('{"seq": 9, "type": "request", "command": "threads"}');
    const ok = await next();
    assert.equal(ok.success, true);
    assert.equal(ok.body.threads[0].id, 1);
    frame('{"seq": 10, "type": "request", "command": "disconnect"}');
    assert.equal((await next()).success, true);
    const code = await new Promise((r) => p.on('exit', r));
    assert.equal(code, 0);
});
