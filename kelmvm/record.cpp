// The step-back record.
#include "kelmvm/record.h"

#include <algorithm>

namespace kelm {

int Recio::get() {
    if (replay) {
        // as many bytes as the step read the first time; after them it met the end
        if (!budget || feed->empty()) return -1;
        int c = feed->front();
        feed->pop_front();
        budget--;
        in.push_back(uint8_t(c));
        return c;
    }
    int c = real->get();
    if (c == -2) err = real->err;
    if (c >= 0) in.push_back(uint8_t(c));
    return c;
}

int Recio::put(uint8_t c) {
    out.push_back(c);
    if (replay) return 1;
    midline = c != '\n';
    if (real->put(c)) return 1;
    err = real->err;
    return 0;
}

static Regs regsof(const Cpu &m) {
    Regs g{};
    for (int i = 0; i < NumRegs; i++)
        g.r[i] = m.r[i];
    g.pc = m.pc, g.sp = m.sp, g.z = uint8_t(m.z), g.c = uint8_t(m.c);
    return g;
}

void recclear(Record *rec) {
    rec->past.clear(), rec->mem.clear(), rec->in.clear(), rec->out.clear();
    rec->ahead.clear(), rec->inahead.clear(), rec->outahead.clear();
    rec->full = 0;
}

void recstart(Record *rec, Cpu *, Vmio *real) {
    recclear(rec);
    rec->io.real = real;
}

// The word at a+1, the operand of the instruction at a, or 0 past memory.
static uint32_t operand(const Cpu &m, uint32_t a) {
    return a + 2 < MemSize ? uint32_t(m.mem[a + 1] | m.mem[a + 2] << 8) : 0;
}

// Notes in w the bytes that the instruction at PC writes if it completes, as they are now:
// the machine's stores and pushes, which are all its writes of memory.
static void notewrites(const Cpu &m, std::vector<Oldbyte> *w) {
    w->clear();
    if (m.pc >= MemSize) return;
    uint32_t at = 0, n = 0;
    switch (Op(m.mem[m.pc])) {
    case Op::Sta:
    case Op::Sti: at = operand(m, m.pc), n = 2; break;
    case Op::Stab: at = operand(m, m.pc), n = 1; break;
    case Op::Stal: at = operand(m, m.pc), n = 4; break;
    case Op::Stx:
        if (m.pc + 1 < MemSize && m.mem[m.pc + 1] < NumRegs) at = m.r[m.mem[m.pc + 1]], n = 1;
        break;
    case Op::Push:
    case Op::Call:
    case Op::Callr:
        if (m.sp >= 2) at = m.sp - 2, n = 2;
        break;
    default: break;
    }
    // a write that passes the end of memory faults, and a step that faults is not kept
    if (at + n > MemSize) return;
    for (uint32_t k = 0; k < n; k++)
        w->push_back({uint16_t(at + k), m.mem[at + k]});
}

// Drops the oldest step and its bytes.
static void dropfirst(Record *rec) {
    const Steprec &e = rec->past.front();
    for (uint32_t k = 0; k < e.nmem; k++)
        rec->mem.pop_front();
    for (uint32_t k = 0; k < e.nin; k++)
        rec->in.pop_front();
    for (uint32_t k = 0; k < e.nout; k++)
        rec->out.pop_front();
    rec->past.pop_front();
}

// Appends the n bytes at p to d, element by element: the common n is 0, and a range insert
// into a deque costs more than that.
template <class T, class V> static void append(std::deque<T> *d, const V &v) {
    for (const auto &x : v)
        d->push_back(x);
}

int recstep(Record *rec, Cpu *m, int *dropped) {
    *dropped = 0;
    Recio &io = rec->io;
    int replay = !rec->ahead.empty();
    io.replay = replay;
    if (replay) io.feed = &rec->inahead, io.budget = rec->ahead.back().nin;
    if (!io.in.empty()) io.in.clear();
    if (!io.out.empty()) io.out.clear();
    notewrites(*m, &rec->wlog);
    if (!rec->bound && !replay) {
        // nothing kept: the step as it is, with its writes noted for the watchpoints
        int more = vmstep(m, &io);
        return m->stop == Stop::Fault || m->stop == Stop::Io ? 0 : more;
    }
    Steprec e{regsof(*m), 0, 0, 0};
    int more = vmstep(m, &io);
    if (m->stop == Stop::Fault || m->stop == Stop::Io) return 0;  // no step took place
    if (replay) {
        // the bytes it wrote before are the ones it wrote now: the machine is the same
        for (size_t k = 0; k < io.out.size() && !rec->outahead.empty(); k++)
            rec->outahead.pop_front();
        rec->ahead.pop_back();
    }
    if (!rec->bound) return more;
    e.nmem = uint32_t(rec->wlog.size());
    e.nin = uint32_t(io.in.size());
    e.nout = uint32_t(io.out.size());
    append(&rec->mem, rec->wlog);
    append(&rec->in, io.in);
    append(&rec->out, io.out);
    rec->past.push_back(e);
    if (rec->past.size() > rec->bound) *dropped = rectrim(rec);
    return more;
}

int rectrim(Record *rec) {
    if (rec->past.size() <= rec->bound) return 0;
    while (rec->past.size() > rec->bound)
        dropfirst(rec);
    int first = !rec->full;
    rec->full = 1;
    return first;
}

int recback(Record *rec, Cpu *m) {
    if (rec->past.empty()) return 0;
    Steprec e = rec->past.back();
    rec->past.pop_back();
    // the bytes go back last written first, so a byte written twice gets its first value
    for (uint32_t k = 0; k < e.nmem; k++) {
        Oldbyte b = rec->mem.back();
        rec->mem.pop_back();
        m->mem[b.at] = b.was;
    }
    for (uint32_t k = 0; k < e.nin; k++) {
        rec->inahead.push_front(rec->in.back());
        rec->in.pop_back();
    }
    for (uint32_t k = 0; k < e.nout; k++) {
        rec->outahead.push_front(rec->out.back());
        rec->out.pop_back();
    }
    for (int i = 0; i < NumRegs; i++)
        m->r[i] = e.before.r[i];
    m->pc = e.before.pc, m->sp = e.before.sp, m->z = e.before.z, m->c = e.before.c;
    m->steps--;
    m->stop = Stop::Running;
    m->status = 0;
    m->msg.clear();
    m->at = e.before.pc;
    rec->ahead.push_back(e);
    return 1;
}

}  // namespace kelm
