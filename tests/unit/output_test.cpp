/*
 * Checks the object file writer byte by byte, and genasc, which turns an object file into a plain
 * image. Records go through relopen, the put calls and relclose; road issues them as name, size,
 * items and start address, and the file is read back after the close. For failures, limited runs
 * the same road in a forked child under a file size limit, and a model with a byte budget predicts
 * the file and the messages. The image tests check the files genasc leaves, the names in as and
 * the error text.
 */
#include "base/fatal.h"
#include "driver/driver.h"
#include "output/output.h"
#include "state/state.h"
#include "support.h"
#include "symbols/symbols.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace kelm;

static const char wmsg[] = "\n\a! Write Error in Object File\n";

// One producer's call: the item code, the value and the name it hands to putrel.
struct Put {
    ObjItem item;
    int32_t field;
    const char *symbol;
};

// Builds strings that may hold zero bytes, which a plain literal would end at.
static std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s += char(b);
    return s;
}

static int count(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// Hands p to putrel; its verdict.
static int give(const Put &p) { return putrel(p.item, p.field, p.symbol); }

// The writer's whole road as the driver's pass 2 takes it; "|" on stdlst after each step
// shows where the messages fall.
static void road(const char *objfn, int32_t loc, int16_t endv, const std::vector<Put> &puts) {
    // The three fields are the input of the frame: putname takes the name from as.objfn, putsz the
    // size from as.loc and putend the start address from as.endv. They have to be set before the
    // first put.
    std::strcpy(as.objfn, objfn);
    as.loc = loc;
    as.endv = endv;
    putname();
    std::fputs("|", as.stdlst);
    putsz();
    std::fputs("|", as.stdlst);
    for (auto &p : puts) {
        give(p);
        std::fputs("|", as.stdlst);
    }
    putend();
    std::fputs("|", as.stdlst);
}

// ---- the format ------------------------------------------------------------------------

class output_object : public Scratch {};

TEST_F(output_object, whole_files) {
    // The frame is a byte of name length plus 4, up to 8 characters of name, four bytes of size,
    // the items, and two bytes of start address, low byte first. PROG gives 8, and names of eight
    // characters or more give 12. Some literals are split because a following letter A to F would
    // be read as part of the hex escape.
    static const struct {
        // The module name loses its extension and what stands before the last backslash. A drive
        // without a backslash stays, so B:X.OBJ gives B:X, and .OBJ gives an empty name with
        // length byte 4.
        const char *objfn;
        // The size keeps 32 bits, so 0x12345 comes out as 45 23 01 00; the start address keeps 16.
        int32_t loc;
        int16_t endv;
        std::vector<Put> puts;
        std::string want;
    } cases[] = {
        {"PROG.OBJ",
         3,                             0,
         {{ObjItem::Abs, 0x12, 0}, {ObjItem::Abs, 0x34, 0}, {ObjItem::Abs, 0x56, 0}},
         bytes({8, 'P', 'R', 'O', 'G', 3, 0, 0, 0, 0x12, 0x34, 0x56, 0, 0})                                                                   },
        {"PROG.OBJ",           0,       0,      {},                                   bytes({8, 'P', 'R', 'O', 'G', 0, 0, 0, 0, 0, 0})        },
        {"LONGMODULE.OBJ",     0,       0,      {},                                   "\x0cLONGMODU" + bytes({0, 0, 0, 0, 0, 0})              },
        {"ABCDEFGH.OBJ",
         0,                             0,
         {},
         "\x0c"
         "ABCDEFGH" +
             bytes({0, 0, 0, 0, 0, 0})                                                                                                        },
        {"C:\\WORK\\PROG.OBJ", 0,       0,      {},                                   "\x08PROG" + bytes({0, 0, 0, 0, 0, 0})                  },
        {"B:X.OBJ",
         0,                             0,
         {},
         "\x07"
         "B:X" +
             bytes({0, 0, 0, 0, 0, 0})                                                                                                        },
        {"A\\B.C\\D.OBJ",
         0,                             0,
         {},
         "\x05"
         "D" +
             bytes({0, 0, 0, 0, 0, 0})                                                                                                        },
        {".OBJ",               0,       0,      {},                                   bytes({4, 0, 0, 0, 0, 0, 0})                            },
        {"PROG.OBJ",           0x12345, 0x1234, {},                                   "\x08PROG" + bytes({0x45, 0x23, 1, 0, 0x34, 0x12})      },
        {"PROG.OBJ",           -2,      -2,     {},                                   "\x08PROG" + bytes({0xFE, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF})},
        {"PROG.OBJ",
         2,                             0,
         {{ObjItem::Rel, 0x0104, 0},
          {ObjItem::Entry, 0x0104, "LONGNAME12"},
          {ObjItem::Ext, 0x20, "X"}},
         "\x08PROG" + bytes({2, 0, 0, 0, 4, 1, 4, 1, 0x0C}) + "LONGNAME" +
             bytes({0x20, 0, 5, 'X', 0, 0})                                                                                                   },
    };
    for (auto &c : cases) {
        // Also puts as.loc and as.endv back, and with them the writer's flags, so no row inherits
        // from the one before.
        resetstate();
        as.stdlst = stdout;
        ASSERT_EQ(relopen("out.obj"), 1);
        road(c.objfn, c.loc, c.endv, c.puts);
        EXPECT_EQ(relclose(), 0) << c.objfn;
        EXPECT_EQ(readfile("out.obj"), c.want) << c.objfn;
    }
}

TEST_F(output_object, items) {
    // The item code decides the width: Abs writes the low byte, Rel and Start two bytes, Size
    // four, and higher bits are dropped without an error. Ext and Entry write a word and then a
    // name record, while Name ignores the value and Close writes nothing even when given both.
    static const struct {
        Put put;
        std::string want;
    } cases[] = {
        {{ObjItem::Size, -2, 0},                 bytes({0xFE, 0xFF, 0xFF, 0xFF}) },
        {{ObjItem::Rel, -2, 0},                  bytes({0xFE, 0xFF})             },
        {{ObjItem::Abs, -2, 0},                  bytes({0xFE})                   },
        {{ObjItem::Size, 0x00010302, 0},         bytes({2, 3, 1, 0})             },
        {{ObjItem::Rel, 0x00010302, 0},          bytes({2, 3})                   },
        {{ObjItem::Abs, 0x00010302, 0},          bytes({2})                      },
        {{ObjItem::Start, 0x12345678, 0},        bytes({0x78, 0x56})             },
        {{ObjItem::Size, INT32_MIN, 0},          bytes({0, 0, 0, 0x80})          },
        {{ObjItem::Close, 0x12345678, "NAME"},   ""                              },
        {{ObjItem::Name, 0, ""},                 bytes({4})                      },
        {{ObjItem::Name, 7, "ABCDEFGHIJ"},
         "\x0c"
         "ABCDEFGH"                                                              },
        {{ObjItem::Ext, 0x10203, "AB"},          bytes({3, 2, 6, 'A', 'B'})      },
        {{ObjItem::Entry, 0x0104, "LONGNAME12"}, bytes({4, 1, 0x0C}) + "LONGNAME"},
        {{ObjItem::Entry, -1, "\xE9"},           bytes({0xFF, 0xFF, 5, 0xE9})    },
    };
    for (auto &c : cases) {
        // Opening again empties the file, so the bytes read back belong to this item alone.
        ASSERT_EQ(relopen("out.obj"), 1);
        EXPECT_EQ(give(c.put), 1) << int(c.put.item);
        EXPECT_EQ(relclose(), 0);
        EXPECT_EQ(readfile("out.obj"), c.want) << int(c.put.item) << " " << c.put.field;
    }
}

TEST_F(output_object, steps) {
    ASSERT_EQ(relopen("out.obj"), 1);
    EXPECT_EQ(putbits(0x1FF), 1);
    EXPECT_EQ(putfld(0x11223344), 1);
    EXPECT_EQ(putfld32(0x11223344), 1);
    EXPECT_EQ(putprogname("AB"), 1);
    EXPECT_EQ(relclose(), 0);
    // In order: one byte from putbits, two from putfld, four from putfld32, then the name record
    // with 2 + 4 as its length byte.
    EXPECT_EQ(readfile("out.obj"), bytes({0xFF, 0x44, 0x33, 0x44, 0x33, 0x22, 0x11, 6, 'A', 'B'}));
}

TEST_F(output_object, open_and_close) {
    writefile("out.obj", "old contents");
    // Fixes the mask so the expected mode is known: 0666 without 022 is 0644.
    umask(022);
    ASSERT_EQ(relopen("out.obj"), 1);
    EXPECT_GE(as.rel_handle, 0);
    as.relbad = 1;  // a failure of an earlier run is forgotten
    ASSERT_EQ(relopen("out.obj"), 1);
    EXPECT_EQ(as.relbad, 0);
    give({ObjItem::Size, 0x01020304, 0});
    EXPECT_EQ(relclose(), 0);
    EXPECT_EQ(as.rel_handle, -1);
    EXPECT_EQ(relclose(), 0);  // the wind-up closes again
    // Four bytes and no more: the old contents are gone, and no space reserved ahead may be left
    // in the length.
    EXPECT_EQ(readfile("out.obj"), bytes({4, 3, 2, 1}));
    struct stat sb;
    ASSERT_EQ(stat("out.obj", &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0644u);
    EXPECT_EQ(sb.st_size, 4);
    EXPECT_EQ(relopen("nodir/out.obj"), 0);
    // A failed open must leave no handle behind, not even the number of an earlier file.
    EXPECT_EQ(as.rel_handle, -1);
}

// Without a file every byte fails, so the item rules show in the message count.
TEST_F(output_object, failed_bytes_follow_the_item_rules) {
    static const struct {
        Put put;
        // A word or long stops at its first failed byte, so it gives one message and not two or
        // four. A name goes on after a failed length byte and stops at its first failed character,
        // which makes two, or one if the name is empty. Ext and Entry skip the name once the word
        // has failed.
        int ok, msgs;
    } cases[] = {
        {{ObjItem::Abs, 1, 0},       0, 1},
        {{ObjItem::Rel, 1, 0},       0, 1},
        {{ObjItem::Start, 1, 0},     0, 1},
        {{ObjItem::Size, 1, 0},      0, 1},
        {{ObjItem::Name, 0, "ABC"},  0, 2},
        {{ObjItem::Name, 0, ""},     0, 1},
        {{ObjItem::Ext, 0, "ABC"},   0, 1},
        {{ObjItem::Entry, 0, "ABC"}, 0, 1},
        {{ObjItem::Close, 0, "ABC"}, 1, 0},
    };
    FILE *lst = std::fopen("lst", "w+");
    ASSERT_NE(lst, nullptr);
    as.stdlst = lst;
    for (auto &c : cases) {
        // Empties the listing and goes back to its start, so each row's messages are counted
        // alone.
        ASSERT_EQ(ftruncate(fileno(lst), 0), 0);
        std::rewind(lst);
        as.relbad = 0;
        EXPECT_EQ(give(c.put), c.ok) << int(c.put.item);
        std::fflush(lst);
        EXPECT_EQ(count(readfile("lst"), wmsg), c.msgs) << int(c.put.item);
        EXPECT_EQ(as.relbad, c.msgs ? 1 : 0) << int(c.put.item);
    }
    // The last row, Close, leaves relbad at 0; one more failed byte sets it, and relclose has to
    // report it even though no file is open.
    give({ObjItem::Abs, 1, 0});
    as.stdlst = stdout;
    std::fclose(lst);
    EXPECT_EQ(relclose(), 1);
}

// ---- failures at the byte, against a model of the unbuffered writer --------------------

// The unbuffered writer with a byte budget: each byte past it fails and is reported.
struct Model {
    size_t budget;
    std::string obj, lst;
};

static bool mput(Model &m, uint32_t b) {
    // The file's own length serves as the position, so after the budget is used up no later byte
    // gets in and the file is always a plain prefix of the full output.
    if (m.obj.size() < m.budget) {
        m.obj += char(b & 0xFF);
        return true;
    }
    m.lst += wmsg;
    return false;
}

// The short-circuit is part of the model: if the low byte fails, the high byte is neither tried
// nor reported.
static bool mword(Model &m, uint32_t f) { return mput(m, f) && mput(m, f >> 8); }

static void mname(Model &m, const char *s) {
    size_t j = std::min<size_t>(std::strlen(s), 8);
    // The result is dropped on purpose, since the writer tries the first character even after a
    // failed length byte. With no budget left, a name therefore costs two messages.
    mput(m, uint32_t(j + 4));
    for (size_t i = 0; i < j; i++)
        if (!mput(m, uint8_t(s[i]))) break;
}

static void mitem(Model &m, const Put &p) {
    uint32_t f = uint32_t(p.field);
    switch (p.item) {
    case ObjItem::Abs: mput(m, f); break;
    case ObjItem::Rel:
    case ObjItem::Start: mword(m, f); break;
    case ObjItem::Name: mname(m, p.symbol); break;
    case ObjItem::Ext:
    case ObjItem::Entry:
        if (mword(m, f)) mname(m, p.symbol);
        break;
    case ObjItem::Size:
        for (int i = 0; i < 4; i++)
            if (!mput(m, f >> (8 * i))) break;
        break;
    case ObjItem::Close: break;
    }
}

// Follows the order of road and puts its bars in the same places, so the two listings can be
// compared as text. The module name is passed ready-made, without path or extension.
static Model model(size_t budget, const char *module, int32_t loc, int16_t endv,
                   const std::vector<Put> &puts) {
    Model m{budget, "", ""};
    mitem(m, {ObjItem::Name, 0, module});
    m.lst += "|";
    mitem(m, {ObjItem::Size, loc, 0});
    m.lst += "|";
    for (auto &p : puts) {
        mitem(m, p);
        m.lst += "|";
    }
    mitem(m, {ObjItem::Start, endv, 0});
    m.lst += "|";
    return m;
}

struct Outcome {
    std::string obj, lst;
    int exited;  // the child's exit status, -1 when a signal ended it
};

static std::string drain(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, size_t(n));
    return s;
}

// The road in a child whose files may not grow past limit, set before the object file is
// opened, or after it (late), when the room reserved ahead no longer holds.
static Outcome limited(rlim_t limit, bool late, const std::vector<Put> &puts) {
    int pfd[2];
    if (pipe(pfd) != 0) return {"", "", -2};
    // Empties the stdio buffers before the fork; otherwise text waiting in them would exist in
    // both processes and could be written twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(pfd[0]);
        resetstate();
        // With the signal ignored, a write beyond the limit fails with an error the writer can
        // report, where the default action would end the child.
        std::signal(SIGXFSZ, SIG_IGN);
        as.stdlst = fdopen(pfd[1], "w");
        // Only the child's soft limit changes, so the parent's files are not affected. The listing
        // goes through a pipe, which a file size limit does not touch, so messages still arrive
        // when the object file is full.
        struct rlimit rl = {limit, RLIM_INFINITY};
        if (!late && setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(3);
        if (!relopen("LONGNAME.OBJ")) _exit(4);
        if (late && setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(3);
        road("LONGNAME.OBJ", 7, 0x0302, puts);
        int bad = relclose();
        // _exit does not flush stdio streams, so without this close the messages could be lost.
        std::fclose(as.stdlst);
        // Status 5 means that the result of relclose and as.relbad disagree; 3 and 4 tell a
        // refused limit or a failed open from a writer error.
        _exit(bad == (as.relbad != 0) ? 0 : 5);
    }
    // The parent must give up its write end, or drain would wait for an end of file that cannot
    // come while that end is open.
    close(pfd[1]);
    Outcome o;
    // Reading comes before waitpid: a child that filled the pipe would block in its write and not
    // exit while the parent waited for it.
    o.lst = drain(pfd[0]);
    close(pfd[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    o.exited = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    o.obj = readfile("LONGNAME.OBJ");
    return o;
}

static const std::vector<Put> small = {
    {ObjItem::Abs,   0x12,       0           },
    {ObjItem::Abs,   0x34,       0           },
    {ObjItem::Rel,   0x5678,     0           },
    {ObjItem::Size,  0x01020304, 0           },
    {ObjItem::Ext,   0x0104,     "LONGNAME12"},
    {ObjItem::Entry, 0x0203,     "AB"        },
    {ObjItem::Name,  0,          "XY"        },
};

// Every limit from the empty file to past its end: inside the header, a word, a long, the
// name records and the start address.
TEST_F(output_object, limit_at_every_byte) {
    Model whole = model(SIZE_MAX, "LONGNAME", 7, 0x0302, small);
    // 13 bytes of name and size, 27 of items and 2 of start address. The check keeps the loop's
    // range tied to the sample: limits 42 and 43 are the ones under which nothing fails.
    ASSERT_EQ(whole.obj.size(), 42u);
    for (size_t limit = 0; limit <= whole.obj.size() + 1; limit++) {
        Model m = model(limit, "LONGNAME", 7, 0x0302, small);
        Outcome o = limited(limit, false, small);
        EXPECT_EQ(o.exited, 0) << limit;
        EXPECT_EQ(o.obj, m.obj) << limit;
        EXPECT_EQ(o.lst, m.lst) << limit;  // each message at the byte that failed
    }
}

// Room reserved before the limit fell: the bytes and the count stay those of the model.
TEST_F(output_object, limit_lowered_under_reserved_room) {
    Model whole = model(SIZE_MAX, "LONGNAME", 7, 0x0302, small);
    for (size_t limit = 0; limit <= whole.obj.size() + 1; limit++) {
        Model m = model(limit, "LONGNAME", 7, 0x0302, small);
        Outcome o = limited(limit, true, small);
        EXPECT_EQ(o.exited, 0) << limit;
        EXPECT_EQ(o.obj, m.obj) << limit;
        // Only the number of messages is compared, not where they fall among the bars: the writer
        // holds bytes back, and a limit that drops after the room was reserved may be noticed at a
        // later step.
        EXPECT_EQ(count(o.lst, wmsg), count(m.lst, wmsg)) << limit;
    }
}

static std::vector<Put> large() {
    std::vector<Put> puts;
    // Mixes 30000 words, 120 entries of 11 bytes and single bytes to 181200 bytes, 181215 with the
    // frame. The mixed widths put words and names across block borders instead of lining every
    // item up with them.
    for (int i = 0; i < 150000; i++) {
        if (i % 5 == 0)
            puts.push_back({ObjItem::Rel, i * 7, 0});
        else if (i % 997 == 0)
            puts.push_back({ObjItem::Entry, i, "ENTRYNAME"});
        else
            puts.push_back({ObjItem::Abs, i, 0});
    }
    return puts;
}

// Past the first blocks of held bytes: the limit is met while bytes are held back.
TEST_F(output_object, limit_beyond_the_first_blocks) {
    std::vector<Put> puts = large();
    Model whole = model(SIZE_MAX, "LONGNAME", 7, 0x0302, puts);
    ASSERT_GT(whole.obj.size(), 2u * 65536);
    // Limits one byte before, at and shortly after the 65536-byte borders, some in the middle of a
    // block, and one that lets only the last byte of the file fail.
    const size_t limits[] = {
        65535,         65536,          65536 + 7,         65536 + 30000,
        2 * 65536 - 3, 2 * 65536 + 11, 2 * 65536 + 40000, whole.obj.size() - 1};
    for (size_t limit : limits) {
        Model m = model(limit, "LONGNAME", 7, 0x0302, puts);
        for (bool late : {false, true}) {
            Outcome o = limited(limit, late, puts);
            EXPECT_EQ(o.exited, 0) << limit << " " << late;
            // Compares inside EXPECT_TRUE so that a failure prints the two lengths and not some
            // hundred thousand bytes.
            EXPECT_TRUE(o.obj == m.obj)
                << limit << " " << late << ": " << o.obj.size() << " bytes for " << m.obj.size();
            if (late)
                EXPECT_EQ(count(o.lst, wmsg), count(m.lst, wmsg)) << limit;
            else
                EXPECT_TRUE(o.lst == m.lst) << limit;
        }
    }
}

TEST_F(output_object, large_file_is_exact) {
    std::vector<Put> puts = large();
    Model m = model(SIZE_MAX, "LONGNAME", 7, 0x0302, puts);
    as.stdlst = std::fopen("lst", "w");
    ASSERT_NE(as.stdlst, nullptr);
    ASSERT_EQ(relopen("LONGNAME.OBJ"), 1);
    road("LONGNAME.OBJ", 7, 0x0302, puts);
    EXPECT_EQ(relclose(), 0);
    std::fclose(as.stdlst);
    as.stdlst = stdout;
    EXPECT_TRUE(readfile("LONGNAME.OBJ") == m.obj);
    // The model's listing is nothing but bars here, so this also shows that a run without failures
    // prints no message.
    EXPECT_EQ(readfile("lst"), m.lst);
}

// A limit the file never reaches is never touched: no size signal where none is due.
TEST_F(output_object, limit_not_reached_raises_nothing) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        resetstate();
        as.stdlst = stdout;
        // A limit of 100 is well above the 42 bytes of the sample. The size signal keeps its
        // default action in this child, so a writer that reserved room past the limit would be
        // killed, and the WIFEXITED check would name the signal.
        struct rlimit rl = {100, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(3);
        if (!relopen("LONGNAME.OBJ")) _exit(4);
        road("LONGNAME.OBJ", 7, 0x0302, small);
        _exit(relclose() ? 5 : 0);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st)) << "signal " << (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_EQ(readfile("LONGNAME.OBJ"), model(SIZE_MAX, "LONGNAME", 7, 0x0302, small).obj);
}

// A fatal end in the middle of pass 2: the wind-up's close leaves what was written.
TEST_F(output_object, close_writes_held_bytes) {
    ASSERT_EQ(relopen("out.obj"), 1);
    for (int i = 0; i < 1000; i++) {
        give({ObjItem::Abs, i, 0});
    }
    // No putend comes before this, so the file has neither frame nor start address. The thousand
    // bytes must come out of the close alone, each the low byte of its number.
    relclose();
    std::string want;
    for (int i = 0; i < 1000; i++)
        want += char(i & 0xFF);
    EXPECT_EQ(readfile("out.obj"), want);
}

// Code items of one to four bytes, as the statements emit them, among words, through three
// blocks and the reservations between them: every byte in order, each an item of its own.
TEST_F(output_object, code_bytes_through_the_blocks) {
    ASSERT_EQ(relopen("out.obj"), 1);
    std::string want;
    for (int i = 0; i < 100000; i++) {
        // Multiplied as unsigned so that the overflow wraps; the bytes then differ from item to
        // item, and a swapped or repeated one shows.
        const int32_t v = int32_t(0x9E3779B9u * uint32_t(i + 1));
        if (i % 7 == 6) {
            putrel(ObjItem::Rel, v);
            want += char(v & 0xFF);
            want += char(v >> 8 & 0xFF);
            continue;
        }
        // Lengths run 1, 2, 3, 4 in turn and each seventh item is a word instead. As 4 and 7 share
        // no factor, the word falls in a different place of the cycle each time.
        const int n = 1 + i % 4;
        objemit(Emit::Abs, v, n);
        for (int k = 0; k < n; k++)
            want += char(uint32_t(v) >> (8 * k) & 0xFF);
    }
    ASSERT_GT(want.size(), 3u * 65536);
    EXPECT_EQ(relclose(), 0);
    EXPECT_TRUE(readfile("out.obj") == want);
}

// ---- the image --------------------------------------------------------------------------

class output_image : public Scratch {};

static int trap(void (*f)()) {
    try {
        f();
    } catch (const Fatal &e) {
        // the message goes out as the run's frame shows it
        fatalshow(e);
        return e.status;
    }
    // Zero stands for a normal return; the fatal ends tested here carry status 1.
    return 0;
}

static bool exists(const char *name) {
    struct stat sb;
    return stat(name, &sb) == 0;
}

TEST_F(output_image, code_bytes_only) {
    std::string big;
    for (int i = 0; i < 70001; i++)
        big += char(i * 13);
    // The largest header: length byte 255 stands for 251 characters of name, followed by the size
    // 2, so of "xyz" only "xy" is code.
    std::string hdr255 = "\xff" + std::string(251, 'N') + bytes({2, 0, 0, 0});
    // The first byte less 4 is the length of the name to skip; four bytes of size follow, then the
    // code. A first byte below 4, a header cut short or a negative size gives an empty image. If
    // the file holds less code than the size says, what is there is copied; what lies beyond the
    // size, such as the start address, is left out.
    const struct {
        std::string obj, want;
    } cases[] = {
        {"\x08PROG" + bytes({3, 0, 0, 0, 0x12, 0x34, 0x56, 0, 0}),             bytes({0x12, 0x34, 0x56})},
        {"\x08PROG" + bytes({0, 0, 0, 0, 0, 0}),                               ""                       },
        {"\x08PROG" + bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0, 0}),             ""                       },
        {"\x08PROG" + bytes({0, 0, 0, 0x80, 0x12, 0, 0}),                      ""                       },
        {"",                                                                   ""                       },
        {"\x08",                                                               ""                       },
        {"\x08PR",                                                             ""                       },
        {"\x08PROG" + bytes({3, 0, 0}),                                        ""                       },
        {"\x08PROG" + bytes({5, 0, 0, 0, 0x12, 0x34}),                         bytes({0x12, 0x34})      },
        {"\x08PROG" + bytes({5, 0, 0, 0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}),
         bytes({0x12, 0x34, 0x56, 0x78, 0x9A})                                                          },
        {bytes({4, 2, 0, 0, 0}) + "abc",                                       "ab"                     },
        {bytes({3, 2, 0, 0}) + "ab",                                           ""                       },
        {bytes({0}) + "ab",                                                    ""                       },
        {hdr255 + "xyz",                                                       "xy"                     },
        {"\x04" + bytes({0x71, 0x11, 1, 0}) + big,                             big                      },
    };
    for (auto &c : cases) {
        resetstate();
        as.stdlst = stdout;
        std::strcpy(as.objfn, "PROG.OBJ");
        writefile("PROG.OBJ", c.obj);
        testing::internal::CaptureStderr();
        EXPECT_EQ(trap(genasc), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // The last row has 70001 bytes, 0x11171 in its size field, so it also covers code longer
        // than 65536 bytes.
        EXPECT_TRUE(readfile("PROG.BIN") == c.want) << c.obj.size() << " byte object";
        EXPECT_FALSE(exists("PROG.OBJ"));
        // objfn now names the image and tmpfn the object file it was made from, which has been
        // deleted by this point.
        EXPECT_STREQ(as.objfn, "PROG.BIN");
        EXPECT_STREQ(as.tmpfn, "PROG.OBJ");
    }
}

TEST_F(output_image, names) {
    static const struct {
        // Pairs the names in the state with the paths on disk: backslashes turn into directories,
        // with C: as a plain directory name. An existing file that differs only in case is taken
        // for the one meant, both when reading prog.obj and when writing over Prog.Bin.
        const char *objfn, *objpath, *image, *imgpath;
    } cases[] = {
        {"PROG.OBJ",           "PROG.OBJ",         "PROG.BIN",           "PROG.BIN"        },
        {".OBJ",               ".OBJ",             ".BIN",               ".BIN"            },
        {"C:\\WORK\\PROG.OBJ", "C:/WORK/PROG.OBJ", "C:\\WORK\\PROG.BIN", "C:/WORK/PROG.BIN"},
        {"PROG.OBJ",           "prog.obj",         "PROG.BIN",           "Prog.Bin"        },
    };
    ASSERT_EQ(mkdir("C:", 0777), 0);
    ASSERT_EQ(mkdir("C:/WORK", 0777), 0);
    for (auto &c : cases) {
        resetstate();
        as.stdlst = stdout;
        std::strcpy(as.objfn, c.objfn);
        writefile(c.objpath, "\x04" + bytes({1, 0, 0, 0, 0x42}));
        if (std::strcmp(c.imgpath, "Prog.Bin") == 0) writefile(c.imgpath, "an older image");
        EXPECT_EQ(trap(genasc), 0) << c.objfn;
        EXPECT_STREQ(as.objfn, c.image);
        EXPECT_STREQ(as.tmpfn, c.objfn);
        EXPECT_EQ(readfile(c.imgpath), "\x42") << c.objfn;
        EXPECT_FALSE(exists(c.objpath)) << c.objfn;
        // Clears the way for later rows: a PROG.BIN left by the first one would match the name
        // exactly, and the older Prog.Bin would not be the file written.
        std::remove(c.imgpath);
    }
}

TEST_F(output_image, replaces_an_old_image) {
    std::strcpy(as.objfn, "PROG.OBJ");
    writefile("PROG.BIN", "a much longer older image");
    writefile("PROG.OBJ", "\x04" + bytes({1, 0, 0, 0, 0x42, 0, 0}));
    EXPECT_EQ(trap(genasc), 0);
    // The old image was longer than the new one, so writing without emptying it first would leave
    // its tail behind.
    EXPECT_EQ(readfile("PROG.BIN"), "\x42");
}

TEST_F(output_image, closes_the_listing_and_the_object_file) {
    std::strcpy(as.objfn, "PROG.OBJ");
    as.stdlst = std::fopen("PROG.LST", "w");
    ASSERT_NE(as.stdlst, nullptr);
    // Neither this text nor the object bytes are flushed by the test. genasc has to close both
    // files itself before it reads the object file back, or held bytes would be missing from the
    // image.
    std::fputs("listing text", as.stdlst);
    ASSERT_EQ(relopen("PROG.OBJ"), 1);
    as.loc = 1;
    putname();
    putsz();
    give({ObjItem::Abs, 0x99, 0});
    putend();
    EXPECT_EQ(trap(genasc), 0);
    EXPECT_EQ(as.stdlst, stdout);
    EXPECT_EQ(as.rel_handle, -1);
    EXPECT_EQ(readfile("PROG.LST"), "listing text");
    EXPECT_EQ(readfile("PROG.BIN"), "\x99");
}

TEST_F(output_image, object_file_missing) {
    std::strcpy(as.objfn, "PROG.OBJ");
    testing::internal::CaptureStderr();
    EXPECT_EQ(trap(genasc), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "! File error on object file\n");
    // With no object file to read, tmpfn stays empty and no image is created.
    EXPECT_STREQ(as.tmpfn, "");
    EXPECT_FALSE(exists("PROG.BIN"));
}

TEST_F(output_image, image_not_creatable) {
    std::strcpy(as.objfn, "PROG.OBJ");
    writefile("PROG.OBJ", "\x04" + bytes({1, 0, 0, 0, 0x42, 0, 0}));
    // A directory under the image's name makes creating the file fail while the object file can
    // still be read.
    ASSERT_EQ(mkdir("PROG.BIN", 0777), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(trap(genasc), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "! File error on image file\n");
    EXPECT_STREQ(as.tmpfn, "PROG.OBJ");  // left for the exit handler
    EXPECT_TRUE(exists("PROG.OBJ"));
}

TEST_F(output_image, image_write_fails) {
    writefile("PROG.OBJ", "\x04" + bytes({3, 0, 0, 0, 0x12, 0x34, 0x56, 0, 0}));
    int pfd[2];
    ASSERT_EQ(pipe(pfd), 0);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(pfd[0]);
        // Sends the child's error output into the pipe, so the parent can check the message after
        // the child has gone.
        dup2(pfd[1], 2);
        resetstate();
        as.stdlst = stdout;
        std::strcpy(as.objfn, "PROG.OBJ");
        std::signal(SIGXFSZ, SIG_IGN);
        // Room for two of the three code bytes: the object file was written before the limit was
        // set, so only the image runs into it.
        struct rlimit rl = {2, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(3);
        int status = trap(genasc);
        // 9 is reported only if the run ended with status 1 and tmpfn still names the object file.
        // It differs from the codes of a failed set-up and from 0, so an early exit cannot pass
        // for success.
        _exit(status == 1 && std::strcmp(as.tmpfn, "PROG.OBJ") == 0 ? 9 : 4);
    }
    close(pfd[1]);
    std::string err = drain(pfd[0]);
    close(pfd[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 9);
    EXPECT_EQ(err, "! File error on image file\n");
    // The two bytes that fitted stay in the image file, and the object file is kept.
    EXPECT_EQ(readfile("PROG.BIN"), bytes({0x12, 0x34}));
    EXPECT_TRUE(exists("PROG.OBJ"));
}
