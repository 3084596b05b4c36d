// The declarations of kelm.js.

/** A file's contents: text (written as UTF-8) or bytes. */
export type Contents = string | Uint8Array | ArrayBuffer | ArrayBufferView;

/** Files by name, as an object or a list. */
export type Files = Record<string, Contents> | Array<{ name: string; data: Contents }>;

/** One report of an assembly, as -E writes it. */
export interface Diagnostic {
  severity: 'error' | 'warning' | 'fatal';
  /** The file as -E names it; empty when the report names none. */
  file: string;
  /** The physical line, from 1; 0 when the report names none. */
  line: number;
  /** -E's column, from 1; 0 when the report names none. */
  column: number;
  /** An error's message ("Bad Expression"), a warning's class ("macro"). */
  name: string;
  /** An error's bit number in the line's error word; a warning's number. */
  code: number;
  /** The message as -E writes it after "error: " or "warning: ". */
  text: string;
  /** When the line is one of a macro's expansion: the macro, its body line and that line's text. */
  macro?: { name: string; line: number; text: string };
}

/** A symbol of the program at the end of pass 2. */
export interface SymbolRecord {
  name: string;
  value: number;
  kind: 'label' | 'entry' | 'equ' | 'set' | 'external';
  relocatable: boolean;
  /** Where it is defined, as -E names it; empty for none. */
  file: string;
  line: number;
}

/** The bytes one statement emitted in pass 2. */
export interface Range {
  address: number;
  length: number;
  kind: 'code' | 'data' | 'space';
  /** What was emitted, as far as pass 2 knew it (an external's word as 0); empty for space, whose bytes are zeros. */
  bytes: Uint8Array;
  file: string;
  line: number;
  column: number;
  /** For a line of a macro's expansion: where the call stands, the macro and its body line. */
  call?: { file: string; line: number; macro: string; body: number };
}

/** What each byte of the image is. */
export interface ByteMap {
  /** The image's name among the result's files. */
  file: string;
  /** One a byte: 0 nothing, 1 code, 2 data, 3 reserved space (DS). */
  kinds: Uint8Array;
  /** One a byte: the index in ranges of the range that put it there, -1 for none. */
  where: Int32Array;
}

export interface AssembleOptions {
  /** The command line without the program's name, as kelm takes it. */
  args: string[];
  files?: Files;
  /** Gather the symbols, the ranges and the byte map (default false). */
  detail?: boolean;
  /** Fixes the clock to these seconds since 1970, as SOURCE_DATE_EPOCH does; null or absent: the real clock. */
  epoch?: number | string | null;
}

export interface AssembleResult {
  /** The exit status the program would end with: 0 clean, 1 errors reported, 6 or 7 fatal ends. */
  status: number;
  /** What the console's output and error streams got, as text. */
  stdout: string;
  stderr: string;
  /** Every file the run made, by the name it has on the disk. */
  files: Record<string, Uint8Array>;
  diagnostics: Diagnostic[];
  symbols: SymbolRecord[];
  ranges: Range[];
  /** For a run with detail that made an image; else null. */
  map: ByteMap | null;
}

export interface DumpOptions {
  /** The command line without the program's name, as kelmdump takes it. */
  args: string[];
  /** The files of the folder it runs in; plain names. */
  files?: Files;
}

export interface DumpResult {
  status: number;
  /** Its standard output, bytes: a dump may run to megabytes. */
  stdout: Uint8Array;
  stderr: string;
  /** Every file it wrote (-o). */
  files: Record<string, Uint8Array>;
}

export interface Format {
  /** As kelmdump -f takes it. */
  name: string;
  /** Whether the word's width and byte order apply. */
  words: boolean;
  /** The extension its tools expect of a file's name. */
  ext: string;
  /** What it is, in a few words. */
  what: string;
}

export interface ConvertOptions {
  /** The image's or object file's name (an object file ends in .OBJ) and bytes. */
  name: string;
  data: Contents;
  format: string;
  /** The word formats' width in bits (8, 16 or 32) and byte order. */
  width?: 8 | 16 | 32;
  endian?: 'little' | 'big';
  /** The address of the first code byte. */
  base?: number;
  /** The output's name; by default the input's base name with the format's extension. */
  output?: string;
}

export interface ConvertResult {
  status: number;
  file: string;
  /** The converted file, or null when kelmdump refused. */
  data: Uint8Array | null;
  stderr: string;
}

/** One of the machine's own exit statuses. */
export interface Status {
  status: number;
  name: 'halt' | 'file' | 'usage' | 'fault' | 'limit' | 'memory';
  /** What ended the run, as a sentence's predicate ("ran to its HALT"). */
  text: string;
}

export interface RunOptions {
  /** The image's or object file's name (an object file ends in .OBJ) and bytes. */
  name: string;
  data: Contents;
  /** What IN 1 reads. */
  input?: string;
  /** Steps before a run that has not halted is stopped; 0 for none (default 10000000). */
  limit?: number;
  /** Trace each instruction, as kelmvm -t does. */
  trace?: boolean;
}

export interface RunResult {
  /** The exit status; -1 for a run that stop() ended. */
  status: number;
  /** Why stop() ended it ('stop' or what was given), or null. */
  cut: string | null;
  /** What the program wrote to the console. */
  out: string;
  trace: string;
  /** What ended a fault, the limit or a failure to load, without "kelmvm: "; empty for none. */
  msg: string;
  steps: number;
}

/** A run taken in slices. */
export interface Run {
  /** The result once it has ended, else null. */
  readonly result: RunResult | null;
  /** Goes on for at most budget steps: null while it runs on, else its result. */
  go(budget?: number): RunResult | null;
  /** Ends it where it stands, keeping what it wrote. */
  stop(cut?: string): RunResult;
}

export interface Kelm {
  /** kelmdump's formats, in the order of its help. */
  readonly formats: Format[];
  /** The machine's own exit statuses; a program's SYS 0 may end with any status. */
  readonly statuses: Status[];
  assemble(options: AssembleOptions): AssembleResult;
  dump(options: DumpOptions): DumpResult;
  convert(options: ConvertOptions): ConvertResult;
  run(options: RunOptions): RunResult;
  start(options: RunOptions): Run;
}

export interface LoadOptions {
  /** The module's WebAssembly: bytes, a compiled Module, or a URL (dist/kelmweb.wasm beside kelm.js by default). */
  wasm?: ArrayBuffer | ArrayBufferView | WebAssembly.Module | URL | string;
  /** The bytes a file that the programs write may grow to in the module's memory. */
  filecap?: number;
}

/** Loads the module: one assembler, one inspector and one machine, each call after the other. */
export function load(options?: LoadOptions): Promise<Kelm>;
