/*
 * Gives tests a private working directory and a reset state, with helpers that move text between
 * them and the checks. SetUp must run first, because file names without a path resolve in the
 * directory it enters.
 */
#include "support.h"

#include "state/state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace kelm;

void Scratch::SetUp() {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old = cwd;
    // mkdtemp overwrites the X characters in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/kelm-unit-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ASSERT_EQ(chdir(dir.c_str()), 0);
    resetstate();
    as.stdlst = stdout;
}

void Scratch::TearDown() {
    // Leaves the directory before deleting it; when that fails, nothing is removed.
    if (chdir(old.c_str()) != 0) return;
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) return;
}

void writefile(const std::string &name, const std::string &text) {
    std::ofstream f(name, std::ios::binary);
    f << text;
}

std::string readfile(const std::string &name) {
    std::ifstream f(name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void setline(const char *text) {
    std::strncpy(as.line, text, sizeof as.line - 1);
    // strncpy adds no terminator when text fills the buffer, so longer text is cut here.
    as.line[sizeof as.line - 1] = 0;
    as.lp = as.ep = as.line;
}

std::string profiletables(const Profile &p) {
    std::string s;
    // nb_mnemo is the last index, not a count, hence the inclusive bound.
    for (int i = 0; i <= p.nb_mnemo; i++) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s%s %X %X %X", i ? "|" : "", p.mnemo[i],
                      unsigned(uint16_t(p.code[i])), unsigned(uint16_t(p.data[i])),
                      unsigned(uint16_t(p.form[i])));
        s += buf;
    }
    return s;
}
