// Every end-to-end case run through the library's request, against the case's expectations,
// byte for byte: once with all its files given in memory and no disk at all, once over a
// folder of the disk with the outputs kept in memory, which must leave that folder as it was.
#include "api.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

using namespace kelm;

namespace fs = std::filesystem;

namespace {

// Cases that need a real disk or process for what they test, with the reason.
const std::map<std::string, std::string> needsdisk = {
    {"err_fault_image_not_creatable", "an empty directory stands where the image goes"      },
    {"err_listing_not_creatable",     "an empty directory stands where the listing goes"    },
    {"err_object_not_creatable",      "an empty directory stands where the object file goes"},
    {"err_object_module_slash",       "an empty directory the object file's name leads into"},
    {"err_profile_endless",           "the profile is a device, /dev/zero"                  },
};

// Cases that write a device of the disk, which no keeping in memory makes the same run.
const std::map<std::string, std::string> device = {
    {"err_deps_not_writable", "the make rule goes to a device, /dev/full"},
};

// The case's words of args, read as the shell reads them: blanks part them, quotes and the
// backslash keep what they hold.
std::vector<std::string> words(const std::string &s) {
    std::vector<std::string> out;
    std::string w;
    bool in = false;
    for (size_t i = 0; i < s.size(); i++) {
        char c = s[i];
        if (c == '\'' || c == '"') {
            size_t end = s.find(c, i + 1);
            for (size_t k = i + 1; k < end; k++) {
                if (c == '"' && s[k] == '\\' && k + 1 < end && std::strchr("\"\\$`", s[k + 1])) k++;
                w += s[k];
            }
            i = end;
            in = true;
        } else if (c == '\\' && i + 1 < s.size()) {
            w += s[++i];
            in = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (in) out.push_back(w);
            w.clear();
            in = false;
        } else {
            w += c;
            in = true;
        }
    }
    if (in) out.push_back(w);
    return out;
}

// The version as the expectations hold it, made the one the programs print.
// The marks of an expectation: the version, and the directory the run took its names from.
std::string expand(std::string s, const std::string &dir = "") {
    for (const auto &m : {std::make_pair(std::string("@KELM_VERSION@"), std::string(KELM_VERSION)),
                          std::make_pair(std::string("@SCRATCH@"), dir)})
        for (size_t at; (at = s.find(m.first)) != std::string::npos;)
            s.replace(at, m.first.size(), m.second);
    return s;
}

// The files and the empty folders under top, by relative path; what is no regular file or
// folder makes *odd true.
Tree tree(const fs::path &top, bool *odd) {
    Tree t;
    for (auto &e : fs::recursive_directory_iterator(top)) {
        const std::string rel = fs::relative(e.path(), top).generic_string();
        if (e.is_symlink() || (!e.is_regular_file() && !e.is_directory()))
            *odd = true;
        else if (e.is_regular_file())
            t[rel] = slurp(e.path().string());
        else if (fs::is_empty(e.path()))
            *odd = true;
    }
    return t;
}

// The PATH the setups run with, taken before the runs' environment empties it.
const std::string setuppath = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";

struct Golden {
    std::string name;
    fs::path dir;
};

std::vector<Golden> cases() {
    std::vector<Golden> out;
    for (auto &e : fs::directory_iterator(KELM_GOLDEN))
        if (e.is_directory() && fs::exists(e.path() / "args"))
            out.push_back({e.path().filename().string(), e.path()});
    std::sort(out.begin(), out.end(), [](auto &a, auto &b) { return a.name < b.name; });
    return out;
}

// The environment a case runs in: the fixed clock, an empty PATH, then its env file.
void caseenv(const fs::path &dir) {
    setenv("SOURCE_DATE_EPOCH", "0", 1);
    setenv("PATH", "", 1);
    for (const std::string &line : lines(slurp((dir / "env").string()))) {
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        if (v.empty() && k.back() == '!')
            unsetenv(k.substr(0, k.size() - 1).c_str());
        else
            setenv(k.c_str(), v.c_str(), 1);
    }
}

// The case's inputs copied into scratch as the golden runner copies them, then its setup run.
void prepare(const Golden &g, const fs::path &scratch, const std::string &path) {
    static const char *const control[] = {"args",     "env",    "setup",    "fsize",
                                          "terminal", "expect", "noprofile"};
    bool own = false;
    for (auto &e : fs::directory_iterator(g.dir)) {
        const std::string n = e.path().filename().string();
        if (std::find(std::begin(control), std::end(control), n) != std::end(control)) continue;
        std::string up = n;
        for (char &c : up)
            c = char(std::toupper((unsigned char)c));
        own |= up == "INTER.PRO";
        fs::copy(e.path(), scratch / n, fs::copy_options::recursive);
    }
    if (!own && !fs::exists(g.dir / "noprofile"))
        fs::copy(fs::path(KELM_GOLDEN) / "INTER.PRO", scratch / "INTER.PRO");
    if (fs::exists(g.dir / "setup")) {
        const std::string cmd = "cd '" + scratch.string() + "' && PATH='" + path +
                                "' KELM_SOURCE='" KELM_SOURCE "' /bin/bash '" +
                                (g.dir / "setup").string() + "' >/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << g.name;
    }
}

// The faults of a run against the case's expect/ folder; inputs are the files the run
// found, so that one it wrote again unchanged is no output, as on the disk.
std::vector<std::string> faults(const Golden &g, const kelm::Result &r, const Tree &inputs,
                                const std::string &dir) {
    std::vector<std::string> out;
    const fs::path expect = g.dir / "expect";
    bool odd = false;
    Tree want = tree(expect, &odd);
    std::string status = want.count("status") ? want["status"] : "0\n";
    if (std::to_string(r.status) + "\n" != status)
        out.push_back("status " + std::to_string(r.status));
    if (expand(want["stdout"]) != r.out) out.push_back("stdout differs:\n" + r.out);
    if (expand(want["stderr"]) != r.err) out.push_back("stderr differs:\n" + r.err);
    for (const char *n : {"status", "stdout", "stderr"})
        want.erase(n);
    Tree got;
    for (const kelm::Output &f : r.files) {
        auto in = inputs.find(f.name);
        if (in == inputs.end() || in->second != f.bytes) got[f.name] = f.bytes;
    }
    for (auto &w : want)
        if (!got.count(w.first))
            out.push_back("file " + w.first + " was not written");
        else if (got[w.first] != expand(w.second, dir))
            out.push_back("file " + w.first + " differs");
    for (auto &k : got)
        if (!want.count(k.first)) out.push_back("file " + k.first + " was not expected");
    return out;
}

}  // namespace

// Each case twice: from memory alone, and over its folder on the disk with the outputs kept.
TEST(api_golden, every_case_through_the_request) {
    const std::string &path = setuppath;
    int ran = 0, inmemory = 0;
    for (const Golden &g : cases()) {
        // a case with fsize tests a limit of the process on the size of the files it writes,
        // one with terminal writes to a terminal: neither is a matter of where files are
        if (fs::exists(g.dir / "fsize") || fs::exists(g.dir / "terminal") || device.count(g.name))
            continue;
        Temp scratch;
        prepare(g, scratch.dir, path);
        bool odd = false;
        const Tree before = tree(scratch.dir, &odd);
        const std::vector<std::string> args = words(slurp((g.dir / "args").string()));
        // from memory, the disk out of sight
        if (!odd && !needsdisk.count(g.name)) {
            kelm::Request q;
            q.args = args;
            q.files.disk = false;
            q.files.keep = true;
            q.files.memory.assign(before.begin(), before.end());
            caseenv(g.dir);
            const kelm::Result r = kelm::assemble(q);
            for (const std::string &f : faults(g, r, before, fs::current_path().string()))
                ADD_FAILURE() << g.name << " (memory): " << f;
            inmemory++;
        }
        // over the folder, the outputs kept in memory
        kelm::Request q;
        q.args = args;
        q.files.folder = scratch.dir;
        q.files.keep = true;
        caseenv(g.dir);
        const kelm::Result r = kelm::assemble(q);
        for (const std::string &f : faults(g, r, before, scratch.dir))
            ADD_FAILURE() << g.name << " (folder): " << f;
        bool odd2 = false;
        EXPECT_TRUE(tree(scratch.dir, &odd2) == before) << g.name << ": the folder changed";
        ran++;
    }
    caseenv(KELM_GOLDEN);
    EXPECT_GT(ran, 150);
    EXPECT_GT(inmemory, 150);
}
