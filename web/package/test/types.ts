// The declarations as a user's TypeScript meets them: what the package does is accepted with
// its types, and a misuse is refused (each @ts-expect-error fails the check when it passes).
import { load, type AssembleResult, type Diagnostic, type Kelm, type RunResult } from 'kelm';

async function use(): Promise<void> {
  const k: Kelm = await load({ wasm: new URL('file:///kelmweb.wasm'), filecap: 1 << 20 });
  const r: AssembleResult = k.assemble({ args: ['-L', 'HELLO.ASM'], files: { 'HELLO.ASM': '  END\n' }, epoch: 0 });
  const status: number = r.status;
  const image: Uint8Array | undefined = r.files['HELLO.BIN'];
  const first: Diagnostic | undefined = r.diagnostics[0];
  const severity: 'error' | 'warning' | 'fatal' | undefined = first?.severity;
  const body: string | undefined = first?.macro?.text;
  const kinds: Uint8Array | undefined = r.map?.kinds;
  const where: Int32Array | undefined = r.map?.where;
  const symbol: string = r.symbols.map((s) => `${s.name} ${s.kind} ${s.relocatable}`).join();
  const range: number = r.ranges.reduce((n, g) => n + g.length + g.bytes.length, 0);
  const listed = k.assemble({ args: [], files: [{ name: 'A.ASM', data: new Uint8Array(1) }], detail: false });
  const d = k.dump({ args: ['-D', 'HELLO.BIN'], files: r.files });
  const text: Uint8Array = d.stdout;
  const c = k.convert({ name: 'HELLO.BIN', data: image ?? new Uint8Array(0), format: k.formats[0].name, width: 16, endian: 'big' });
  const converted: Uint8Array | null = c.data;
  const run: RunResult = k.run({ name: 'HELLO.BIN', data: converted ?? '', input: 'x', limit: 10, trace: true });
  const slices = k.start({ name: 'HELLO.BIN', data: '' });
  const next: RunResult | null = slices.go(100);
  const cut: string | null = slices.stop().cut;
  const halt: string = k.statuses.find((s) => s.name === 'halt')?.text ?? '';
  void [status, severity, body, kinds, where, symbol, range, listed, text, run, next, cut, halt];

  // @ts-expect-error the arguments are a list of words
  k.assemble({ args: '-L HELLO.ASM' });
  // @ts-expect-error a file's contents are text or bytes
  k.assemble({ args: [], files: { 'A.ASM': 12 } });
  // @ts-expect-error the word formats' widths are 8, 16 and 32
  k.convert({ name: 'A.BIN', data: '', format: 'vmem', width: 12 });
  // @ts-expect-error a diagnostic's severity is one of three
  const wrong: Diagnostic['severity'] = 'note';
  // @ts-expect-error the calls return their results, not promises
  await k.assemble({ args: [] }).then(() => 0);
  // @ts-expect-error the map's kinds are bytes
  const many: number[] | undefined = r.map?.kinds;
  void [wrong, many];
}
void use;
