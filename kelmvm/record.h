// The debugger's step-back record: what each step changed, so that a step back restores the
// machine exactly and a step forward after it replays the step without the console.
#pragma once

#include "kelmvm/machine.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace kelm {

// A byte of memory as it stood before a step wrote it: what the debugger's record keeps.
struct Oldbyte {
    uint16_t at;  // its address
    uint8_t was;  // its value before the write
};

inline constexpr uint64_t DefaultRecord = 1000000;  // steps the record keeps by default

// The registers, the flags and PC as a step found them.
struct Regs {
    uint16_t r[NumRegs];
    uint32_t pc, sp;
    uint8_t z, c;
};

// One step: the state before it and how many of the record's bytes are its own.
struct Steprec {
    Regs before;
    uint32_t nmem;  // memory bytes it wrote, their old values at the end of Record::mem
    uint32_t nin;   // console bytes it read (an IN at end of input reads none)
    uint32_t nout;  // console bytes it wrote
};

// The console as a step meets it: the real one while the machine goes forward for the first
// time, the record's bytes when it replays a step taken back.
struct Recio : Vmio {
    Vmio *real = nullptr;      // the console
    std::vector<uint8_t> in;   // what the step under way read
    std::vector<uint8_t> out;  // what it wrote
    int replay = 0;            // replaying: read from feed, write nowhere
    std::deque<uint8_t> *feed = nullptr;
    int midline = 0;      // the console's last byte was no line feed
    uint32_t budget = 0;  // the bytes of feed the replayed step read
    int get() override;
    int put(uint8_t c) override;
    int trace(const std::string &) override { return 1; }
};

// A queue in one block that wraps around, for the steps: one is added at the back and the
// oldest dropped at the front each step once the bound is reached, and a deque would take
// and give back a block of memory every few steps for that.
template <class T> class Ring {
  public:
    size_t size() const { return n; }
    bool empty() const { return n == 0; }
    T &front() { return buf[head]; }
    T &back() { return buf[(head + n - 1) & mask]; }
    const T &back() const { return buf[(head + n - 1) & mask]; }
    void push_back(const T &v) {
        if (n == buf.size()) grow();
        buf[(head + n) & mask] = v;
        n++;
    }
    void pop_back() { n--; }
    void pop_front() { head = (head + 1) & mask, n--; }
    void clear() { head = n = 0; }

  private:
    // twice the room, the steps kept in order from the start of it; a power of two, so that
    // a place wraps by a mask
    void grow() {
        std::vector<T> b(buf.empty() ? 64 : buf.size() * 2);
        for (size_t k = 0; k < n; k++)
            b[k] = buf[(head + k) & mask];
        buf.swap(b);
        head = 0, mask = buf.size() - 1;
    }
    std::vector<T> buf;
    size_t head = 0, n = 0, mask = 0;
};

struct Record {
    uint64_t bound = DefaultRecord;         // steps kept; 0 keeps none
    int full = 0;                           // the bound has dropped steps: said once
    Ring<Steprec> past;                     // the steps taken, the last at the back
    std::deque<Oldbyte> mem;                // the old bytes of the past steps, in order
    std::deque<uint8_t> in, out;            // the console bytes of the past steps, in order
    std::deque<Steprec> ahead;              // the steps taken back, the next at the back
    std::deque<uint8_t> inahead, outahead;  // their console bytes, the next at the front
    std::vector<Oldbyte> wlog;              // the step under way's writes
    Recio io;
};

// Starts the record afresh on the machine m, whose console is real.
void recstart(Record *rec, Cpu *m, Vmio *real);
// One step forward, recorded; a replay when steps have been taken back. 0 once the machine
// has stopped, as vmstep. *dropped is set when the bound dropped the oldest step.
int recstep(Record *rec, Cpu *m, int *dropped);
// Drops the oldest steps beyond the bound; 1 the first time it does.
int rectrim(Record *rec);
// One step back; 0 when the record holds none.
int recback(Record *rec, Cpu *m);
// Forgets the steps ahead and behind, after the machine was changed by hand.
void recclear(Record *rec);

}  // namespace kelm
