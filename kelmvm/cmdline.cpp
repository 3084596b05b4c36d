// kelmvm's command line: the options, the image file, the standard streams around a run.
#include "base/fatal.h"
#include "base/formats.h"
#include "base/text.h"
#include "kelmvm/dap.h"
#include "kelmvm/debug.h"
#include "kelmvm/machine.h"
#include "kelmvm/srcmap.h"
#include "platform/platform.h"
#include "reader/reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <new>
#include <string>
#include <vector>

namespace kelm {

// The settings of one run, read from its command line.
struct Vmopts {
    const char *file = nullptr;       // the image or object file
    uint64_t limit = DefaultLimit;    // the step limit; 0 for none
    int trace = 0;                    // trace each step
    const char *tracefile = nullptr;  // where the trace goes; null for standard error
    int debug = 0;                    // -g: the terminal debugger
    const char *input = nullptr;      // -i: the console's input; null for standard input
    const char *script = nullptr;     // -x: the debugger's commands; null for standard input
    int dap = 0;                      // --dap: the Debug Adapter Protocol on the standard streams
    const char *map = nullptr;        // -m: the source map of -g; null to debug by address
};

static const char helptext[] =
    "Usage: kelmvm [OPTION]... IMAGE\n"
    "Run a program that kelm assembled for the example machine (examples/INTER.PRO).\n"
    "\n"
    "IMAGE is read as an object file when its name ends in .OBJ (in any letter case):\n"
    "its code is loaded at address 0 and run from its start address. Any other file is\n"
    "an image (.BIN), loaded at address 0 and run from address 0. Port 1 is the\n"
    "console: OUT 1 writes to standard output, IN 1 reads standard input (0FFFFH once\n"
    "it is over); the output is flushed before each read. A read or a write of the\n"
    "console or the trace that fails stops the machine at once.\n"
    "\n"
    "Options:\n"
    "  -n, --steps=N         stop a run that has not halted after N instructions\n"
    "                        (default 10000000; 0 for no limit)\n"
    "  -t, --trace           trace each instruction on standard error: its address,\n"
    "                        bytes and text as kelmdump -d writes it, and the\n"
    "                        registers and flags it changed\n"
    "  -T, --trace-file=FILE trace into FILE instead (implies -t)\n"
    "  -i, --input=FILE      IN 1 reads FILE instead of standard input\n"
    "  -g, --debug           debug the program: stop before its first instruction and\n"
    "                        read commands (breakpoints, steps either way, registers,\n"
    "                        memory); 'help' lists them. IN 1 reads the -i file, else\n"
    "                        standard input when the commands come from -x, else end\n"
    "                        of input; -n bounds the steps of one command\n"
    "  -x, --commands=FILE   with -g: read the commands from FILE\n"
    "  -m, --map=FILE        with -g: the source map that kelm -G wrote for IMAGE:\n"
    "                        breakpoints and steps by source line, symbols in\n"
    "                        expressions, the source shown at each stop\n"
    "      --dap             serve the Debug Adapter Protocol on standard input and\n"
    "                        output, for an editor's debugger; the image and the\n"
    "                        rest come with its launch request, so no IMAGE is given\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n"
    "Options and operands may come in any order; -- ends the options.\n"
    "\n"
    "Exit status:\n"
    "  0  the program ran to a HALT\n"
    "  N  the program ended with SYS 0: the low byte of A\n"
    "  1  the file cannot be read, is no object file as kelm writes it, or does not\n"
    "     fit in memory; or the input could not be read or an output written\n"
    "  2  a usage error\n"
    "  3  the machine stopped on a fault: a byte that is no instruction, an access\n"
    "     outside memory, a full or empty stack, no such register, port or system\n"
    "     call, a division by zero\n"
    "  4  the step limit was reached\n"
    "  6  memory ran out\n"
    "Messages go to standard error, each on a line that begins with \"kelmvm: \".\n"
    "A program's SYS 0 may end with any status: the message tells the machine's own\n"
    "ends apart.\n";

[[noreturn]] static void usageerr(const std::string &msg) {
    std::fprintf(stderr, "kelmvm: %s\nTry 'kelmvm --help' for more information.\n", msg.c_str());
    quit(VmUsage);
}

[[noreturn]] static void failed(const std::string &msg) {
    std::fprintf(stderr, "kelmvm: %s\n", msg.c_str());
    quit(VmFile);
}

static const int DapOpt = 256;  // --dap has no letter

// The options; each long one returns its short letter, so one switch acts on both.
static const option longopts[] = {
    {"steps",      required_argument, nullptr, 'n'   },
    {"trace",      no_argument,       nullptr, 't'   },
    {"trace-file", required_argument, nullptr, 'T'   },
    {"input",      required_argument, nullptr, 'i'   },
    {"debug",      no_argument,       nullptr, 'g'   },
    {"commands",   required_argument, nullptr, 'x'   },
    {"map",        required_argument, nullptr, 'm'   },
    {"dap",        no_argument,       nullptr, DapOpt},
    {"help",       no_argument,       nullptr, 'h'   },
    {"version",    no_argument,       nullptr, 'V'   },
    {nullptr,      0,                 nullptr, 0     },
};

// A step count: decimal digits, at most 20 of them and below 2^64.
static int getcount(const char *s, uint64_t *out) {
    uint64_t v = 0;
    if (!*s) return 0;
    for (; *s; s++) {
        if (*s < '0' || *s > '9') return 0;
        uint64_t d = uint64_t(*s - '0');
        if (v > (UINT64_MAX - d) / 10) return 0;
        v = v * 10 + d;
    }
    *out = v;
    return 1;
}

static void setopt(Vmopts *o, char letter, const char *v) {
    switch (letter) {
    case 'n':
        if (!getcount(v, &o->limit)) usageerr(std::string("invalid step count '") + v + "'");
        break;
    case 't': o->trace = 1; break;
    case 'T':
        if (!*v) usageerr("the trace file name is empty");
        o->trace = 1, o->tracefile = v;
        break;
    case 'i':
        if (!*v) usageerr("the input file name is empty");
        o->input = v;
        break;
    case 'g': o->debug = 1; break;
    case 'x':
        if (!*v) usageerr("the command file name is empty");
        o->script = v;
        break;
    case 'm':
        if (!*v) usageerr("the source map's name is empty");
        o->map = v;
        break;
    case 'h': std::fputs(helptext, stdout); quit(VmOk);
    default: std::printf("kelmvm (kelm) %s\n", KELM_VERSION); quit(VmOk);
    }
}

// Reports what getopt_long refused in word (c is '?' or ':'), as the inspector does.
[[noreturn]] static void badopt(int c, const char *word) {
    usageerr(optrefusal(longopts, c, word, optopt));
}

// Reads the command line into o. getopt_long keeps its place in libc's globals and a run
// may follow another in one process: optind = 0 starts every C library afresh.
static void vmopts(int argc, char **argv, Vmopts *o) {
    std::string opts = optletters(longopts);
    std::vector<const char *> files;
    optind = 0;
    opterr = 0;
    for (;;) {
        int at = optind ? optind : 1;  // the word this call reads
        int c = getopt_long(argc, argv, opts.c_str(), longopts, nullptr);
        if (c == 1) {
            files.push_back(optarg);
        } else if (c == '?' || c == ':') {
            badopt(c, argv[at]);
        } else if (c == DapOpt) {
            o->dap = 1;
        } else if (c != -1) {
            setopt(o, char(c), optarg);
        } else if (optind >= argc) {
            break;
        } else if (optind > at) {
            files.insert(files.end(), argv + optind, argv + argc);  // past "--"
            break;
        } else {
            files.push_back(argv[optind++]);  // a word getopt stops at, as musl at "-"
        }
    }
    if (o->script && !o->debug) usageerr("-x reads the debugger's commands: it needs -g");
    if (o->map && !o->debug) usageerr("-m gives the debugger its source lines: it needs -g");
    if (o->debug && o->trace) usageerr("-t and -T trace a run: they do not go with -g");
    if (o->dap && (o->debug || o->trace || o->input || o->script || o->map))
        usageerr("--dap takes its settings from the launch request: no other option goes with it");
    if (o->dap && !files.empty())
        usageerr(std::string("--dap takes the image from the launch request: '") + files[0] + "'");
    if (o->dap) return;
    if (files.empty()) usageerr("no image file");
    if (files.size() > 1) usageerr(std::string("more than one file: '") + files[1] + "'");
    if (!*files[0]) usageerr("the image file name is empty");
    o->file = files[0];
}

// The program's bytes and where it starts, or the run ends with the reason.
static void readimage(const char *fn, Input *in, uint16_t *start) {
    std::string why;
    if (!vmload(fn, in, start, &why)) failed(why);
}

// The run's streams: the console on standard input and output, the trace where asked. A
// write that fails ends the run as soon as the library tells of it, and the output is
// written out before each read, so that a prompt reaches whoever waits for it to answer.
struct Stdio : Vmio {
    FILE *in = stdin;  // null: the debugger's commands are on standard input, IN reads none
    std::string inname = "standard input";
    int told = 0;  // the end of input for want of one has been said
    FILE *tr = stderr;
    std::string trname = "standard error";
    int outfailed() {
        err = "standard output: write error";
        return 0;
    }
    int get() override {
        if (std::fflush(stdout) != 0) {
            outfailed();
            return -2;
        }
        if (!in) {
            if (!told++)
                std::fputs("(IN reads end of input: the commands are on standard input; give the "
                           "program's input with -i FILE)\n",
                           stdout);
            return -1;
        }
        return vmgetbyte(in, inname, &err);
    }
    int put(uint8_t c) override { return std::fputc(c, stdout) == EOF ? outfailed() : 1; }
    int trace(const std::string &line) override {
        // so that on a terminal the trace and the output keep their order
        if (std::fflush(stdout) != 0) return outfailed();
        if (std::fputs(line.c_str(), tr) != EOF && !std::ferror(tr)) return 1;
        err = trname + ": write error";
        return 0;
    }
};

// Flushes and closes the outputs; a write that failed turns the run into a failure. One that
// stopped the machine has had its message.
static int finish(Stdio *io, const Cpu &m, int status) {
    int told = m.stop == Stop::Io;
    int bad = std::fflush(stdout) != 0 || std::ferror(stdout);
    if (bad && !told) std::fprintf(stderr, "kelmvm: standard output: write error\n");
    if (io->tr != stderr) {
        int trbad = std::ferror(io->tr) | std::fclose(io->tr);
        if (trbad && !told) std::fprintf(stderr, "kelmvm: %s: write error\n", io->trname.c_str());
        bad |= trbad;
    }
    return bad || told ? VmFile : status;
}

// A file the run reads, opened or a failure.
static FILE *openin(const char *name) {
    errno = 0;
    FILE *f = dosopen(name, "rb");
    if (!f)
        failed(std::string(name) +
               ": cannot open the file: " + std::strerror(errno ? errno : ENOENT));
    return f;
}

// A restart reads the -i file from its beginning again.
static void rewindin(Vmio *io) {
    Stdio *s = static_cast<Stdio *>(io);
    if (s->in && s->in != stdin) std::rewind(s->in);
    s->told = 0;
}

static int runfile(const Vmopts &o) {
    Input in;
    uint16_t start = 0;
    readimage(o.file, &in, &start);
    Stdio io;
    if (o.input) io.in = openin(o.input), io.inname = o.input;
    if (o.tracefile) {
        std::string path = dosout(o.tracefile);
        errno = 0;
        io.tr = std::fopen(path.c_str(), "w");
        if (!io.tr)
            failed(std::string(o.tracefile) +
                   ": cannot create the file: " + std::strerror(errno ? errno : ENOENT));
        io.trname = o.tracefile;
    }
    if (o.debug) {
        Dbgopts d;
        d.limit = o.limit;
        Srcmap src;
        std::string why;
        if (o.map && !readmap(o.map, &src, &why)) failed(why);
        if (o.map) d.src = &src;
        if (o.script) d.cmds = openin(o.script);
        if (!o.input && !o.script) io.in = nullptr;
        d.prompt = !o.script && interactive(stdin);
        int status = vmdebug(codeof(in), in.codelen, start, d, &io, rewindin);
        Cpu none;
        none.stop = status == VmFile ? Stop::Io : Stop::Halt;
        if (d.cmds != stdin) std::fclose(d.cmds);
        return finish(&io, none, status);
    }
    Cpu m;
    int status = vmrun(&m, codeof(in), in.codelen, start, o.limit, o.trace, &io);
    if (!m.msg.empty()) std::fprintf(stderr, "kelmvm: %s\n", m.msg.c_str());
    return finish(&io, m, status);
}

// Standard output is written out last: the help text and the version are all a run may
// write there, and a failure to is one as well.
static int closeout(int status) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    std::fputs("kelmvm: standard output: write error\n", stderr);
    return VmFile;
}

int vmmain(int argc, char **argv) {
    Vmopts o;
    try {
        vmopts(argc, argv, &o);
        if (o.dap) return closeout(vmdap(stdin, stdout));
        return runfile(o);
    } catch (const Fatal &f) {
        return closeout(f.status);
    } catch (const std::bad_alloc &) {
        std::fputs("kelmvm: out of memory\n", stderr);
        return VmMemory;
    }
}

}  // namespace kelm
