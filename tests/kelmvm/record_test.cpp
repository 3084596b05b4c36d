// The step-back record: N steps forward and N back give the machine as it was, register for
// register and byte for byte, and forward again replays the same steps without the console.
#include "driver/driver.h"
#include "kelmvm/machine.h"
#include "kelmvm/record.h"
#include "support.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace kelm;

namespace {

// All that a step may change; compared whole, shown as text where two differ.
struct Snap {
    uint16_t r[NumRegs];
    uint32_t pc, sp;
    int z, c;
    uint64_t steps;
    Stop stop;
    std::vector<uint8_t> mem;
    bool operator==(const Snap &o) const {
        return std::equal(r, r + NumRegs, o.r) && pc == o.pc && sp == o.sp && z == o.z &&
               c == o.c && steps == o.steps && stop == o.stop && mem == o.mem;
    }
};

Snap state(const Cpu &m) {
    Snap s{{}, m.pc, m.sp, m.z, m.c, m.steps, m.stop, m.mem};
    std::copy(m.r, m.r + NumRegs, s.r);
    return s;
}

void PrintTo(const Snap &m, std::ostream *os) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "A=%04X R1=%04X R2=%04X R3=%04X R4=%04X R5=%04X R6=%04X R7=%04X",
                  m.r[0], m.r[1], m.r[2], m.r[3], m.r[4], m.r[5], m.r[6], m.r[7]);
    *os << buf;
    std::snprintf(buf, sizeof buf, " PC=%05X SP=%05X Z=%d C=%d steps=%llu stop=%d", m.pc, m.sp, m.z,
                  m.c, (unsigned long long)m.steps, int(m.stop));
    *os << buf;
    for (uint32_t a = 0; a < m.mem.size(); a++)
        if (m.mem[a]) {
            std::snprintf(buf, sizeof buf, " [%04X]=%02X", a, m.mem[a]);
            *os << buf;
        }
}

// A console that counts what reached it, to show that a replay reads and writes nothing.
struct Countio : Bufio {
    size_t reads = 0;
    int get() override {
        reads++;
        return Bufio::get();
    }
};

// From every k of the first steps of the program: N forward, N back is the state at k, and N
// forward again is the state at k+N, with the console read and written once.
void roundtrip(const std::vector<uint8_t> &image, uint16_t start, const std::string &input,
               uint64_t most, const std::string &name, uint64_t *took) {
    // the plain run, for the console it gives
    Cpu plain;
    Bufio pio;
    pio.in = input;
    vmrun(&plain, image.data(), image.size(), start, most, 0, &pio);
    for (uint64_t n : {1, 2, 7, 50}) {
        Cpu m;
        Countio io;
        io.in = input;
        Record rec;
        vmreset(&m, image.data(), image.size(), start);
        recstart(&rec, &m, &io);
        int dropped;
        std::vector<Snap> seen = {state(m)};
        while (m.stop == Stop::Running && m.steps < most && recstep(&rec, &m, &dropped) >= 0 &&
               m.stop != Stop::Fault && m.stop != Stop::Io)
            seen.push_back(state(m));
        *took = seen.size() - 1;
        size_t reads = io.reads;
        std::string out = io.out;
        EXPECT_EQ(out, pio.out.substr(0, out.size())) << name;
        // back to each k in turn from the end, checking every state on the way, then forward
        for (size_t k = seen.size() - 1; k > 0; k--) {
            ASSERT_TRUE(recback(&rec, &m)) << name;
            ASSERT_EQ(state(m), seen[k - 1]) << name << " back to step " << k - 1;
            if (k % 5 == 0 || k + n >= seen.size()) {
                uint64_t go = std::min<uint64_t>(n, seen.size() - k);
                for (uint64_t j = 0; j < go; j++)
                    recstep(&rec, &m, &dropped);
                ASSERT_EQ(state(m), seen[k - 1 + go]) << name << " replay from " << k - 1;
                for (uint64_t j = 0; j < go; j++)
                    ASSERT_TRUE(recback(&rec, &m));
                ASSERT_EQ(state(m), seen[k - 1]) << name << " back again to " << k - 1;
            }
        }
        EXPECT_FALSE(recback(&rec, &m)) << name;
        // and the whole way forward again is a replay
        for (size_t k = 1; k < seen.size(); k++) {
            recstep(&rec, &m, &dropped);
            ASSERT_EQ(state(m), seen[k]) << name << " forward to " << k;
        }
        EXPECT_EQ(io.reads, reads) << name << ": a replay read the console";
        EXPECT_EQ(io.out, out) << name << ": a replay wrote the console";
    }
}

std::string upcase(std::string s) {
    for (char &ch : s)
        ch = char(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    return s;
}

class record : public Scratch {};

}  // namespace

// The shipped examples, assembled as the README does; a program that reads its input too.
TEST_F(record, round_trip_over_the_examples) {
    for (const char *f :
         {"INTER.PRO", "HELLO.ASM", "DEMO.ASM", "DEMO.INC", "CONSOLE.INC", "LOGO.DAT"})
        writefile(f, readfile(std::string(KELM_SOURCE_DIR "/examples/") + f));
    writefile("ECHO.ASM", readfile(KELM_SOURCE_DIR "/tests/kelmvm/cases/echo_input/ECHO.ASM"));
    for (const char *prog : {"hello", "demo", "echo"}) {
        std::vector<std::string> args = {"kelm", prog};
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        FILE *out = std::tmpfile(), *err = std::tmpfile();
        ASSERT_TRUE(out && err);
        ASSERT_EQ(runwith(2, argv.data(), out, err), 0) << prog;
        std::fclose(out);
        std::fclose(err);
        std::string bin = readfile(upcase(prog) + ".BIN");
        ASSERT_FALSE(bin.empty()) << prog;
        uint64_t took = 0;
        roundtrip(std::vector<uint8_t>(bin.begin(), bin.end()), 0, "some input\n", 100000, prog,
                  &took);
        EXPECT_GT(took, 20u) << prog;
    }
}

// Random programs: mostly instructions with registers in range, so that they run a while
// through loads, stores, the stack, the console and the faults.
TEST(record_random, round_trip_over_random_programs) {
    std::mt19937 rng(20261225);
    uint64_t steps = 0;
    for (int prog = 0; prog < 200; prog++) {
        std::vector<uint8_t> image;
        while (image.size() < 64) {
            const Insn &in = insns[rng() % ninsns];
            image.push_back(uint8_t(in.code));
            for (int k = 1; k < (in.length & 0x7F); k++) {
                // a register operand, a port, or an address near the program
                uint32_t r = rng();
                image.push_back(uint8_t(k == 1 && r % 3 ? r % 9 : r % 4 == 0 ? 0xFF : r % 96));
            }
        }
        uint64_t took = 0;
        roundtrip(image, 0, "ab", 300, "random program " + std::to_string(prog), &took);
        steps += took;
    }
    EXPECT_GT(steps, 200u * 8) << "the random programs end too soon to show anything";
}

// The bound keeps the last steps and says so once.
TEST(record_random, the_bound_drops_the_oldest_steps) {
    std::vector<uint8_t> loop = {0x2C, 0x01, 0x16, 0x00,
                                 0x01, 0x48, 0xF8, 0xFF};  // INC 1, STA 100H, BR
    Cpu m;
    Bufio io;
    Record rec;
    rec.bound = 10;
    vmreset(&m, loop.data(), loop.size(), 0);
    recstart(&rec, &m, &io);
    int dropped, told = 0;
    std::vector<Snap> seen = {state(m)};
    for (int k = 0; k < 30; k++) {
        recstep(&rec, &m, &dropped);
        told += dropped;
        seen.push_back(state(m));
    }
    EXPECT_EQ(told, 1);
    EXPECT_EQ(rec.past.size(), 10u);
    for (int k = 0; k < 10; k++)
        ASSERT_TRUE(recback(&rec, &m));
    EXPECT_FALSE(recback(&rec, &m));
    EXPECT_EQ(state(m), seen[20]);
}

// The record's queue of steps keeps its order through wrapping around its block and growing
// after it has wrapped, as the bound does when it is raised.
TEST(Ring, KeepsItsOrderAcrossTheWrapAndTheGrowth) {
    Ring<int> r;
    int first = 0, next = 0;
    for (; next < 200; next++) {
        r.push_back(next);
        if (r.size() > 10) r.pop_front(), first++;
        ASSERT_EQ(r.front(), first);
        ASSERT_EQ(r.back(), next);
    }
    // grows from a wrapped place: 64 slots full, then more
    for (; next < 400; next++)
        r.push_back(next);
    ASSERT_EQ(r.size(), size_t(next - first));
    for (int want = next - 1; want >= first; want--) {
        ASSERT_EQ(r.back(), want);
        r.pop_back();
    }
    EXPECT_TRUE(r.empty());
}
