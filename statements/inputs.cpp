// Opening the files a pass reads (sources, INCLUDE and BINCLUDE files), and the INCLUDE
// directive, which puts a file on the include stack for the pass loop to read.
#include "base/fatal.h"
#include "listing/listing.h"
#include "output/output.h"
#include "platform/platform.h"
#include "state/state.h"
#include "statements/statements.h"
#include "symbols/symbols.h"

#include <cstdio>
#include <cstring>

namespace kelm {

// The bytes f holds now, in a scratch stream of their own; f is closed. Null when no scratch
// stream can be had.
static FILE *snapshot(FILE *f) {
    FILE *copy = fsscratch();
    char buf[8192];
    size_t n;
    while (copy && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (std::fwrite(buf, 1, n, copy) != n) {
            std::fclose(copy);
            copy = nullptr;
        }
    }
    std::fclose(f);
    if (copy) std::rewind(copy);
    return copy;
}

// A file this run is writing (the object file, the listing, a redirected console) grows as
// it is read: each byte taken from the object file is written to it again, each listed line
// lengthens the listing, so reading to its end would never end. Such a file is read as it
// stands when it is opened, with everything written before on disk.
static FILE *settle(FILE *f) {
    if (!regularstream(f)) return f;
    bool obj = samefile(f, as.rel_handle);
    bool lst = as.stdlst && as.stdlst != as.con.out && samestream(f, as.stdlst);
    bool con = samestream(f, as.con.out) || samestream(f, as.con.err);
    if (!obj && !lst && !con) return f;
    if (obj) relsync();
    if (lst) lstsync();
    std::fflush(as.con.out);
    return snapshot(f);
}

// Notes a file read, for the make rule of -M; each file once, in the order first read.
void depend(const std::string &path) {
    for (const std::string &d : as.opt.deps)
        if (d == path) return;
    as.opt.deps.push_back(path);
}

FILE *openin(const char *name, const char *mode, std::string *path) {
    // what this run wrote to the symbol file must be there for a reader of it
    stsync();
    std::string at;
    Stream f(dosopen(name, mode, &at));
    if (!f) return nullptr;
    depend(at);
    if (path) *path = at;
    return settle(f.release());
}

// A name that starts at the root is sought nowhere else.
static int absolute(const char *name) { return name[0] == '/' || name[0] == '\\'; }

FILE *openinc(const char *name, const char *mode, std::string *path) {
    FILE *f = openin(name, mode, path);
    if (f || absolute(name)) return f;
    for (const char *dir : as.opt.incdirs) {
        if (!*dir) continue;
        std::string full = std::string(dir) + "/" + name;
        if ((f = openin(full.c_str(), mode, path))) return f;
    }
    return nullptr;
}

void incname() {
    size_t i = 0;
    for (const char *p = as.lp; i < sizeof as.inc_fn - 1; p++) {
        unsigned char c = (unsigned char)*p;
        if (c < 33 || c > 126 || c == ';') break;
        as.inc_fn[i++] = char(c);
    }
    as.inc_fn[i] = 0;
}

void doinc() {
    incname();
    if (as.include == 10)
        fatalf(7, "\n%s(%d):! To much include file\n%s(%d):! %s can't be open\n", as.srcfn,
               int(as.lin), as.srcfn, int(as.lin), as.inc_fn);
    as.inc_lin[as.include] = as.lin;
    as.inc_fd[as.include] = as.srcfd.release();
    std::strcpy(as.inc_name[as.include], as.inc_fn);
    as.include++;
    as.srcfd = openinc(as.inc_fn, "r", &as.src.path[as.include]);
    if (!as.srcfd)
        fatalf(7, "\n%s(%d): ! Can't open include file %s\n", as.srcfn, int(as.lin), as.inc_fn);
    as.src.phys[as.include] = 1;
    as.src.col0[as.include] = 0;
    as.lin = 0;
}

}  // namespace kelm
