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

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace kelm {

// Writes the make rule of a clean run to the -M file.
static void putdeps();

enum { sparesize = 64 << 10 };  // bytes kept for the wind-up of a run that ran out of memory

void fatalshow(const Fatal &f) {
    if (f.to == FatalTo::None) return;
    conflush();
    if (f.to == FatalTo::Usage) {
        lstput(f.text.c_str());
        return;
    }
    const bool listed = as.stdlst && as.stdlst != as.con.out;
    if (as.opt.editor || as.opt.records) edfatal(fatalbrief(f).c_str(), f.status);
    // an editor gets the message once, in its own form; the listing keeps it as it is
    if (as.opt.editor) {
        if (f.to == FatalTo::Listing && listed) lstput(f.text.c_str());
        return;
    }
    if (f.to == FatalTo::Console) {
        std::fputs(f.text.c_str(), as.con.err);
        return;
    }
    lstput(f.text.c_str());
    // in the listing file alone it would leave the console with the banner and a status for
    // no visible reason: the console gets it as well
    if (listed) std::fputs(f.text.c_str(), as.con.err);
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
    stcheck();
    dopass(argc, argv);
}

void pass2(int argc, char **argv) {
    if (!relopen(dosout(as.objfn).c_str())) fatalf(1, "Can't open object file");
    putname();
    putsz();
    as.dtl.size = uint32_t(as.loc);
    as.pass = 2;
    dopass(argc, argv);
    if (as.opt.warn & WarnUnused) stunused();
    putexs();
    putend();
    if (as.opt.detail) {
        detailsyms();
        as.dtl.done = 1;
    }
    // the last write-backs and flushes are made while their failure can still fail the run
    if (stclose()) as.err = 1;
    if (relclose()) as.err = 1;
    if (lstclose()) as.err = 1;
}

void exit_clear() {
    if (as.tmpfn[0]) fsremove(dosout(as.tmpfn).c_str());
}

// The program's own name: the executable's base name, directory and extension removed.
static void banner() {
    const char *name = as.arg0;
    if (const char *slash = std::strrchr(name, '/')) name = slash + 1;
    if (const char *bs = std::strrchr(name, '\\')) name = bs + 1;
    size_t len = std::strcspn(name, ".");
    std::fprintf(as.con.err, "\n%.*s %s - table-driven macro assembler\n", int(len), name,
                 KELM_VERSION);
    std::fputs("Made by the kelm developers, 2026\n", as.con.err);
    std::fputs("Free software under the MIT licence\n", as.con.err);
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
    as.stdlst.own(f);
}

static void assemble(int argc, char **argv) {
    if (!as.opt.quiet) banner();
    stfresh();
    if (checkclock(as.con.err)) quit(7);
    std::string profile;
    int loaded = load(aspro, as.opt.profile, &profile);
    if (!loaded) fatalf(7, "\n ! Can't open the profile %s\n", as.opt.profile);
    if (loaded < 0) fatalf(7, "\n ! The profile %s is larger than 1 MiB\n", profile.c_str());
    if (aspro.found) depend(profile);
    if (aspro.found && (as.opt.warn & WarnProfile)) prowarn(profile);
    as.stdlst = as.con.out;
    getsw(argc, argv);
    if (!as.objfn[0]) {
        std::fputs("\n ! No object file specified\n", as.con.err);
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
        std::fputs(as.opt.quiet ? "Error(s) detected\n" : "\a ! Error(s) detected\n", as.con.err);
        quit(1);
    }
    // the rule comes first: a run that cannot write it makes no image that make would take
    // for up to date
    if (as.opt.depfile) putdeps();
    if (as.opt.mapfile) putmap();
    genasc();
    if (!as.opt.quiet) std::fputs("\n! No error detected", as.con.err);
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
    lstclose();
    std::fflush(as.con.out);
    std::fflush(as.con.err);
    resetstate();
}

int run(int argc, char **argv) { return runwith(argc, argv, stdout, stderr); }

// An assembly is under way in this process. Outside the state record, which the run under
// way owns: a second call must not touch it.
static std::atomic<bool> running{false};

// The run itself, with the state to itself.
static int runalone(int argc, char **argv, FILE *out, FILE *err, std::vector<Diagrec> *records,
                    Rundetail *detail);

int runwith(int argc, char **argv, FILE *out, FILE *err, Fsys *files, std::vector<Diagrec> *records,
            Rundetail *detail) {
    if (running.exchange(true)) {
        std::fputs("kelm: an assembly is already running in this process; one runs at a time\n",
                   err);
        return RunBusy;
    }
    // the set is the run's from here to its wind-up's end, after which nothing opens a file
    fsys = files;
    struct Done {
        ~Done() {
            fsys = nullptr;
            running = false;
        }
    } done;
    return runalone(argc, argv, out, err, records, detail);
}

static int runalone(int argc, char **argv, FILE *out, FILE *err, std::vector<Diagrec> *records,
                    Rundetail *detail) {
    resetstate();
    as.con.out = out;
    as.con.err = err;
    as.opt.records = records;
    if (detail) as.opt.detail = 1;
    as.arg0 = argc > 0 && argv[0] ? argv[0] : "kelm";
    int status = 0;
    // help and version write their text alone: no banner, no symbol file removed, no profile
    if (prescan(argc, argv)) {
        std::fflush(as.con.out);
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
    // what the caller asked to be gathered leaves the state before the reset of the wind-up
    if (detail) {
        detail->done = as.dtl.done;
        detail->ranges = std::move(as.dtl.ranges);
        detail->symbols = std::move(as.dtl.symbols);
        detail->files = std::move(as.opt.deps);
    }
    windup();
    return status;
}

// Why make cannot read the name s in a rule whatever is escaped, or null when it can: a line
// feed ends the rule, a tab starts a recipe, '=' makes a variable, ';' a recipe, a trailing
// backslash joins the next line, a '~' in front names a home directory, and a name ending in
// ')' behind a '(' names an archive member.
static const char *unmakeable(const std::string &s) {
    if (s.find('\n') != std::string::npos) return "it holds a line feed";
    if (s.find('\t') != std::string::npos) return "it holds a tab";
    if (s.find('=') != std::string::npos) return "it holds a '='";
    if (s.find(';') != std::string::npos) return "it holds a ';'";
    if (!s.empty() && s.back() == '\\') return "it ends in a backslash";
    if (!s.empty() && s[0] == '~') return "it begins with '~'";
    const size_t open = s.find('(');
    if (open != std::string::npos && open > 0 && s.back() == ')' && s.size() - open > 2)
        return "it reads as an archive member, LIB(MEMBER)";
    return nullptr;
}

// The name in a message: a line feed or a tab shown as \n or \t, so that the line stays one.
static std::string shown(const std::string &s) {
    std::string o;
    for (char c : s)
        o += c == '\n' ? "\\n" : c == '\t' ? "\\t" : std::string(1, c);
    return o;
}

// A name as make reads it in a rule: blanks, '#' and ':' would end it, the wildcards would
// match other files, '$' names a variable; a '|' among the prerequisites starts the
// order-only ones, and a '%' in a target makes a pattern rule, while the backslash would stay
// in the name where neither is special. A backslash before an escaped character is itself
// escaped. A drive's colon is written as it stands, as make reads it there.
static std::string makename(const std::string &s, bool target) {
    const size_t drive = drivename(s.c_str()) ? 2 : 0;
    std::string o = s.substr(0, drive);
    for (char c : s.substr(drive)) {
        if ((c && std::strchr(" #:*?[]", c)) || c == (target ? '%' : '|')) {
            for (size_t k = o.size(); k > 0 && o[k - 1] == '\\'; k--)
                o += '\\';
            o += '\\';
        }
        if (c == '$') o += '$';
        o += c;
    }
    return o;
}

// A name make cannot read ends the run before any rule or image is written.
static void makeable(const std::string &s) {
    if (const char *why = unmakeable(s))
        fatalf(1, "\n ! Can't write the dependency file %s: make cannot read the name \"%s\": %s\n",
               as.opt.depfile, shown(s).c_str(), why);
}

// The rule may not go to the object file, which it would replace before the image is made of
// it, nor to the image, which would be written over it.
static void clashes(const std::string &image) {
    const char *what = samepath(as.opt.depfile, dosout(as.objfn).c_str()) ? "the object file"
                       : image == as.opt.depfile || samepath(as.opt.depfile, image.c_str())
                           ? "the image"
                           : nullptr;
    if (what)
        fatalf(1, "\n ! Can't write the dependency file %s: it is %s\n", as.opt.depfile, what);
}

static void putdeps() {
    std::string image = imagepath();
    while (image.size() > 2 && image.compare(0, 2, "./") == 0)
        image.erase(0, 2);
    clashes(image);
    makeable(image);
    for (const std::string &d : as.opt.deps)
        makeable(d);
    std::string rule = makename(image, true) + ":";
    for (const std::string &d : as.opt.deps)
        rule += " " + makename(d, false);
    rule += "\n";
    // an empty rule for each file read, so that make does not stop at one that is gone
    for (const std::string &d : as.opt.deps)
        rule += "\n" + makename(d, true) + ":\n";
    FILE *f = fsopen(as.opt.depfile, "w");
    // a full disk is met where the bytes leave the stream's buffer, which the close of not
    // every C library reports again
    bool ok = f && std::fputs(rule.c_str(), f) >= 0 && std::fflush(f) == 0 && !std::ferror(f);
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) fatalf(1, "\n ! Can't write the dependency file %s\n", as.opt.depfile);
}

}  // namespace kelm
