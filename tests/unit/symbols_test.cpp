// The symbol file and its operations, the symbol listing and the object's symbol records.
#include "driver/driver.h"
#include "listing/listing.h"
#include "output/output.h"
#include "state/state.h"
#include "support.h"
#include "symbols/symbols.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace kelm;

class symbols : public Scratch {};

static const char stfile[] = "kelmsym.sym";

// Puts name into stsym as the scanner would deliver it, without folding its case.
static void setname(const std::string &name) {
    size_t i = 0;
    for (; i < name.size() && i < 32; i++)
        as.stsym[i] = (unsigned char)name[i];
    as.stsym[i] = 0;
}

// The 39 bytes of a record.
static std::string rec(const std::string &name, uint32_t value, uint16_t flags) {
    std::string r(39, '\0');
    r.replace(0, name.size(), name);
    for (int k = 0; k < 4; k++)
        r[size_t(33 + k)] = char(value >> (8 * k));
    r[37] = char(flags & 0xFF);
    r[38] = char(flags >> 8);
    return r;
}

// Defines a symbol the way a definition does: find, add when new, update.
static void define(const std::string &name, uint32_t value, uint16_t flags) {
    setname(name);
    if (!stfind()) addsym();
    as.lbl_value = value;
    as.lbl_flag = flags;
    stupdate();
}

// Runs fn with stdlst on a temporary file and returns what was written to it.
template <class F> static std::string captured(F fn) {
    FILE *f = std::tmpfile();
    FILE *keep = as.stdlst;
    as.stdlst = f;
    fn();
    lstflush();
    as.stdlst = keep;
    std::string s;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;)
        s += char(c);
    std::fclose(f);
    return s;
}

// The exit status of a fatal end in fn, or -1 when fn returned.
template <class F> static int fatal(F fn) {
    try {
        fn();
    } catch (const Fatal &e) {
        // the message goes out as the run's frame shows it
        fatalshow(e);
        return e.status;
    }
    return -1;
}

// ---- the file ------------------------------------------------------------------------

TEST_F(symbols, first_lookup_is_silent_and_keeps_the_current_symbol) {
    as.lbl_value = 7;
    as.lbl_flag = 3;
    as.lbl_offset = 78;
    setname("NONE");
    std::string out = captured([] { EXPECT_EQ(stfind(), 0); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(as.lbl_value, 7u);
    EXPECT_EQ(as.lbl_flag, 3);
    EXPECT_EQ(as.lbl_offset, 78u);
    stclose();
    EXPECT_NE(access(stfile, F_OK), 0) << "a lookup alone must not create the file";
}

TEST_F(symbols, three_records_make_117_bytes) {
    static const struct {
        const char *name;
        uint32_t value;
        uint16_t flags;
        uint32_t offset;
    } cases[] = {
        {"START", 0x100,      SymLabel | SymReloc, 0 },
        {"COUNT", 0x10,       SymEqu,              39},
        {"BIG",   0x89ABCDEF, SymExt | SymReloc,   78},
    };
    std::string want;
    for (auto &c : cases) {
        setname(c.name);
        ASSERT_EQ(stfind(), 0) << c.name;
        addsym();
        EXPECT_EQ(as.lbl_offset, c.offset) << c.name;
        if (c.offset == 0) {
            EXPECT_EQ(access(stfile, F_OK), 0) << "the first addsym creates it";
        }
        as.lbl_value = c.value;
        as.lbl_flag = c.flags;
        EXPECT_EQ(stupdate(), 1);
        want += rec(c.name, c.value, c.flags);
    }
    EXPECT_EQ(as.stn, 3);
    stsync();
    EXPECT_EQ(readfile(stfile), want);
    for (auto &c : cases) {
        setname(c.name);
        ASSERT_EQ(stfind(), 1) << c.name;
        EXPECT_EQ(as.lbl_offset, c.offset);
        EXPECT_EQ(as.lbl_value, c.value);
        EXPECT_EQ(as.lbl_flag, c.flags);
    }
}

TEST_F(symbols, addsym_leaves_value_flags_and_current_record) {
    define("A", 0x55, SymLabel | SymReloc);
    setname("B");
    ASSERT_EQ(stfind(), 0);
    addsym();
    EXPECT_EQ(as.lbl_offset, 39u);
    EXPECT_EQ(as.lbl_value, 0x55u);
    EXPECT_EQ(as.lbl_flag, SymLabel | SymReloc);
    stsync();
    EXPECT_EQ(readfile(stfile), rec("A", 0x55, SymLabel | SymReloc) + rec("B", 0, 0));
}

TEST_F(symbols, case_rule) {
    static const struct {
        int casesens;
        const char *stored, *sought;
        int found;
    } cases[] = {
        {0, "LOOP",  "loop",  1},
        {0, "LOOP",  "LoOp",  1},
        {0, "loop",  "LOOP",  1},
        {1, "LOOP",  "loop",  0},
        {1, "LOOP",  "LOOP",  1},
        {1, "Loop",  "Loop",  1},
        {1, "Loop",  "LOOP",  0},
        {0, "A@",    "A`",    0}, // only a to z fold
        {0, "A[",    "A{",    0},
        {0, "\xC9",  "\xE9",  0},
        {0, "LOOP",  "LOOPS", 0},
        {0, "LOOPS", "LOOP",  0},
    };
    for (auto &c : cases) {
        resetstate();
        std::remove(stfile);
        as.casesens = int16_t(c.casesens);
        define(c.stored, 1, SymEqu);
        setname(c.sought);
        EXPECT_EQ(stfind(), c.found) << c.casesens << " " << c.stored << " " << c.sought;
    }
}

TEST_F(symbols, names_differing_in_case_are_two_records_only_when_case_sensitive) {
    as.casesens = 1;
    define("Loop", 1, SymEqu);
    define("LOOP", 2, SymEqu);
    define("loop", 3, SymEqu);
    EXPECT_EQ(as.stn, 3);
    static const struct {
        const char *name;
        uint32_t offset, value;
    } cases[] = {
        {"Loop", 0,  1},
        {"LOOP", 39, 2},
        {"loop", 78, 3},
    };
    for (auto &c : cases) {
        setname(c.name);
        ASSERT_EQ(stfind(), 1) << c.name;
        EXPECT_EQ(as.lbl_offset, c.offset) << c.name;
        EXPECT_EQ(as.lbl_value, c.value) << c.name;
    }
    // without case, the first record of the three wins for every spelling
    as.casesens = 0;
    for (auto &c : cases) {
        setname(c.name);
        ASSERT_EQ(stfind(), 1) << c.name;
        EXPECT_EQ(as.lbl_offset, 0u) << c.name;
    }
}

TEST_F(symbols, name_of_32_characters) {
    const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    define(name, 0x1234, SymLabel | SymReloc);
    stsync();
    const std::string f = readfile(stfile);
    ASSERT_EQ(f.size(), 39u);
    EXPECT_EQ(f.substr(0, 32), name);
    EXPECT_EQ(f[32], '\0');
    EXPECT_EQ(f, rec(name, 0x1234, SymLabel | SymReloc));
    setname(name);
    EXPECT_EQ(stfind(), 1);
    setname(name.substr(0, 31));
    EXPECT_EQ(stfind(), 0);
}

TEST_F(symbols, name_field_is_nul_filled_after_a_shorter_name) {
    // a longer name read before leaves cells behind the terminator
    setname("LONGERNAME");
    setname("AB");
    addsym();
    stsync();
    EXPECT_EQ(readfile(stfile), rec("AB", 0, 0));
}

TEST_F(symbols, failed_lookup_keeps_the_record_last_found) {
    define("ONE", 1, SymEqu);
    define("TWO", 2, SymEqu);
    setname("ONE");
    ASSERT_EQ(stfind(), 1);
    setname("MISSING");
    ASSERT_EQ(stfind(), 0);
    EXPECT_EQ(as.lbl_offset, 0u);
    EXPECT_EQ(as.lbl_value, 1u);
    // an update without an append rewrites the record last found
    as.lbl_value = 0x77;
    as.lbl_flag = SymSet;
    stupdate();
    stsync();
    EXPECT_EQ(readfile(stfile), rec("ONE", 0x77, SymSet) + rec("TWO", 2, SymEqu));
    EXPECT_EQ(as.stn, 2);
}

TEST_F(symbols, failed_lookup_keeps_the_record_last_appended) {
    define("ONE", 1, SymEqu);
    setname("NEW");
    addsym();
    setname("NOTHERE");
    ASSERT_EQ(stfind(), 0);
    EXPECT_EQ(as.lbl_offset, 39u);
    as.lbl_value = 5;
    as.lbl_flag = SymEqu;
    stupdate();
    stsync();
    EXPECT_EQ(readfile(stfile), rec("ONE", 1, SymEqu) + rec("NEW", 5, SymEqu));
}

TEST_F(symbols, update_right_after_append_writes_bytes_33_to_38) {
    define("FIRST", 9, SymLabel | SymReloc);
    setname("SECOND");
    addsym();
    as.lbl_value = 0xA1B2C3D4;
    as.lbl_flag = 0x1FF;
    EXPECT_EQ(stupdate(), 1);
    stsync();
    const std::string f = readfile(stfile);
    ASSERT_EQ(f.size(), 78u);
    EXPECT_EQ(f.substr(39, 33), rec("SECOND", 0, 0).substr(0, 33));
    EXPECT_EQ(f.substr(72), std::string("\xD4\xC3\xB2\xA1\xFF\x01", 6));
    EXPECT_EQ(f.substr(0, 39), rec("FIRST", 9, SymLabel | SymReloc));
}

TEST_F(symbols, more_than_840_records) {
    const int n = 1000;
    for (int i = 0; i < n; i++) {
        setname("N" + std::to_string(i));
        ASSERT_EQ(stfind(), 0);
        addsym();
        ASSERT_EQ(as.lbl_offset, uint32_t(39 * i));
    }
    EXPECT_EQ(as.stn, n);
    setname("N900");
    ASSERT_EQ(stfind(), 1);
    EXPECT_EQ(as.lbl_offset, 35100u);
    as.lbl_value = 0xCAFE;
    as.lbl_flag = SymEqu;
    stupdate();
    setname("N850");
    ASSERT_EQ(stfind(), 1);
    EXPECT_EQ(as.lbl_offset, 33150u);
    EXPECT_EQ(as.lbl_value, 0u);
    stsync();
    const std::string f = readfile(stfile);
    ASSERT_EQ(f.size(), size_t(39 * n));
    EXPECT_EQ(f.substr(35100, 39), rec("N900", 0xCAFE, SymEqu));
    EXPECT_EQ(f.substr(35061, 39), rec("N899", 0, 0));
    EXPECT_EQ(f.substr(35139, 39), rec("N901", 0, 0));
    setname("N900");
    ASSERT_EQ(stfind(), 1);
    EXPECT_EQ(as.lbl_value, 0xCAFEu);
    // changes far apart after a sync: both reach the file, and nothing between them moves
    define("N0", 1, SymLabel | SymReloc);
    define("N999", 2, SymLabel | SymReloc);
    define("N1000", 3, SymEqu);
    stsync();
    std::string want;
    for (int i = 0; i <= n; i++)
        want += rec("N" + std::to_string(i), 0, 0);
    want.replace(0, 39, rec("N0", 1, SymLabel | SymReloc));
    want.replace(35100, 39, rec("N900", 0xCAFE, SymEqu));
    want.replace(38961, 39, rec("N999", 2, SymLabel | SymReloc));
    want.replace(39000, 39, rec("N1000", 3, SymEqu));
    EXPECT_EQ(readfile(stfile), want);
}

TEST_F(symbols, sync_and_close_make_the_file_exact) {
    define("A", 1, SymLabel | SymReloc);
    stsync();
    EXPECT_EQ(readfile(stfile), rec("A", 1, SymLabel | SymReloc));
    // a second sync without a change leaves the same bytes
    stsync();
    EXPECT_EQ(readfile(stfile), rec("A", 1, SymLabel | SymReloc));
    define("B", 2, SymEqu);
    define("A", 3, SymSet);
    stsync();
    EXPECT_EQ(readfile(stfile), rec("A", 3, SymSet) + rec("B", 2, SymEqu));
    define("C", 4, SymExt);
    define("B", 5, SymEqu);
    stclose();
    const std::string want = rec("A", 3, SymSet) + rec("B", 5, SymEqu) + rec("C", 4, SymExt);
    EXPECT_EQ(readfile(stfile), want);
    // the table goes on after a close, reopening the file when needed
    define("C", 6, SymExt);
    stclose();
    EXPECT_EQ(readfile(stfile), rec("A", 3, SymSet) + rec("B", 5, SymEqu) + rec("C", 6, SymExt));
}

TEST_F(symbols, second_run_starts_empty) {
    define("OLD", 1, SymLabel | SymReloc);
    define("OLDER", 2, SymLabel | SymReloc);
    // the run's end, then a new run as run() makes one
    stclose();
    resetstate();
    std::remove(stfile);
    setname("OLD");
    EXPECT_EQ(stfind(), 0);
    define("NEW", 3, SymLabel | SymReloc);
    EXPECT_EQ(as.lbl_offset, 0u);
    EXPECT_EQ(as.stn, 1);
    stclose();
    EXPECT_EQ(readfile(stfile), rec("NEW", 3, SymLabel | SymReloc));
}

TEST_F(symbols, reset_state_in_another_directory_starts_empty) {
    define("HERE", 1, SymLabel | SymReloc);
    // no sync: what this table holds must not leak into the next state's directory
    char tmpl[] = "/tmp/kelm-unit-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    ASSERT_EQ(chdir(tmpl), 0);
    resetstate();
    setname("HERE");
    EXPECT_EQ(stfind(), 0);
    define("THERE", 2, SymLabel | SymReloc);
    EXPECT_EQ(as.lbl_offset, 0u);
    stclose();
    EXPECT_EQ(readfile(stfile), rec("THERE", 2, SymLabel | SymReloc));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    std::string cmd = std::string("rm -rf '") + tmpl + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

TEST_F(symbols, file_left_from_before_is_not_read) {
    // whatever an earlier run left, the start of a run leaves no record of it, and the file
    // holds this run's records alone
    writefile(stfile, rec("KEPT", 0x42, SymLabel | SymReloc) + rec("MORE", 1, SymEqu) +
                          rec("LAST", 2, SymEqu));
    stfresh();
    stcheck();
    setname("KEPT");
    EXPECT_EQ(stfind(), 0);
    define("ADDED", 1, SymEqu);
    EXPECT_EQ(as.lbl_offset, 0u);
    EXPECT_EQ(as.stn, 1);
    EXPECT_EQ(stclose(), 0);
    EXPECT_EQ(readfile(stfile), rec("ADDED", 1, SymEqu));
}

TEST_F(symbols, partial_record_at_the_end_is_no_record) {
    define("WHOLE", 1, SymEqu);
    // an update off the record grid grows the table by a part of a record
    as.lbl_offset = 20;
    as.lbl_value = 2;
    as.lbl_flag = SymEqu;
    stupdate();
    setname("");
    EXPECT_EQ(stfind(), 0);
    setname("WHOLE");
    EXPECT_EQ(stfind(), 1);
    // the append lands at the file's length, off the record grid
    setname("NEXT");
    addsym();
    EXPECT_EQ(as.lbl_offset, 59u);
    stclose();
    EXPECT_EQ(readfile(stfile).size(), 98u);
}

TEST_F(symbols, file_not_creatable_is_table_full) {
    // a directory in the file's place: it cannot be opened for appending, even by root
    ASSERT_EQ(mkdir(stfile, 0755), 0);
    setname("X");
    EXPECT_EQ(stfind(), 0);
    int status = 0;
    std::string out = captured([&] { status = fatal([] { addsym(); }); });
    EXPECT_EQ(status, 7);
    EXPECT_EQ(out, "! Symbol Table Full");
    EXPECT_EQ(as.stn, 0);
    stclose();
}

TEST_F(symbols, update_without_file_is_table_corrupted) {
    as.lbl_value = 1;
    int status = 0;
    std::string out = captured([&] { status = fatal([] { stupdate(); }); });
    EXPECT_EQ(status, 7);
    EXPECT_EQ(out, "! Symbol Table Corrupted");
    stclose();
    EXPECT_NE(access(stfile, F_OK), 0);
}

// ---- write-back faults ------------------------------------------------------------------

static const char stmsg[] = "\n\a! Write Error in Symbol File\n";

static size_t count(const std::string &s, const std::string &what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        n++;
    return n;
}

// What a child whose files may not grow past limit wrote to stdlst, and its exit status.
struct Synced {
    std::string msgs;
    int exited;  // 0 when stbad and stclose agreed with the messages and every lookup held
};

// In a child: first records defined and written back, as before pass 2; then later ones
// (as pass 2 appends them) with an update of the first, a write-back without a change, and
// the closing one. Every record is looked up afterwards: the table answers from memory.
static Synced limitedsync(rlim_t limit, int first, int later) {
    int pfd[2];
    if (pipe(pfd) != 0) return {"", -2};
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(pfd[0]);
        resetstate();
        std::signal(SIGXFSZ, SIG_IGN);
        as.stdlst = fdopen(pfd[1], "w");
        struct rlimit rl = {limit, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(3);
        for (int i = 0; i < first; i++)
            define("R" + std::to_string(i), uint32_t(i), SymLabel | SymReloc);
        stsync();
        for (int i = first; i < first + later; i++)
            define("R" + std::to_string(i), uint32_t(i), SymExt);
        if (first > 0) define("R0", 100, SymMet2 | SymLabel | SymReloc);
        stsync();
        stsync();
        int bad = stclose();
        for (int i = 1; i < first + later; i++) {
            setname("R" + std::to_string(i));
            if (!stfind() || as.lbl_value != uint32_t(i)) _exit(6);
        }
        lstflush();
        std::fclose(as.stdlst);
        _exit(bad == as.stbad ? 0 : 5);
    }
    close(pfd[1]);
    Synced o;
    char buf[256];
    for (ssize_t n; (n = read(pfd[0], buf, sizeof buf)) > 0;)
        o.msgs.append(buf, size_t(n));
    close(pfd[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    o.exited = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return o;
}

// Each write-back that does not reach the file says so once: the first record cut, a later
// one, one that only the second round appends, both rounds, and no fault at all.
TEST_F(symbols, write_back_faults_at_a_size_limit) {
    static const struct {
        rlim_t limit;
        int first, later;
        size_t msgs;  // failed write-backs: the first round's, the second's
    } cases[] = {
        {20,   1, 0, 2}, // the first record cut, and its update in the second round
        {100,  3, 0, 2}, // the third record cut, then R0's update rewrites the block
        {100,  2, 1, 1}, // the first round fits; the record the second appends does not
        {50,   1, 1, 1}, // the first round fits; the second round's record is cut
        {10,   0, 2, 1}, // nothing before the second round, which fails
        {1000, 2, 2, 0},
    };
    for (const auto &c : cases) {
        Synced o = limitedsync(c.limit, c.first, c.later);
        EXPECT_EQ(o.exited, 0) << c.limit << " " << c.first << " " << c.later;
        EXPECT_EQ(count(o.msgs, stmsg), c.msgs) << c.limit << " " << c.first << " " << c.later;
        EXPECT_EQ(o.msgs.size(), c.msgs * (sizeof stmsg - 1)) << c.limit;
        size_t whole = size_t(39 * (c.first + c.later));
        EXPECT_EQ(readfile(stfile).size(), whole < c.limit ? whole : size_t(c.limit)) << c.limit;
        std::remove(stfile);
    }
}

// ---- the listing and the object records ----------------------------------------------

// What show prints for the records, listed one after another from column 0; checks that
// lline counts the lines ended and that ccnt stands at 40 after a half line.
static std::string shown(const std::vector<std::string> &recs) {
    as.ccnt = 0;
    as.lline = 5;
    std::string out = captured([&] {
        for (auto &r : recs)
            show(r.data());
    });
    int lines = 0;
    for (char ch : out)
        lines += ch == '\n';
    EXPECT_EQ(as.lline, 5 + lines) << out;
    EXPECT_EQ(as.ccnt, !out.empty() && out.back() == '\n' ? 0 : 40) << out;
    return out;
}

TEST_F(symbols, show_one_entry) {
    static const struct {
        const char *name;
        uint32_t value;
        uint16_t flags;
        const char *text;
    } cases[] = {
        {"NAME",                             0xABC,      SymLabel | SymEntry | SymReloc, " ABC' NAME::                            "},
        {"NAME",                             0,          SymExt,                         "   0  NAME##                            "},
        {"NAME",                             0,          SymExt | SymReloc,              "   0' NAME##                            "},
        {"BOTH",                             7,          SymExt | SymEntry | SymReloc,   "   7' BOTH:##                           "},
 // every bit, and relocation fields that are not the relocatable one
        {"ALL",                              7,          0xFF,                           "   7  ALL::##                           "},
        {"V",                                0x12345,    SymEqu,                         "2345  V                                 "},
        {"V",                                0xFFFF0000, SymEqu,                         "   0  V                                 "},
        {"R",                                0xFFFF,     0x02,                           "FFFF  R                                 "},
        {"R",                                1,          0x03,                           "   1  R                                 "},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234",  2,          SymLabel | SymReloc,
         "   2' ABCDEFGHIJKLMNOPQRSTUVWXYZ01234:  "                                                                                },
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 2,          SymLabel | SymEntry | SymReloc,
         "   2' ABCDEFGHIJKLMNOPQRSTUVWXYZ012345::\n"                                                                              },
    };
    for (auto &c : cases)
        EXPECT_EQ(shown({rec(c.name, c.value, c.flags)}), c.text) << c.name;
}

TEST_F(symbols, show_two_to_a_line) {
    EXPECT_EQ(shown({rec("START", 0x100, SymLabel | SymReloc), rec("COUNT", 0x10, SymEqu)}),
              " 100' START:" + std::string(28, ' ') + "  10  COUNT\n");
    EXPECT_EQ(shown({rec("A", 1, SymEqu), rec("B", 2, SymEqu), rec("C", 3, SymEqu)}),
              "   1  A" + std::string(33, ' ') + "   2  B\n   3  C" + std::string(33, ' '));
    // 39 columns are padded by one; the next entry then ends the line
    EXPECT_EQ(shown({rec("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 2, SymLabel | SymReloc),
                     rec("B", 1, SymEqu)}),
              "   2' ABCDEFGHIJKLMNOPQRSTUVWXYZ012345:    1  B\n");
    // an entry of 40 columns is a line of its own
    EXPECT_EQ(shown({rec("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 2, SymLabel | SymEntry | SymReloc),
                     rec("B", 1, SymEqu)}),
              "   2' ABCDEFGHIJKLMNOPQRSTUVWXYZ012345::\n   1  B" + std::string(33, ' '));
}

// An entry or external record: the record's value and at most 8 characters of its name.
TEST_F(symbols, putex_writes_the_record) {
    ASSERT_EQ(relopen("t.obj"), 1);
    as.field = 99;
    const std::string r = rec("ABCDEFGHIJKL", 0x12345678, SymExt | SymEntry);
    putex(r.data(), ObjItem::Ext);
    putex(rec("AB", 0xBEEF, SymLabel | SymEntry | SymReloc).data(), ObjItem::Entry);
    EXPECT_EQ(as.field, 99) << "the items are arguments, not shared values";
    relclose();
    EXPECT_EQ(readfile("t.obj"), std::string("\x78\x56\x0C"
                                             "ABCDEFGH"
                                             "\xEF\xBE\x06"
                                             "AB"));
}

// Runs putexs with the object file open; returns the listing text and the object bytes.
static std::pair<std::string, std::string> putexsout() {
    EXPECT_EQ(relopen("t.obj"), 1);
    std::string text = captured([] { putexs(); });
    relclose();
    return {text, readfile("t.obj")};
}

static void symtab() {
    define("START", 0x100, SymLabel | SymReloc);
    define("X", 0x1234, SymExt | SymReloc);
    define("BB", 1, SymMet2 | SymLabel | SymEntry | SymReloc);
    define("BOTH", 0x20, SymExt | SymEntry | SymReloc);
    define("E", 5, SymEqu);
}

static const char symobj[] = "\x34\x12\x05X"
                             "\x01\x00\x06"
                             "BB"
                             "\x20\x00\x08"
                             "BOTH"
                             "\x20\x00\x08"
                             "BOTH";

TEST_F(symbols, putexs_with_listing) {
    symtab();
    as.list = 1;
    as.pass = 2;
    as.lline = 10;
    auto out = putexsout();
    EXPECT_EQ(out.first, "\n"
                         " 100' START:                            1234' X##\n"
                         "   1' BB::                                20' BOTH:##\n"
                         "   5  E                                 \n");
    EXPECT_EQ(out.second, std::string(symobj, sizeof symobj - 1));
    EXPECT_EQ(as.lline, 13);
}

TEST_F(symbols, putexs_without_listing) {
    symtab();
    auto out = putexsout();
    EXPECT_EQ(out.first, "\n");
    EXPECT_EQ(out.second, std::string(symobj, sizeof symobj - 1));
}

TEST_F(symbols, putexs_without_symbols) {
    static const struct {
        int list;
        const char *text;
    } cases[] = {
        {1, "\n\n"},
        {0, "\n"  },
    };
    for (auto &c : cases) {
        as.list = int16_t(c.list);
        auto out = putexsout();
        EXPECT_EQ(out.first, c.text);
        EXPECT_EQ(out.second, "");
    }
}

TEST_F(symbols, putexs_lists_stn_records_only) {
    define("A", 1, SymExt);
    define("B", 2, SymExt);
    as.stn = 1;
    as.list = 1;
    auto out = putexsout();
    EXPECT_EQ(out.first, "\n   1  A##                               \n");
    EXPECT_EQ(out.second, std::string("\x01\x00\x05"
                                      "A",
                                      4));
}

TEST_F(symbols, putexs_on_a_full_page_starts_a_new_one) {
    define("A", 1, SymEqu);
    as.list = 1;
    as.pass = 2;
    as.lpage = 3;
    as.lline = 58;
    auto out = putexsout();
    const std::string entry = "   1  A                                 \n";
    ASSERT_GT(out.first.size(), entry.size());
    EXPECT_EQ(out.first.substr(0, 8), "\n\ffile: ");
    EXPECT_EQ(out.first.substr(out.first.size() - entry.size()), entry);
    EXPECT_EQ(out.first.substr(out.first.size() - entry.size() - 10), "page:   4\n" + entry)
        << "no blank line of its own after the header";
    EXPECT_EQ(as.lline, 2);
    EXPECT_EQ(as.lpage, 4);
}
