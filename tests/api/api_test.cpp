// The library's request and result over files in memory, a folder of the caller's and
// outputs kept in memory.
#include "api.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace kelm;

namespace fs = std::filesystem;

namespace {

const char profile[] = "LDI 12 03 02 \nHALT 00 01 00 \n";

void put(const std::string &path, const std::string &bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Every file under top, by relative path, with its bytes.
Tree listing(const std::string &top) {
    Tree t;
    for (auto &e : fs::recursive_directory_iterator(top))
        if (e.is_regular_file()) t[fs::relative(e.path(), top).generic_string()] = slurp(e.path());
    return t;
}

Tree outputs(const kelm::Result &r) {
    Tree t;
    for (const kelm::Output &f : r.files)
        t[f.name] = f.bytes;
    return t;
}

kelm::Request inmemory(std::vector<std::string> args, Tree files) {
    kelm::Request q;
    q.args = std::move(args);
    q.files.disk = false;
    q.files.keep = true;
    q.files.memory.assign(files.begin(), files.end());
    return q;
}

// The runs of these tests get the fixed clock, and no profile along PATH.
struct Env : ::testing::Environment {
    void SetUp() override {
        setenv("SOURCE_DATE_EPOCH", "0", 1);
        setenv("PATH", "", 1);
    }
};
const auto *env = ::testing::AddGlobalTestEnvironment(new Env);

}  // namespace

TEST(api, memory_sources_include_and_bincl_and_kept_outputs) {
    kelm::Request q = inmemory(
        {
            "-Q", "-L", "prog"
    },
        {{"PROG.ASM", " INCLUDE inc\\x.asm\n BINCLUDE d.bin\nL: HALT\n END\n"},
         {"INC/X.ASM", " DB 1,2\n END\n"},
         {"d.bin", "abc"},
         {"INTER.PRO", profile}});
    kelm::Result r = kelm::assemble(q);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    for (const kelm::Output &f : r.files)
        names.push_back(f.name);
    // in the order first written; the object file is gone, as on the disk
    EXPECT_EQ(names, (std::vector<std::string>{"PROG.LST", "kelmsym.sym", "PROG.BIN"}));
    EXPECT_EQ(outputs(r)["PROG.BIN"], std::string("\x01\x02"
                                                  "abc\x00",
                                                  6));
}

// The disk's run and the run from memory of the same files end alike, byte for byte: the
// missing file's messages, the console, the outputs.
TEST(api, memory_runs_as_the_disk_runs) {
    static const struct {
        const char *what;
        std::vector<std::string> args;
        Tree files;
    } cases[] = {
        {"missing include",               {"prog"},                 {{"PROG.ASM", " INCLUDE NONE.ASM\n END\n"}} },
        {"missing bincl",                 {"-E", "prog"},           {{"PROG.ASM", " BINCLUDE none.bin\n END\n"}}},
        {"missing source",                {"-L", "prog", "other"},  {{"PROG.ASM", " HALT\n END\n"}}             },
        {"missing profile",               {"-P", "my.pro", "prog"}, {{"PROG.ASM", " END\n"}}                    },
        {"case-blind names",
         {"-Q", "-M", "out.d", "-L", "prog"},
         {{"PROG.ASM", " INCLUDE Sub\\Inc.Asm\n BINCLUDE sub/DATA.bin\n END\n"},
          {"SUB/INC.ASM", " DB 7\n END\n"},
          {"SUB/data.BIN", "xyz"}}                                                                              },
        {"include path",
         {"-Q", "-I", "lib", "prog"},
         {{"PROG.ASM", " INCLUDE x.asm\n END\n"}, {"lib/x.asm", " DB 1\n END\n"}}                               },
        {"symbol file of an earlier run",
         {"-Q", "prog"},
         {{"PROG.ASM", "A: HALT\n END\n"}, {"kelmsym.sym", std::string(40, 'Z')}}                               },
    };
    for (const auto &c : cases) {
        Temp t;
        Tree files = c.files;
        if (!files.count("INTER.PRO")) files["INTER.PRO"] = profile;
        for (const auto &f : files)
            put(t.dir + "/" + f.first, f.second);
        kelm::Request disk;
        disk.args = c.args;
        disk.files.folder = t.dir;
        const kelm::Result d = kelm::assemble(disk);
        Tree written = listing(t.dir);
        for (const auto &f : files)
            if (written[f.first] == f.second) written.erase(f.first);
        const kelm::Result m = kelm::assemble(inmemory(c.args, files));
        Tree kept = outputs(m);
        for (const auto &f : files)
            if (kept.count(f.first) && kept[f.first] == f.second) kept.erase(f.first);
        EXPECT_EQ(m.status, d.status) << c.what;
        EXPECT_EQ(m.out, d.out) << c.what;
        EXPECT_EQ(m.err, d.err) << c.what;
        EXPECT_EQ(kept, written) << c.what;
        EXPECT_TRUE(d.files.empty()) << c.what;
    }
}

// Names are taken from the folder, whatever the current directory; the outputs go there.
TEST(api, folder_resolves_names_without_the_current_directory) {
    Temp t, cwd;
    put(t.dir + "/PROG.ASM", " INCLUDE sub\\inc.asm\n END\n");
    put(t.dir + "/SUB/INC.ASM", " DB 5\n END\n");
    put(t.dir + "/INTER.PRO", profile);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(cwd.dir.c_str()), 0);
    kelm::Request q;
    q.args = {"-Q", "-M", "deps.mk", "prog"};
    q.files.folder = t.dir;
    const kelm::Result r = kelm::assemble(q);
    const Tree left = listing(cwd.dir);
    ASSERT_EQ(chdir(here), 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(left.empty());
    const Tree there = listing(t.dir);
    EXPECT_EQ(there.count("PROG.BIN"), 1u);
    EXPECT_EQ(there.count("PROG.OBJ"), 0u);
    // the rule names the files as a run started in the folder names them
    EXPECT_EQ(slurp(t.dir + "/deps.mk"),
              "PROG.BIN: INTER.PRO PROG.ASM SUB/INC.ASM\n\nINTER.PRO:\n\nPROG.ASM:\n\n"
              "SUB/INC.ASM:\n");
    EXPECT_TRUE(r.files.empty());
}

// The profile: in memory, in the folder on the disk, along PATH (a folder of PATH relative
// to the run's folder, in memory), and in memory in front of the folder's.
TEST(api, profile_from_memory_and_from_folder) {
    Temp t;
    put(t.dir + "/INTER.PRO", "HALT 00 01 00 \n");
    const Tree src = {
        {"PROG.ASM", " LDI 5\n END\n"}
    };
    kelm::Request disk = inmemory({"-Q", "prog"}, src);
    disk.files.folder = t.dir;
    disk.files.disk = true;
    const kelm::Result d = kelm::assemble(disk);
    EXPECT_EQ(d.status, 1) << "LDI is not in the folder's profile";
    Tree withpro = src;
    withpro["INTER.PRO"] = profile;
    kelm::Request front = disk;
    front.files.memory.assign(withpro.begin(), withpro.end());
    const kelm::Result f = kelm::assemble(front);
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(outputs(f)["PROG.BIN"], std::string("\x12\x05\x00", 3));
    Tree along = src;
    along["tools/inter.pro"] = profile;
    setenv("PATH", "/nonexistent:tools", 1);
    const kelm::Result p = kelm::assemble(inmemory({"-Q", "prog"}, along));
    setenv("PATH", "", 1);
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(outputs(p)["PROG.BIN"], std::string("\x12\x05\x00", 3));
}

// With keep nothing of the folder is written or removed: not the old outputs, not the symbol
// file of an earlier run; the outputs come back instead.
TEST(api, keep_leaves_the_disk_untouched) {
    Temp t;
    put(t.dir + "/PROG.ASM", "A: LDI A\n END\n");
    put(t.dir + "/INTER.PRO", profile);
    put(t.dir + "/kelmsym.sym", std::string(80, 'Q'));
    put(t.dir + "/PROG.BIN", "old image");
    put(t.dir + "/PROG.OBJ", "old object");
    put(t.dir + "/PROG.LST", "old listing");
    const Tree before = listing(t.dir);
    kelm::Request q;
    q.args = {"-Q", "-L", "-M", "deps.mk", "prog"};
    q.files.folder = t.dir;
    q.files.keep = true;
    const kelm::Result r = kelm::assemble(q);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listing(t.dir), before);
    const Tree got = outputs(r);
    std::vector<std::string> names;
    for (const auto &g : got)
        names.push_back(g.first);
    EXPECT_EQ(names, (std::vector<std::string>{"PROG.BIN", "PROG.LST", "deps.mk", "kelmsym.sym"}));
    EXPECT_EQ(got.at("PROG.BIN"), std::string("\x12\x00\x00", 3));
    EXPECT_EQ(got.at("kelmsym.sym").size(), 39u);
}

// Without the disk a file of the folder does not exist: the run reports it missing as a run
// without that file would.
TEST(api, without_disk_only_memory_files_exist) {
    Temp t;
    put(t.dir + "/INC.ASM", " DB 1\n END\n");
    kelm::Request q = inmemory(
        {
            "-Q", "prog"
    },
        {{"PROG.ASM", " INCLUDE inc.asm\n END\n"}, {"INTER.PRO", profile}});
    q.files.folder = t.dir;
    const kelm::Result r = kelm::assemble(q);
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.err, "\nPROG.ASM(1): ! Can't open include file inc.asm\n");
    EXPECT_EQ(listing(t.dir).size(), 1u);
    q.files.disk = true;
    EXPECT_EQ(kelm::assemble(q).status, 0);
}

// A file in memory stands in front of the disk's of the same name, and the name as written
// is found before one that matches only without regard to case.
TEST(api, memory_in_front_of_the_disk) {
    Temp t;
    put(t.dir + "/PROG.ASM", " DB 1\n END\n");
    put(t.dir + "/INTER.PRO", profile);
    kelm::Request q = inmemory(
        {
            "-Q", "prog"
    },
        {{"PROG.ASM", " INCLUDE a.asm\n END\n"},
         {"A.ASM", " DB 2\n END\n"},
         {"a.asm", " DB 3\n END\n"}});
    q.files.folder = t.dir;
    q.files.disk = true;
    const kelm::Result r = kelm::assemble(q);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(outputs(r)["PROG.BIN"], "\x03");
}

// A file of the folder that the run updates under keep is updated in memory, from its
// bytes on the disk; without keep the disk's file is written, not a copy.
TEST(api, outputs_over_inputs) {
    Temp t;
    put(t.dir + "/INTER.PRO", profile);
    kelm::Request q = inmemory(
        {
            "-Q", "prog"
    },
        {{"PROG.ASM", " DB 9\n END\n"}});
    q.files.folder = t.dir;
    q.files.disk = true;
    q.files.keep = false;
    const kelm::Result r = kelm::assemble(q);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.files.empty());
    EXPECT_EQ(slurp(t.dir + "/PROG.BIN"), "\x09");
}
