// Listing lines, pages and error reports, read back from a scratch listing stream.
#include "diag/diag.h"
#include "listing/listing.h"
#include "platform/platform.h"
#include "state/state.h"
#include "support.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace kelm;

class listing : public Scratch {
  protected:
    void SetUp() override {
        Scratch::SetUp();
        setenv("SOURCE_DATE_EPOCH", "0", 1);
        lst = std::tmpfile();
        ASSERT_NE(lst, nullptr);
        as.stdlst = lst;
        as.pass = 2;
        as.list = 1;
        as.lline = 10;
        as.lpage = 1;
        std::strcpy(as.srcfn, "PROG.ASM");
    }
    void TearDown() override {
        lstflush();
        as.stdlst = stdout;
        std::fclose(lst);
        Scratch::TearDown();
    }
    // Everything written to the listing stream so far.
    std::string out() {
        lstflush();
        std::fflush(lst);
        std::string s;
        std::rewind(lst);
        for (int c; (c = std::fgetc(lst)) != EOF;)
            s += char(c);
        return s;
    }
    FILE *lst = nullptr;
};

// One call of listcode as an emitter makes it; the location advances by the item's bytes.
struct Item {
    int sz;
    int32_t field;
    const char *suff;
};

static const Item b1 = {1, 1, " "}, b2 = {1, 2, " "}, b3 = {1, 3, " "}, b4 = {1, 4, " "};
static const Item w1 = {2, 1, " "}, w2 = {2, 2, " "}, w3 = {2, 3, " "}, w4 = {2, 4, " "};
static const Item l1 = {4, 1, " "}, l2 = {4, 2, " "}, rel = {2, 0x1234, "' "};
static const std::string blanks16(16, ' ');

// A listed source line: begline, its items, endline, as the pass loop and the emitters run.
static void listline(int32_t lin, int32_t loc, const char *text, const std::vector<Item> &items) {
    as.lin = lin;
    as.loc = loc;
    setline(text);
    as.part1 = 0;
    begline();
    for (const Item &it : items) {
        listcode(it.field, it.sz, it.suff);
        as.loc = int32_t(uint32_t(as.loc) + uint32_t(it.sz));
    }
    endline();
}

// Lines without code: the columns, the tabs and the line end.
static const struct {
    const char *name;
    int32_t lin, loc;
    const char *text;
    std::string expect;
} plain[] = {
    {"comment",              1,     0,       "; note\n",      "    1    0 " + blanks16 + "; note\n"               },
    {"empty",                2,     0,       "\n",            "    2    0 " + blanks16 + "\n"                     },
    {"tab at start",         11,    0,       "\tHALT\n",      "   11    0 " + blanks16 + "        HALT\n"         },
    {"tab after 3",          12,    0,       "abc\tX\n",      "   12    0 " + blanks16 + "abc     X\n"            },
    {"tab after 8",          13,    0,       "abcdefgh\tX\n", "   13    0 " + blanks16 + "abcdefgh        X\n"    },
    {"two tabs",             14,    0,       "\t\tX\t;c\n",   "   14    0 " + blanks16 + blanks16 + "X       ;c\n"},
    {"no line feed",         15,    0,       " END",          "   15    0 " + blanks16 + " END\n"                 },
    {"text after line feed", 16,    0,       "A\nB",          "   16    0 " + blanks16 + "A\n"                    },
    {"location above FFFFH", 17,    0x12345, "\n",            "   17 2345 " + blanks16 + "\n"                     },
    {"negative location",    18,    -1,      "\n",            "   18 FFFF " + blanks16 + "\n"                     },
    {"line above 65535",     70000, 0,       "\n",            " 4464    0 " + blanks16 + "\n"                     },
    {"line 65535",           65535, 0xFFFF,  "\n",            "65535 FFFF " + blanks16 + "\n"                     },
};

TEST_F(listing, plain_lines) {
    for (const auto &c : plain) {
        std::rewind(lst);
        ASSERT_EQ(ftruncate(fileno(lst), 0), 0);
        listline(c.lin, c.loc, c.text, {});
        EXPECT_EQ(out(), c.expect) << c.name;
        EXPECT_EQ(as.part1, 1) << c.name;
    }
}

// Lines with code: the items, their marks and the continuation lines, line 7 at 1AH.
static const struct {
    const char *name;
    std::vector<Item> items;
    std::string expect;
} coded[] = {
    {"one byte",            {{1, 0, " "}},                    "    7   1A 00              X\n"},
    {"seven bytes",
     {b1, b2, b3, b4, b1, b2, b3},
     "    7   1A 01 02 03 04 01  X\n"
     "    7   1F 02 03 \n"                                                                    },
    {"five bytes fit",      {b1, b2, b3, b4, b1},             "    7   1A 01 02 03 04 01  X\n"},
    {"relocatable words",
     {rel, rel, rel},
     "    7   1A 3412' 3412'     X\n"
     "    7   1E 3412' \n"                                                                    },
    {"absolute words",
     {w1, w2, w3, w4},
     "    7   1A 0100 0200 0300  X\n"
     "    7   20 0400 \n"                                                                     },
    {"longs one a line",
     {l1, l2, l1},
     "    7   1A 01000000        X\n"
     "    7   1E 02000000 \n"
     "    7   22 01000000 \n"                                                                 },
    {"sixteen columns fit", {{4, 0x12345678, "' "}, rel},     "    7   1A 78563412' 3412' X\n"},
    {"long relocatable",    {{4, 0x12345678, "' "}},          "    7   1A 78563412'       X\n"},
    {"equ value",           {{4, 0x1234, "  ="}},             "    7   1A 34120000  =     X\n"},
    {"set relocatable",     {{4, 0x100, "' ="}},              "    7   1A 00010000' =     X\n"},
    {"negative byte",       {{1, -1, " "}},                   "    7   1A FF              X\n"},
    {"high bytes dropped",  {{1, 0x1234, " "}, {2, -2, " "}}, "    7   1A 34 FEFF         X\n"},
};

TEST_F(listing, coded_lines) {
    for (const auto &c : coded) {
        std::rewind(lst);
        ASSERT_EQ(ftruncate(fileno(lst), 0), 0);
        listline(7, 0x1A, "X\n", c.items);
        EXPECT_EQ(out(), c.expect) << c.name;
    }
}

TEST_F(listing, counters) {
    as.field = 0x5A5A;
    listline(1, 0, " DB 1,2,3,4,1,2,3\n", {b1, b2, b3, b4, b1, b2, b3});
    EXPECT_EQ(as.lline, 12);  // the continuation line counts too
    EXPECT_EQ(as.ccnt, 6);
    EXPECT_EQ(as.field, 0x5A5A);  // the listing changes no value it shares
}

// A long line: every tab of a full line buffer expands without running off the end.
TEST_F(listing, full_line_of_tabs) {
    std::memset(as.line, '\t', sizeof as.line);
    as.lin = 1;
    as.part1 = 0;
    begline();
    endline();
    EXPECT_EQ(out(), "    1    0 " + blanks16 + std::string(8 * sizeof as.line, ' ') + "\n");
}

TEST_F(listing, nothing_without_listing) {
    const struct {
        int16_t pass, list;
    } quiet[] = {
        {1, 1},
        {2, 0},
        {1, 0}
    };
    for (const auto &q : quiet) {
        as.pass = q.pass;
        as.list = q.list;
        as.lline = 100;
        as.lpage = 0;
        listline(1, 0, " DB 1\n", {b1});
        EXPECT_EQ(out(), "") << q.pass << q.list;
        EXPECT_EQ(as.lline, 100);
    }
}

static const std::string page1 =
    "file: PROG.ASM    page:   1               Thu Jan 01 00:00:00 1970\n\n";

TEST_F(listing, first_page) {
    as.lline = 100;
    as.lpage = 0;
    listline(1, 0, "\n", {});
    EXPECT_EQ(out(), page1 + "    1    0 " + blanks16 + "\n");
    EXPECT_EQ(as.lpage, 1);
    EXPECT_EQ(as.lline, 3);
}

TEST_F(listing, paging) {
    as.lline = 100;
    as.lpage = 0;
    std::string expect = page1;
    for (int n = 1; n <= 58; n++) {
        if (n == 57) expect += "\n\ffile: PROG.ASM    page:   2\n";
        listline(n, 0, "\n", {});
        expect += (n < 10 ? "    " : "   ") + std::to_string(n) + "    0 " + blanks16 + "\n";
    }
    EXPECT_EQ(out(), expect);
    EXPECT_EQ(as.lpage, 2);
    EXPECT_EQ(as.lline, 4);
}

// Far more than one piece of held listing, with reports written between the lines: every
// byte arrives once, in order.
TEST_F(listing, long_listing_keeps_order) {
    as.lline = 100;
    as.lpage = 0;
    const std::string text(90, 'x');
    std::string expect = page1;
    for (int n = 1; n <= 3000; n++) {
        char num[40];
        if (n > 56 && (n - 57) % 56 == 0) {
            std::snprintf(num, sizeof num, "%3d", (n - 57) / 56 + 2);
            expect += "\n\ffile: PROG.ASM    page: " + std::string(num) + "\n";
        }
        listline(n, 0, (text + "\n").c_str(), {});
        std::snprintf(num, sizeof num, "%5d", n);
        expect += num + std::string("    0 ") + blanks16 + text + "\n";
        if (n % 700 == 0) {
            as.lerr = ErrExpr;
            gripe();
            expect += "! Bad Expression  \r\n";
        }
    }
    as.lerr = 0;
    EXPECT_TRUE(out() == expect);
}

// A page that fills up in the middle of a source line goes on with the continuation line.
TEST_F(listing, page_break_before_continuation) {
    as.lline = 57;
    as.lpage = 1;
    listline(9, 0, " DW 1,2,3,4\n",
             {
                 {2, 1, " "},
                 {2, 2, " "},
                 {2, 3, " "},
                 {2, 4, " "}
    });
    EXPECT_EQ(out(), "    9    0 0100 0200 0300   DW 1,2,3,4\n"
                     "\n\ffile: PROG.ASM    page:   2\n"
                     "    9    6 0400 \n");
}

static const struct {
    int16_t lline, lpage;
    int result;
    const char *expect;
} pages[] = {
    {57,  1,     0, ""                                   },
    {58,  1,     1, "\n\ffile: PROG.ASM    page:   2\n"  },
    {100, 9,     1, "\n\ffile: PROG.ASM    page:  10\n"  },
    {58,  999,   1, "\n\ffile: PROG.ASM    page: 1000\n" },
    {58,  12344, 1, "\n\ffile: PROG.ASM    page: 12345\n"},
};

// begpage answers for itself, without looking at pass or list: the symbol table calls it.
TEST_F(listing, begpage) {
    as.pass = 1;
    as.list = 0;
    for (const auto &p : pages) {
        std::rewind(lst);
        ASSERT_EQ(ftruncate(fileno(lst), 0), 0);
        as.lline = p.lline;
        as.lpage = p.lpage;
        EXPECT_EQ(begpage(), p.result) << p.lpage;
        EXPECT_EQ(out(), p.expect) << p.lpage;
        EXPECT_EQ(as.lline, p.result ? 2 : p.lline);
    }
}

static const struct {
    int16_t include;
    const char *srcfn, *inc_fn, *part;
} parts[] = {
    {0, "PROG.ASM",           "",               "PROG.ASM"                 },
    {0, "SRC\\SUB\\MAIN.ASM", "",               "MAIN.ASM"                 },
    {0, "A:\\X\\",            "",               ""                         },
    {1, "MAIN.ASM",           "tools\\lib.inc", "LIB.INC |Main-> MAIN.ASM" },
    {1, "C:\\SRC\\MAIN.ASM",  "lib.inc",        "LIB.INC |Main-> MAIN.ASM" },
    {2, "MAIN.ASM",           "a\\b\\Deep.Inc", "DEEP.INC |Main-> MAIN.ASM"},
};

TEST_F(listing, file_part) {
    for (const auto &p : parts) {
        std::rewind(lst);
        ASSERT_EQ(ftruncate(fileno(lst), 0), 0);
        as.include = p.include;
        std::strcpy(as.srcfn, p.srcfn);
        std::strcpy(as.inc_fn, p.inc_fn);
        as.lline = 58;
        as.lpage = 3;
        begpage();
        EXPECT_EQ(out(), std::string("\n\ffile: ") + p.part + "    page:   4\n") << p.part;
        EXPECT_STREQ(as.inc_fn, p.inc_fn);  // the copy is upper-cased, not the name
    }
}

// Long names: the include name is cut at 132 characters and the whole part at 264.
TEST_F(listing, file_part_cut) {
    as.include = 1;
    std::memset(as.inc_fn, 'i', 256);
    as.inc_fn[256] = 0;
    std::memset(as.srcfn, 'S', 131);
    as.srcfn[131] = 0;
    as.lline = 58;
    as.lpage = 0;
    begpage();
    std::string part = std::string(132, 'I') + " |Main-> " + std::string(123, 'S');
    EXPECT_EQ(out(), "file: " + part + "    page:   1               Thu Jan 01 00:00:00 1970\n\n");
}

// The setters, each with its bit.
static const struct {
    void (*set)();
    uint32_t bit;
} setters[] = {
    {numerr, ErrNumber   },
    {experr, ErrExpr     },
    {laberr, ErrLabel    },
    {oprerr, ErrOperation},
    {rederr, ErrRedundant},
    {symerr, ErrSymbol   },
    {relerr, ErrReloc    },
    {underr, ErrUndefined},
    {parerr, ErrParameter},
    {rngerr, ErrRange    },
    {diverr, ErrDivision },
};

TEST_F(listing, setters) {
    for (const auto &s : setters) {
        as.lerr = 0x001;  // a bit no setter owns: each ORs its own in beside it
        s.set();
        s.set();
        EXPECT_EQ(as.lerr, 0x001 | s.bit) << s.bit;
    }
}

static const struct {
    const char *name;
    int16_t list;
    std::vector<void (*)()> found;
    std::string expect;
} reports[] = {
    {"bit order on the console",
     0,                             {underr, experr},
     "PROG.ASM(12): ! Bad Expression  ! Undefined Symbol  ->  LDI 1+X\n\r\n"                                                                                                 },
    {"each bit once",            0, {numerr, numerr, numerr},                                                                 "PROG.ASM(12): ! Bad Number  ->  LDI 1+X\n\r\n"},
    {"in the listing",           1, {underr, experr},                                                                         "! Bad Expression  ! Undefined Symbol  \r\n"   },
    {"every message",
     1,                             {diverr, rngerr, parerr, underr, relerr, symerr, rederr, oprerr, laberr, experr, numerr},
     "! Bad Number  ! Bad Expression  ! Bad Label  ! Bad Operation  ! Redundant Definition  "
     "! Bad Symbol  ! Relocation Error  ! Undefined Symbol  ! Bad parameter  "
     "! Range Error  ! Division by Zero  \r\n"                                                                                                                               },
};

TEST_F(listing, gripe) {
    for (const auto &r : reports) {
        std::rewind(lst);
        ASSERT_EQ(ftruncate(fileno(lst), 0), 0);
        as.list = r.list;
        as.err = 0;
        as.lin = as.rdlin = 12;
        as.rdname = as.srcfn;
        as.lerr = 0;
        setline(" LDI 1+X\n");
        for (auto set : r.found)
            set();
        gripe();
        EXPECT_EQ(out(), r.expect) << r.name;
        EXPECT_EQ(as.err, 1) << r.name;
    }
}

TEST_F(listing, gripe_clean_line) {
    for (int16_t list : {0, 1}) {
        as.list = list;
        as.lerr = 0;
        gripe();
        EXPECT_EQ(out(), "");
        EXPECT_EQ(as.err, 0);
    }
}

// Once set, err stays set: a later clean line does not clear it.
TEST_F(listing, gripe_err_sticks) {
    as.list = 0;
    as.lin = as.rdlin = 1;
    as.rdname = as.srcfn;
    setline(" FOO\n");
    oprerr();
    gripe();
    as.lerr = 0;
    gripe();
    EXPECT_EQ(as.err, 1);
    EXPECT_EQ(out(), "PROG.ASM(1): ! Bad Operation  ->  FOO\n\r\n");
}

static const struct {
    const char *name;
    int32_t lin;
    const char *expect;
} places[] = {
    {"PROG.ASM",      100000, "PROG.ASM(100000): "},
    {"PROG.ASM",      -5,     "PROG.ASM(-5): "    },
    {"lib\\defs.inc", 2,      "lib\\defs.inc(2): "},
    {"",              3,      "(3): "             },
};

TEST_F(listing, gripe_names_the_file_read) {
    as.list = 0;
    for (const auto &p : places) {
        std::rewind(lst);
        ASSERT_EQ(ftruncate(fileno(lst), 0), 0);
        as.rdname = p.name;
        as.rdlin = p.lin;
        as.lerr = 0;
        setline(" END");
        rngerr();
        gripe();
        EXPECT_EQ(out(), std::string(p.expect) + "! Range Error  ->  END\r\n") << p.expect;
    }
}

// A report in the listing is not a counted line.
TEST_F(listing, gripe_not_counted) {
    as.lline = 20;
    as.lin = 1;
    setline(" FOO\n");
    oprerr();
    gripe();
    EXPECT_EQ(as.lline, 20);
}

// ---- write faults ---------------------------------------------------------------------

// A listing device that takes bytes up to its room and then refuses one write, as a full disk
// does; after that it would take bytes again, so what it is offered then shows whether the
// listing went on.
struct Device {
    explicit Device(size_t r) : room(r) {}
    size_t room;
    std::string took;      // the bytes that reached it
    bool refused = false;  // it has refused a write
    size_t later = 0;      // bytes offered after the refusal
};

static ssize_t devwrite(void *cookie, const char *buf, size_t n) {
    Device &d = *static_cast<Device *>(cookie);
    if (d.refused) {
        d.later += n;
        return ssize_t(n);
    }
    size_t k = d.took.size() + n <= d.room ? n : d.room - d.took.size();
    if (k == 0) {
        d.refused = true;
        errno = ENOSPC;
        return 0;  // the library takes a short count as the error; -1 would upset its count
    }
    d.took.append(buf, k);
    return ssize_t(k);
}

static const char lstmsg[] = "\n\a! Write Error in Listing File\n";

static size_t count(const std::string &s, const std::string &what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        n++;
    return n;
}

// Some 100,000 bytes of listing through every writer: held lines, text at once, a report.
static std::string writeall() {
    std::string want;
    for (int i = 0; i < 2000; i++) {
        std::string line = "line " + std::to_string(i) + std::string(40, '.') + "\n";
        lstwrite(line.data(), line.size());
        want += line;
    }
    lstput("\n\a! Write Error in Object File\n");
    want += "\n\a! Write Error in Object File\n";
    as.lerr = ErrOperation;
    gripe();
    want += "! Bad Operation  \r\n";
    for (int i = 0; i < 100; i++) {
        lstwrite("tail\n", 5);
        want += "tail\n";
    }
    return want;
}

// The device fills on the first bytes, within the first held block, at its end, past it, or
// never: the listing holds what fitted, the console is told once, and nothing is tried after.
TEST_F(listing, write_fault_is_reported_once_and_ends_the_listing) {
    for (size_t room :
         {size_t(0), size_t(5), size_t(4096), size_t(65536), size_t(70000), size_t(1) << 20}) {
        resetstate();
        as.pass = 2;
        as.list = 1;
        Device d(room);
        cookie_io_functions_t io = {nullptr, devwrite, nullptr, nullptr};
        FILE *f = fopencookie(&d, "w", io);
        ASSERT_NE(f, nullptr);
        as.stdlst = f;
        testing::internal::CaptureStderr();
        std::string want = writeall();
        int bad = lstclose();
        std::string err = testing::internal::GetCapturedStderr();
        bool full = room < want.size();
        EXPECT_EQ(d.took, want.substr(0, room)) << room;
        EXPECT_EQ(d.later, 0u) << room;
        EXPECT_EQ(count(err, lstmsg), full ? 1u : 0u) << room;
        EXPECT_EQ(err, full ? lstmsg : "") << room;
        EXPECT_EQ(bad, full ? 1 : 0) << room;
        EXPECT_EQ(as.lstbad, full ? 1 : 0) << room;
        EXPECT_EQ(as.stdlst, stdout) << room;
    }
}

// The console is no listing file: its faults are not the listing's.
TEST_F(listing, console_fault_is_no_listing_fault) {
    as.list = 0;
    Device d(3);
    cookie_io_functions_t io = {nullptr, devwrite, nullptr, nullptr};
    FILE *f = fopencookie(&d, "w", io);
    ASSERT_NE(f, nullptr);
    as.stdlst = f;
    testing::internal::CaptureStderr();
    writeall();
    lstflush();
    std::fflush(f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(as.lstbad, 0);
    as.stdlst = lst;
    std::fclose(f);
}

// A real listing file in a child whose files may not grow past limit: the file ends at the
// limit, the message comes once on stderr, and lstclose says the listing failed.
TEST_F(listing, file_size_limit_cuts_the_listing_file) {
    for (rlim_t limit :
         {rlim_t(0), rlim_t(100), rlim_t(4000), rlim_t(65536 + 100), rlim_t(1) << 20}) {
        int pfd[2];
        ASSERT_EQ(pipe(pfd), 0);
        std::fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(pfd[0]);
            dup2(pfd[1], 2);
            resetstate();
            as.pass = 2;
            as.list = 1;
            std::signal(SIGXFSZ, SIG_IGN);
            as.stdlst = openout("PROG.LST");
            if (!as.stdlst) _exit(3);
            struct rlimit rl = {limit, RLIM_INFINITY};
            if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(3);
            std::string want = writeall();
            _exit(lstclose() == (limit < want.size()) ? 0 : 4);
        }
        close(pfd[1]);
        std::string err;
        char buf[256];
        for (ssize_t n; (n = read(pfd[0], buf, sizeof buf)) > 0;)
            err.append(buf, size_t(n));
        close(pfd[0]);
        int st = 0;
        waitpid(pid, &st, 0);
        ASSERT_TRUE(WIFEXITED(st)) << limit;
        EXPECT_EQ(WEXITSTATUS(st), 0) << limit;
        resetstate();
        as.pass = 2;
        as.list = 1;
        FILE *f = std::tmpfile();
        as.stdlst = f;
        std::string want = writeall();
        lstflush();
        as.stdlst = lst;
        std::fclose(f);
        bool full = limit < want.size();
        EXPECT_EQ(readfile("PROG.LST"), want.substr(0, size_t(limit))) << limit;
        EXPECT_EQ(err, full ? lstmsg : "") << limit;
    }
}

// ---- the console and the editor's positions ----------------------------------------------

// On a terminal a progress line is shown when the last was shown 50 ms before or more; the
// one kept back is shown by conflush, and only the latest one waits.
TEST(console, progress_lines_are_spaced_out) {
    resetstate();
    as.con.term = 1;
    static const struct {
        const char *line;
        int64_t at;
        const char *shown;  // what reaches the console at this step
    } steps[] = {
        {"a\r",   1000, "a\r"},
        {"b\r",   1020, ""   },
        {"c\r",   1049, ""   },
        {"d\r",   1050, "d\r"},
        {"e\r",   1051, ""   },
        {nullptr, 0,    "e\r"}, // conflush
        {nullptr, 0,    ""   }, // nothing waits any more
    };
    for (const auto &s : steps) {
        testing::internal::CaptureStdout();
        if (s.line)
            conprogress(s.line, std::strlen(s.line), s.at);
        else
            conflush();
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), s.shown) << (s.line ? s.line : "flush");
    }
    resetstate();
}

// The line that conflush shows counts as shown at that moment: the next one waits its 50 ms
// like any other.
TEST(console, flushed_line_starts_the_wait) {
    resetstate();
    as.con.term = 1;
    testing::internal::CaptureStdout();
    conprogress("a\r", 2, 1000);
    conprogress("b\r", 2, 1010);
    conflush();
    const int64_t now = monotonicms();
    conprogress("c\r", 2, now);
    conprogress("d\r", 2, now + 49);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a\rb\r");
    testing::internal::CaptureStdout();
    conflush();
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "d\r");
    resetstate();
}

// The column an editor is given: the operand field's first character, or the statement's.
TEST(editor, statement_columns) {
    static const struct {
        const char *text;
        int32_t at, col;
    } cases[] = {
        {"START:  LDI 1+\n", 12, 13},
        {"\tDB\tX\n",        4,  5 },
        {"  L:\n",           -1, 3 },
        {"\tL:\n",           -1, 2 },
        {" FOO\n",           4,  2 }, // the operand field is empty
        {" FOO ;x\n",        5,  2 },
        {"",                 -1, 1 },
    };
    for (const auto &c : cases) {
        setline(c.text);
        EXPECT_EQ(stmtcol(c.at), c.col) << c.text;
    }
}
