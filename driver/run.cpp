// The frame of a run: banner, command line, listing, the two passes, the image, exit status.
#include "base/text.h"
#include "driver/driver.h"
#include "listing/listing.h"
#include "macros/macros.h"
#include "output/output.h"
#include "platform/platform.h"
#include "profile/profile.h"
#include "state/state.h"
#include "symbols/symbols.h"

#include <cstdlib>
#include <cstring>
#include <new>

static const char usagetext[] = "Usage: KELM [-C] [-L] [object] source...\r\n"
                                "-C => case sensitive\r\n"
                                "-L => list\r\n";

enum { sparesize = 64 << 10 };  // bytes kept for the wind-up of a run that ran out of memory

void fatalshow(const Fatal &f) {
    if (f.to == FatalTo::Console) std::fputs(f.text.c_str(), stderr);
    if (f.to != FatalTo::Listing) return;
    lstput(f.text.c_str());
    // in the listing file alone it would leave the console with the banner and a status for
    // no visible reason: the console gets it as well
    if (as.stdlst && as.stdlst != stdout) std::fputs(f.text.c_str(), stderr);
}

void puts2(const char *str1, const char *str2) {
    lstput(str1);
    lstput(str2);
}

void usage() { error(usagetext); }

int getarg(int n, char *s, int size, int argc, char **argv) {
    if (n < 0 || n >= argc) {
        s[0] = 0;
        return -1;
    }
    int i = 0;
    for (; i < size && argv[n][i]; i++)
        s[i] = argv[n][i];
    s[i] = 0;
    return i;
}

int extend(char *fn, const char *ext1, const char *ext2) {
    for (char *p = fn; *p; p++)
        *p = char(upper((unsigned char)*p));
    if (char *dot = std::strchr(fn, '.')) {
        if (std::strcmp(dot, ext2) == 0) return 1;
        if (std::strcmp(dot, ext1) == 0) return 0;
        puts2(fn, " ! Invalid extension");
        quit(7);
    }
    if (std::strlen(fn) > 124) error2(fn, " ! Filename Too Long");
    std::strcat(fn, ext1);
    return 0;
}

// The name cut at its first '.', with ext in place of what followed.
static void newext(char *to, const char *from, const char *ext) {
    std::strcpy(to, from);
    if (char *dot = std::strchr(to, '.')) *dot = 0;
    std::strcat(to, ext);
}

void getsw(int argc, char **argv) {
    char buf[132];
    for (int n = 1; getarg(n, buf, 128, argc, argv) != -1; n++) {
        if (buf[0] == '-') {
            switch (upper((unsigned char)buf[1])) {
            case 'L': as.list = 1; break;
            case 'C': as.casesens = 1; break;
            default: usage();
            }
            continue;
        }
        if (extend(buf, ".ASM", ".OBJ") == 1 || !as.objfn[0]) newext(as.objfn, buf, ".OBJ");
    }
}

void pass1(int argc, char **argv) {
    size_t size = macbufsize();
    // calloc of a large block maps zero pages lazily: an unused buffer costs nothing
    char *buf = size > 256 ? static_cast<char *>(std::calloc(size, 1)) : nullptr;
    if (!buf) quit(6);
    as.mtbuf = buf;
    as.mtsize = size;
    as.mt = as.mtnext = buf;
    as.mtend = buf + size - 256;
    dopass(argc, argv);
}

void pass2(int argc, char **argv) {
    if (!relopen(dosout(as.objfn).c_str())) {
        std::fputs("Can't open object file", stderr);
        quit(1);
    }
    putname();
    putsz();
    as.pass = 2;
    dopass(argc, argv);
    putexs();
    putend();
    // the last write-backs and flushes are made while their failure can still fail the run
    if (stclose()) as.err = 1;
    if (relclose()) as.err = 1;
    if (lstclose()) as.err = 1;
}

void exit_clear() {
    if (as.tmpfn[0]) std::remove(dosout(as.tmpfn).c_str());
}

// The program's own name: the executable's base name, directory and extension removed.
static void banner() {
    const char *name = as.arg0;
    if (const char *slash = std::strrchr(name, '/')) name = slash + 1;
    if (const char *bs = std::strrchr(name, '\\')) name = bs + 1;
    size_t len = std::strcspn(name, ".");
    std::fprintf(stderr, "\n%.*s %s - table-driven macro assembler\n", int(len), name,
                 KELM_VERSION);
    std::fputs("Made by the kelm developers, 2026\n", stderr);
    std::fputs("Free software under the MIT licence\n", stderr);
}

static void openlisting() {
    newext(as.lstfn, as.objfn, ".LST");
    FILE *f = openout(dosout(as.lstfn).c_str());
    if (!f) cant(as.lstfn);
    as.stdlst = f;
}

static void assemble(int argc, char **argv) {
    banner();
    std::remove("kelmsym.sym");
    if (checkclock()) quit(7);
    load();
    as.stdlst = stdout;
    getsw(argc, argv);
    if (!as.objfn[0]) {
        std::fputs("\n ! No object file specified\n", stderr);
        usage();
    }
    as.exitreg = 1;
    if (as.list) openlisting();
    pass1(argc, argv);
    pass2(argc, argv);
    if (as.err) {
        std::fputs("\a ! Error(s) detected\n", stderr);
        quit(1);
    }
    genasc();
    std::fputs("\n! No error detected", stderr);
}

// The exit handler resolves the name it removes; with no memory even for that, the object
// file stays, as it does after a run that ended before the image step.
static void clearexit() {
    try {
        exit_clear();
    } catch (const std::bad_alloc &) {
    }
}

// What the run time's exit would do: the exit handler, then every stream flushed and closed.
// Nothing here may throw: it runs after the run's frame, also when memory has run out.
static void windup() {
    // a run that ended inside a listing line leaves the line as far as it was written
    lstflush();
    if (as.exitreg) clearexit();
    relclose();
    stclose();
    if (as.srcfd) std::fclose(as.srcfd);
    for (int k = 0; k < as.include && k < 10; k++)
        if (as.inc_fd[k]) std::fclose(as.inc_fd[k]);
    lstclose();
    std::fflush(stdout);
    std::fflush(stderr);
    resetstate();
}

int run(int argc, char **argv) {
    resetstate();
    as.arg0 = argc > 0 && argv[0] ? argv[0] : "kelm";
    int status = 0;
    // held back through the run and given up when memory runs out, so that the wind-up finds
    // the little it needs to resolve names and to buffer the last writes
    void *spare = std::malloc(sparesize);
    try {
        assemble(argc, argv);
    } catch (const Fatal &f) {
        status = f.status;
        fatalshow(f);
    } catch (const std::bad_alloc &) {
        // memory that runs out anywhere ends the run as a missing macro buffer does
        status = 6;
    }
    std::free(spare);
    windup();
    return status;
}
