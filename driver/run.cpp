// The frame of a run: banner, command line, listing, the two passes, the image, exit status.
#include "base/text.h"
#include "driver/driver.h"
#include "listing/listing.h"
#include "macros/macros.h"
#include "output/output.h"
#include "platform/platform.h"
#include "profile/profile.h"
#include "state/state.h"
#include "statements/statements.h"
#include "symbols/symbols.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

enum { sparesize = 64 << 10 };  // bytes kept for the wind-up of a run that ran out of memory

void fatalshow(const Fatal &f) {
    if (f.to == FatalTo::None) return;
    conflush();
    if (f.to == FatalTo::Usage) {
        lstput(f.text.c_str());
        return;
    }
    const bool listed = as.stdlst && as.stdlst != stdout;
    // an editor gets the message once, in its own form; the listing keeps it as it is
    if (as.opt.editor) {
        if (f.to == FatalTo::Listing && listed) lstput(f.text.c_str());
        edfatal(fatalbrief(f).c_str());
        return;
    }
    if (f.to == FatalTo::Console) {
        std::fputs(f.text.c_str(), stderr);
        return;
    }
    lstput(f.text.c_str());
    // in the listing file alone it would leave the console with the banner and a status for
    // no visible reason: the console gets it as well
    if (listed) std::fputs(f.text.c_str(), stderr);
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
    if (!relopen(dosout(as.objfn).c_str())) fatalf(1, "Can't open object file");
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

// The name cut at its first '.', with ext in place of what followed.
void newext(char *to, const char *from, const char *ext) {
    std::strcpy(to, from);
    if (char *dot = std::strchr(to, '.')) *dot = 0;
    std::strcat(to, ext);
}

static void openlisting() {
    newext(as.lstfn, as.objfn, ".LST");
    FILE *f = openout(dosout(as.lstfn).c_str());
    if (!f) cant(as.lstfn);
    as.stdlst = f;
}

static void assemble(int argc, char **argv) {
    if (!as.opt.quiet) banner();
    std::remove("kelmsym.sym");
    if (checkclock()) quit(7);
    std::string profile;
    if (!load(as.opt.profile, &profile))
        fatalf(7, "\n ! Can't open the profile %s\n", as.opt.profile);
    if (as.pro.found) depend(profile);
    as.stdlst = stdout;
    getsw(argc, argv);
    if (!as.objfn[0]) {
        std::fputs("\n ! No object file specified\n", stderr);
        usage();
    }
    as.exitreg = 1;
    as.counter = !as.opt.quiet;
    if (as.list) openlisting();
    conopen();
    pass1(argc, argv);
    pass2(argc, argv);
    conflush();
    if (as.err) {
        std::fputs(as.opt.quiet ? "Error(s) detected\n" : "\a ! Error(s) detected\n", stderr);
        quit(1);
    }
    genasc();
    if (as.opt.depfile) putdeps();
    if (!as.opt.quiet) std::fputs("\n! No error detected", stderr);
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
    // help and version write their text alone: no banner, no symbol file removed, no profile
    if (prescan(argc, argv)) {
        std::fflush(stdout);
        resetstate();
        return 0;
    }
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

// A name as make reads it in a rule: blanks, '#' and '$' would end or change it. A drive's
// colon is written as it stands, as make reads it there.
static std::string makename(const std::string &s) {
    const size_t drive = drivename(s.c_str()) ? 2 : 0;
    std::string o = s.substr(0, drive);
    for (char c : s.substr(drive)) {
        if (c == ' ' || c == '\t' || c == '#') o += '\\';
        if (c == '$') o += '$';
        o += c;
    }
    return o;
}

void putdeps() {
    std::string image = dosout(as.objfn);
    while (image.size() > 2 && image.compare(0, 2, "./") == 0)
        image.erase(0, 2);
    std::string rule = makename(image) + ":";
    for (const std::string &d : as.opt.deps)
        rule += " " + makename(d);
    rule += "\n";
    // an empty rule for each file read, so that make does not stop at one that is gone
    for (const std::string &d : as.opt.deps)
        rule += "\n" + makename(d) + ":\n";
    FILE *f = std::fopen(as.opt.depfile, "w");
    bool ok = f && std::fputs(rule.c_str(), f) >= 0;
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) fatalf(1, "\n ! Can't write the dependency file %s\n", as.opt.depfile);
}
