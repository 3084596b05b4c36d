// Faults found by the robustness work: the run of zero bytes of a block, the object file as a
// reader sees it while it is written, and a file that grows as it is read.
#include "driver/driver.h"
#include "output/output.h"
#include "state/state.h"
#include "statements/statements.h"
#include "support.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>

using namespace kelm;

namespace {

class Robust : public Scratch {
  protected:
    // the messages go to memory: a limit on file sizes must not cut them short
    void SetUp() override {
        Scratch::SetUp();
        as.stdlst = open_memstream(&text, &len);
        ASSERT_NE(as.stdlst, nullptr);
    }
    void TearDown() override {
        relclose();
        std::fclose(as.stdlst);
        std::free(text);
        as.stdlst = stdout;
        Scratch::TearDown();
    }
    // What was written to stdlst so far.
    std::string messages() {
        std::fflush(as.stdlst);
        return std::string(text, len);
    }
    char *text = nullptr;
    size_t len = 0;
};

// A limit on the size of every file this process writes, lifted again when it goes.
class FileLimit {
  public:
    explicit FileLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit rl = old;
        rl.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &rl);
    }
    ~FileLimit() { setrlimit(RLIMIT_FSIZE, &old); }

  private:
    rlimit old;
};

size_t count(const std::string &s, const std::string &what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        n++;
    return n;
}

// n zero bytes into a fresh Z.OBJ, as one run or as n items of code 0.
std::string zeros(int32_t n, bool run) {
    EXPECT_EQ(relopen("Z.OBJ"), 1);
    if (run) {
        putzeros(n);
    } else {
        for (int32_t i = 0; i < n; i++) {
            putrel(ObjItem::Abs, 0);
        }
    }
    relclose();
    return readfile("Z.OBJ");
}

const int32_t counts[] = {0, 1, 10, 65535, 65536, 65537, 200000};

}  // namespace

TEST_F(Robust, putzerosWritesWhatItemsWrite) {
    for (int32_t n : counts) {
        std::string one = zeros(n, true), each = zeros(n, false);
        EXPECT_EQ(one.size(), size_t(n)) << n;
        EXPECT_EQ(one, each) << n;
        EXPECT_EQ(count(one, std::string(1, '\0')), size_t(n)) << n;
    }
    EXPECT_EQ(messages(), "");
}

// On a device that fills up every byte that does not fit is a message of its own, whether
// the bytes came as a run or one by one.
TEST_F(Robust, putzerosFailsByteByByte) {
    static const struct {
        rlim_t limit;
        int32_t n;
    } cases[] = {
        {100,   150   },
        {70000, 70100 },
        {65536, 131072},
    };
    for (const auto &c : cases) {
        static const char msg[] = "\n\a! Write Error in Object File\n";
        std::string one, each;
        size_t before = count(messages(), msg), failone, faileach;
        {
            FileLimit lim(c.limit);
            one = zeros(c.n, true);
            failone = count(messages(), msg) - before;
            each = zeros(c.n, false);
            faileach = count(messages(), msg) - before - failone;
        }
        EXPECT_EQ(one.size(), size_t(c.limit)) << c.limit;
        EXPECT_EQ(one, each) << c.limit;
        EXPECT_EQ(failone, size_t(c.n) - c.limit) << c.limit;
        EXPECT_EQ(faileach, failone) << c.limit;
        EXPECT_EQ(as.relbad, 1);
        as.relbad = 0;
    }
}

// The writer holds bytes back and reserves room ahead; a reader must see neither.
TEST_F(Robust, relsyncLeavesTheBytesWritten) {
    ASSERT_EQ(relopen("Z.OBJ"), 1);
    putrel(ObjItem::Abs, 0x41);
    putzeros(99);
    relsync();
    std::string now = readfile("Z.OBJ");
    EXPECT_EQ(now.size(), 100u);
    EXPECT_EQ(now[0], 'A');
    putzeros(50);
    relsync();
    EXPECT_EQ(readfile("Z.OBJ").size(), 150u);
    putzeros(25);
    EXPECT_EQ(relclose(), 0);
    EXPECT_EQ(readfile("Z.OBJ").size(), 175u);
}

// A file the run is writing is read as it stood when it was opened, not to an end that moves
// on with every byte written.
TEST_F(Robust, openinReadsTheObjectAsItStands) {
    ASSERT_EQ(relopen("Z.OBJ"), 1);
    putzeros(5);
    FILE *f = openin("z.obj", "rb");
    ASSERT_NE(f, nullptr);
    putzeros(1000);
    relsync();
    size_t n = 0;
    while (std::fgetc(f) != EOF)
        n++;
    EXPECT_EQ(n, 5u);
    std::fclose(f);
}

TEST_F(Robust, openinReadsOtherFilesAsThey) {
    writefile("PLAIN.INC", "one\ntwo\n");
    FILE *f = openin("plain.inc", "r");
    ASSERT_NE(f, nullptr);
    char buf[16] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 8u);
    EXPECT_EQ(std::string(buf), "one\ntwo\n");
    std::fclose(f);
    EXPECT_EQ(openin("missing.inc", "r"), nullptr);
}
