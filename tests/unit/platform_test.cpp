#include "platform/platform.h"
#include "support.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace kelm;

class platform : public Scratch {};

static std::string slurp(FILE *f) {
    std::string s;
    if (!f) return "<null>";
    int c;
    while ((c = std::fgetc(f)) != EOF)
        s += char(c);
    std::fclose(f);
    return s;
}

TEST_F(platform, dosopen_matches_each_component_without_case) {
    mkdir("Sub", 0777);
    mkdir("Sub/Deeper", 0777);
    writefile("Sub/Deeper/Defs.Inc", "defs");
    writefile("prog.asm", "prog");
    static const struct {
        const char *name, *want;
    } cases[] = {
        {"PROG.ASM",                 "prog"  },
        {"prog.asm",                 "prog"  },
        {"SUB\\DEEPER\\DEFS.INC",    "defs"  },
        {"sub/deeper/defs.inc",      "defs"  },
        {".\\SUB\\DEEPER\\DEFS.INC", "defs"  },
        {"NOPE.ASM",                 "<null>"},
        {"SUB\\NOPE\\DEFS.INC",      "<null>"},
        {"",                         "<null>"},
        {"SUB",                      "<null>"}, // a directory is no file to read
    };
    for (auto &c : cases)
        EXPECT_EQ(slurp(dosopen(c.name, "r")), c.want) << c.name;
}

// A name that cannot be opened leaves the reason in errno: the search for its case hides none.
TEST_F(platform, dosopen_tells_why_it_failed) {
    mkdir("Sub", 0777);
    static const struct {
        const char *name;
        int why;
    } cases[] = {
        {"NOPE.ASM",      ENOENT},
        {"SUB\\NOPE.ASM", ENOENT},
        {"NODIR\\X.ASM",  ENOENT},
        {"",              ENOENT},
        {"SUB",           EISDIR},
        {"Sub",           EISDIR},
    };
    for (auto &c : cases) {
        errno = 0;
        EXPECT_EQ(dosopen(c.name, "r"), nullptr) << c.name;
        EXPECT_EQ(errno, c.why) << c.name;
    }
}

// A file is read whole up to the bound and refused past it: a regular file by its length,
// unread, and a stream that goes on after one byte more.
TEST_F(platform, readbounded_stops_one_byte_past_its_bound) {
    writefile("TEN", "0123456789");
    static const struct {
        uint64_t max;
        int got;
        uint64_t size;
        size_t kept;
    } cases[] = {
        {10, 0, 10, 10},
        {11, 0, 10, 10},
        {9,  1, 10, 0 },
        {0,  1, 10, 0 },
    };
    for (auto &c : cases) {
        FILE *f = std::fopen("TEN", "rb");
        std::vector<uint8_t> out;
        uint64_t size = 99;
        EXPECT_EQ(readbounded(f, c.max, &out, &size), c.got) << c.max;
        EXPECT_EQ(size, c.size) << c.max;
        EXPECT_EQ(out.size(), c.kept) << c.max;
        std::fclose(f);
    }
    // a pipe is a stream whose length is known only at its end
    for (uint64_t max : {10, 9}) {
        FILE *p = popen("printf 0123456789", "r");
        ASSERT_NE(p, nullptr);
        std::vector<uint8_t> out;
        uint64_t size = 99;
        EXPECT_EQ(readbounded(p, max, &out, &size), max < 10) << max;
        EXPECT_EQ(size, max < 10 ? 0u : 10u) << max;
        pclose(p);
    }
    FILE *zero = std::fopen("/dev/zero", "rb");
    ASSERT_NE(zero, nullptr);
    std::vector<uint8_t> out;
    uint64_t size = 99;
    EXPECT_EQ(readbounded(zero, 100000, &out, &size), 1);
    EXPECT_EQ(size, 0u) << "a stream's length is not known";
    std::fclose(zero);
}

// A text within the bound reads back from memory byte for byte, NUL bytes and all; one past
// it is refused and its stream closed.
TEST_F(platform, boundtext_copies_a_text_within_its_bound) {
    const std::string text("LDI 12 03 02 \r\n\0x\n", 19);
    writefile("P.PRO", text);
    int over = 1;
    EXPECT_EQ(slurp(boundtext(std::fopen("P.PRO", "r"), text.size(), &over)), text);
    EXPECT_EQ(over, 0);
    writefile("E.PRO", "");
    EXPECT_EQ(slurp(boundtext(std::fopen("E.PRO", "r"), 10, &over)), "");
    EXPECT_EQ(boundtext(std::fopen("P.PRO", "r"), text.size() - 1, &over), nullptr);
    EXPECT_EQ(over, 1);
}

TEST_F(platform, dosopen_prefers_the_exact_name) {
    writefile("PROG.ASM", "upper");
    writefile("prog.asm", "lower");
    EXPECT_EQ(slurp(dosopen("prog.asm", "r")), "lower");
    EXPECT_EQ(slurp(dosopen("PROG.ASM", "r")), "upper");
}

TEST_F(platform, dosout_reuses_an_existing_name) {
    mkdir("out", 0777);
    writefile("out/prog.lst", "old");
    EXPECT_EQ(dosout("OUT\\PROG.LST"), "./out/prog.lst");
    EXPECT_EQ(dosout("OUT\\PROG.BIN"), "./out/PROG.BIN");
    EXPECT_EQ(dosout("PROG.OBJ"), "./PROG.OBJ");
    EXPECT_EQ(dosout("NODIR\\PROG.OBJ"), "NODIR/PROG.OBJ");
}

TEST_F(platform, openprofile_searches_path) {
    mkdir("a", 0777);
    mkdir("b", 0777);
    writefile("b/inter.pro", "from b");
    const char *was = std::getenv("PATH");
    std::string keep = was ? was : "";
    setenv("PATH", "a::b", 1);
    EXPECT_EQ(slurp(openprofile("INTER.PRO")), "from b");
    writefile("INTER.PRO", "here");
    EXPECT_EQ(slurp(openprofile("INTER.PRO")), "here");
    setenv("PATH", keep.c_str(), 1);
}

// The command line upper-cases a name, absolute ones included, while a scratch directory's
// own name is mixed case, as temporary directories are: each component from the root on is
// matched without regard to case, with slashes or backslashes between them.
static std::string upper(std::string s, char sep) {
    for (char &c : s)
        c = c == '/' ? sep : char(std::toupper((unsigned char)c));
    return s;
}

TEST_F(platform, absolute_names_resolve_from_the_root) {
    mkdir("Sub", 0777);
    writefile("Sub/Defs.Inc", "defs");
    writefile("prog.asm", "prog");
    for (char sep : {'/', '\\'}) {
        const std::string up = upper(dir, sep);
        const struct {
            std::string name, want;
        } cases[] = {
            {dir + "/prog.asm",                    "prog"  },
            {up + sep + "PROG.ASM",                "prog"  },
            {up + sep + "SUB" + sep + "DEFS.INC",  "defs"  },
            {up + sep + "NOPE.ASM",                "<null>"},
            {up + sep + "NOPE" + sep + "DEFS.INC", "<null>"},
            {up + sep + "SUB",                     "<null>"},
        };
        for (auto &c : cases)
            EXPECT_EQ(slurp(dosopen(c.name.c_str(), "r")), c.want) << c.name;
        EXPECT_EQ(dosout((up + sep + "PROG.ASM").c_str()), dir + "/prog.asm");
        EXPECT_EQ(dosout((up + sep + "SUB" + sep + "PROG.LST").c_str()), dir + "/Sub/PROG.LST");
        EXPECT_EQ(dosout((up + sep + "NODIR" + sep + "P.OBJ").c_str()),
                  upper(dir, '/') + "/NODIR/P.OBJ");
    }
}

TEST_F(platform, openprofile_searches_absolute_path_directories) {
    mkdir("Bin", 0777);
    writefile("Bin/inter.pro", "from Bin");
    const char *was = std::getenv("PATH");
    std::string keep = was ? was : "";
    for (const std::string &path : {"/nonexistent:" + dir + "/Bin", upper(dir, '/') + "/BIN"}) {
        setenv("PATH", path.c_str(), 1);
        EXPECT_EQ(slurp(openprofile("INTER.PRO")), "from Bin") << path;
    }
    setenv("PATH", keep.c_str(), 1);
}

TEST_F(platform, textgets_reads_as_a_dos_text_stream) {
    writefile("t", "ab\r\ncd\re\n\r\nlast");
    FILE *f = std::fopen("t", "rb");
    char buf[8];
    static const char *want[] = {"ab\n", "cd\re\n", "\n", "last"};
    for (const char *w : want) {
        ASSERT_NE(textgets(buf, sizeof buf, f), nullptr);
        EXPECT_STREQ(buf, w);
    }
    EXPECT_EQ(textgets(buf, sizeof buf, f), nullptr);
    std::fclose(f);
}

TEST_F(platform, textgets_cuts_long_lines_into_pieces) {
    writefile("t", "0123456789\n");
    FILE *f = std::fopen("t", "rb");
    char buf[5];
    static const char *want[] = {"0123", "4567", "89\n"};
    for (const char *w : want) {
        ASSERT_NE(textgets(buf, sizeof buf, f), nullptr);
        EXPECT_STREQ(buf, w);
    }
    std::fclose(f);
}

// The pieces read through a stream buffer of any size, refilled in the middle of a piece, a
// line end or a CR LF pair: the same pieces, NUL bytes kept in them.
TEST_F(platform, textgets_pieces_do_not_depend_on_the_stream_buffer) {
    writefile("t", std::string("ab\0c\r\nxxxxxxxxx\r\nq\r\r\nend", 24));
    static const std::string want[] = {
        std::string("ab\0c\n", 5), "xxxxx", "xxxx\n", "q\r\n", "end",
    };
    for (size_t size : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(7)}) {
        FILE *f = std::fopen("t", "rb");
        if (size) std::setvbuf(f, nullptr, _IOFBF, size);
        for (const std::string &w : want) {
            char buf[6];
            ASSERT_NE(textgets(buf, sizeof buf, f), nullptr) << size;
            size_t len = w.size();
            EXPECT_EQ(std::string(buf, len), w) << size;
            EXPECT_EQ(buf[len], 0) << size;
        }
        char buf[6];
        EXPECT_EQ(textgets(buf, sizeof buf, f), nullptr) << size;
        std::fclose(f);
    }
}

// Every way a piece can end reads alike whatever the stream's buffer: NUL bytes counted in
// the length, CR LF folded, a CR cut from its LF by the piece's end or by the file's end.
// The text and the pieces wanted, parted by '|', run to their sizeof and start with xs x's.
#define PIECES(name, text, n, want, xs)                                                            \
    { name, std::string(text, sizeof text - 1), n, std::string(want, sizeof want - 1), xs }
TEST_F(platform, textpiece_counts_every_byte_of_a_piece) {
    const struct {
        const char *name;
        std::string text;
        int n;
        std::string want;
        size_t xs;
    } table[] = {
        PIECES("nul", "a\0b\n\0\n", 8, "a\0b\n|\0\n", 0),
        PIECES("nul at end", "ab\0", 8, "ab\0", 0),
        PIECES("crlf", "ab\r\ncd\r\n", 8, "ab\n|cd\n", 0),
        PIECES("cr cut", "abc\r\nd", 5, "abc\n|d", 0),
        PIECES("cr alone", "abc\rd\n", 5, "abc\r|d\n", 0),
        PIECES("cr last", "ab\r", 8, "ab\r", 0),
        PIECES("no newline", "abcdefg", 4, "abc|def|g", 0),
        PIECES("full piece", "\r\ny", 256, "|\n|y", 255),
        PIECES("cut crlf", "\r\ny", 256, "\n|y", 254),
    };
    for (auto c : table) {
        c.text.insert(0, c.xs, 'x');
        c.want.insert(0, c.xs, 'x');
        writefile("t", c.text);
        for (size_t size : {size_t(0), size_t(1), size_t(3)}) {
            FILE *f = std::fopen("t", "rb");
            if (size) std::setvbuf(f, nullptr, _IOFBF, size);
            std::vector<char> buf(size_t(c.n));
            for (size_t at = 0; at <= c.want.size();) {
                size_t bar = c.want.find('|', at);
                if (bar == std::string::npos) bar = c.want.size();
                const std::string w = c.want.substr(at, bar - at);
                at = bar + 1;
                ASSERT_EQ(textpiece(buf.data(), c.n, f), int(w.size())) << c.name << " " << size;
                EXPECT_EQ(std::string(buf.data(), w.size()), w) << c.name << " " << size;
                EXPECT_EQ(buf[w.size()], 0) << c.name << " " << size;
            }
            EXPECT_EQ(textpiece(buf.data(), c.n, f), -1) << c.name << " " << size;
            std::fclose(f);
        }
    }
}
#undef PIECES

// The object file's descriptor calls: a created file is empty, takes what is written, can be
// reserved ahead and cut back; only a regular file counts as one.
TEST_F(platform, raw_files_write_reserve_and_cut) {
    writefile("obj", "old bytes");
    int fd = rawcreate("obj");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(readfile("obj"), "");
    EXPECT_EQ(rawregular(fd), 1);
    EXPECT_EQ(rawwrite(fd, "abc", 3), 3);
    EXPECT_EQ(rawreserve(fd, 3, 4096), 1);
    EXPECT_EQ(readfile("obj").size(), 4096u);
    EXPECT_EQ(rawcut(fd, 3), 1);
    rawclose(fd);
    EXPECT_EQ(readfile("obj"), "abc");
    mkdir("dir", 0777);
    EXPECT_EQ(rawcreate("dir"), -1);
    int nul = rawcreate("/dev/null");
    ASSERT_GE(nul, 0);
    EXPECT_EQ(rawregular(nul), 0);
    rawclose(nul);
    EXPECT_EQ(rawregular(-1), 0);
}

// Only a file-size limit below n keeps a file of n bytes from fitting.
TEST_F(platform, rawfits_follows_the_file_size_limit) {
    struct rlimit was;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
    static const struct {
        rlim_t limit;
        int64_t n;
        int want;
    } cases[] = {
        {RLIM_INFINITY, int64_t(1) << 40, 1},
        {65536,         65536,            1},
        {65536,         65537,            0},
        {0,             1,                0},
    };
    for (auto &c : cases) {
        if (c.limit != RLIM_INFINITY && was.rlim_max != RLIM_INFINITY && c.limit > was.rlim_max)
            continue;
        if (c.limit == RLIM_INFINITY && was.rlim_max != RLIM_INFINITY) continue;
        struct rlimit rl = {c.limit, was.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &rl), 0);
        EXPECT_EQ(rawfits(c.n), c.want) << c.limit << " " << c.n;
    }
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &was), 0);
}

// A stream is the same file as a descriptor or stream on that file, by another name too,
// and no other; a device is no regular file.
TEST_F(platform, samefile_tells_the_file_behind_a_stream) {
    writefile("a", "x");
    writefile("b", "x");
    ASSERT_EQ(link("a", "alias"), 0);
    FILE *a = std::fopen("a", "rb");
    FILE *alias = std::fopen("alias", "rb");
    FILE *b = std::fopen("b", "rb");
    FILE *dev = std::fopen("/dev/null", "rb");
    int fd = rawcreate("b");
    EXPECT_EQ(regularstream(a), 1);
    EXPECT_EQ(regularstream(dev), 0);
    EXPECT_EQ(samestream(a, alias), 1);
    EXPECT_EQ(samestream(a, b), 0);
    EXPECT_EQ(samefile(b, fd), 1);
    EXPECT_EQ(samefile(a, fd), 0);
    EXPECT_EQ(samefile(a, -1), 0);
    rawclose(fd);
    for (FILE *f : {a, alias, b, dev})
        std::fclose(f);
}

// An output file holds what was written to it, whatever it held before; cut on the way, it
// reads as written so far.
TEST_F(platform, openout_replaces_what_the_file_held) {
    static const struct {
        const char *old, *first, *rest;
    } cases[] = {
        {nullptr,        "abc", "def"},
        {"",             "abc", ""   },
        {"x",            "abc", "def"},
        {"0123456789AB", "abc", "def"},
        {"0123456789AB", "",    ""   },
    };
    for (auto &c : cases) {
        std::remove("out");
        if (c.old) writefile("out", c.old);
        FILE *f = openout("out");
        ASSERT_NE(f, nullptr);
        std::fputs(c.first, f);
        cutout(f);
        EXPECT_EQ(readfile("out"), c.first) << (c.old ? c.old : "(none)");
        std::fputs(c.rest, f);
        EXPECT_EQ(closeout(f), 0);
        EXPECT_EQ(readfile("out"), std::string(c.first) + c.rest) << (c.old ? c.old : "(none)");
    }
    mkdir("dir", 0777);
    EXPECT_EQ(openout("dir"), nullptr);
}

TEST_F(platform, datetext_follows_source_date_epoch) {
    static const struct {
        const char *epoch, *want;
    } cases[] = {
        {"0",            "Thu Jan 01 00:00:00 1970"},
        {"834011348",    "Wed Jun 05 21:49:08 1996"},
        {"253402300799", "Fri Dec 31 23:59:59 9999"},
    };
    for (auto &c : cases) {
        setenv("SOURCE_DATE_EPOCH", c.epoch, 1);
        char buf[25];
        EXPECT_EQ(checkclock(stderr), 0);
        datetext(buf);
        EXPECT_STREQ(buf, c.want) << c.epoch;
    }
    unsetenv("SOURCE_DATE_EPOCH");
}

TEST_F(platform, checkclock_rejects_malformed_epochs) {
    static const char *bad[] = {"", "12ab", "-5", " 5", "1e9", "253402300800"};
    for (const char *b : bad) {
        setenv("SOURCE_DATE_EPOCH", b, 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(checkclock(stderr), -1) << b;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("SOURCE_DATE_EPOCH"),
                  std::string::npos);
    }
    unsetenv("SOURCE_DATE_EPOCH");
    EXPECT_EQ(checkclock(stderr), 0);
}

// A table keeps every value through each way it grows: in memory of its own while small, into
// reserved address space once large, and on into a larger reservation when it outgrows that.
TEST(table, keeps_its_values_as_it_grows) {
    Table<uint32_t> t(false);
    const size_t past = (size_t(64) << 20) / sizeof(uint32_t) + 1000;  // past the first reservation
    const uint32_t *at = nullptr;
    int small = 0, large = 0;  // the moves while under 2 MiB, and after
    for (uint32_t i = 0; i < past; i++) {
        t.append(&i, &i + 1);
        if (t.data() == at) continue;
        at = t.data();
        (t.size() * sizeof(uint32_t) < (size_t(2) << 20) ? small : large)++;
    }
    ASSERT_EQ(t.size(), past);
    for (uint32_t i = 0; i < past; i++)
        ASSERT_EQ(t[i], i) << i;
    EXPECT_GT(small, 1);
#if defined(__linux__)
    // reserved by the time it holds 2 MiB, it moves once more only when it outgrows that;
    // doubling would move five times on the way to 64 MiB
    EXPECT_EQ(large, 1);
#else
    EXPECT_GT(large, 1);
#endif
    t.resize(past + 3, 7u);
    EXPECT_EQ(t[past - 1], uint32_t(past - 1));
    EXPECT_EQ(t[past + 2], 7u);
}

// A table filled anew holds only the new values, in the memory it had.
TEST(table, assign_replaces_every_value) {
    Table<uint64_t> t(true);
    t.assign(size_t(1) << 20, 5u);  // 8 MiB: reserved
    const uint64_t *at = t.data();
    t.assign(size_t(1) << 19, 0u);
    EXPECT_EQ(t.data(), at);
    ASSERT_EQ(t.size(), size_t(1) << 19);
    for (size_t i = 0; i < t.size(); i++)
        ASSERT_EQ(t[i], 0u) << i;
    t.clear();
    EXPECT_TRUE(t.empty());
    const uint64_t v[] = {1, 2, 3};
    t.append(v, v + 3);
    EXPECT_EQ(t[0] + t[1] + t[2], 6u);
}
