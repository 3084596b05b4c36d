// Machine instruction statements: pass 1 reserves the length, pass 2 encodes the operands.
#include "base/formats.h"
#include "base/hints.h"
#include "base/text.h"
#include "diag/diag.h"
#include "expr/expr.h"
#include "profile/profile.h"
#include "state/state.h"
#include "statements/statements.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace kelm {

// The operation word: behind the label when the statement has one, else the first field.
// Most statements are indented by spaces: they are stepped over eight at a time, as far as
// the line holds eight more bytes to read, and skip goes on from there.
// The statement reader notes the first field as it scans the line for a label.
static char *opword() {
    if (as.gotlabel) return as.lp;
    if (as.opfield) return as.opfield;
    static constexpr uint64_t spaces = 0x2020202020202020u;
    char *p = as.line;
    const char *last = as.line + sizeof as.line - 8;
    uint64_t eight;
    while (p <= last && (std::memcpy(&eight, p, 8), eight == spaces))
        p += 8;
    return skip(1, p);
}

// The mnemonic of the statement, as written.
static std::string mnemonic() {
    const char *w = opword(), *e = w;
    while ((unsigned char)*e >= 0x21 && (unsigned char)*e <= 0x7E)
        e++;
    return std::string(w, e);
}

// An operand that the instruction's length leaves part of unwritten.
KELM_COLD static void cutshort(int nth, int had, int size) {
    warn(WarnTruncate, "operand " + std::to_string(nth) + " of " + mnemonic() + " is cut to " +
                           std::to_string(had) + " of its " + std::to_string(size) +
                           " bytes by the instruction's length");
}

// A word operand of which the length leaves bytes bytes. A relative word counts from the
// address behind it, and only its upper bound is checked.
static void emitword(int32_t v, int rel, int bytes, int nth) {
    if (rel) v = int32_t(uint32_t(v) - uint32_t(as.loc) - 2u);
    if (v > 65535 || (v < 0 && !rel)) rngerr();
    if (rel && v < -65536 && (as.opt.warn & WarnTruncate))
        warn(WarnTruncate, "the distance " + std::to_string(v) + " of operand " +
                               std::to_string(nth) +
                               " does not fit a word: its low 16 bits are "
                               "emitted");
    if (bytes < 2) {
        genbytes(v, 1);
        if (as.opt.warn & WarnTruncate) cutshort(nth, 1, 2);
        return;
    }
    genbytes(v, 2);
}

// A long operand of which the length leaves bytes bytes (1 to 4), never range-checked.
static void emitlong(int32_t v, int bytes, int nth) {
    genbytes(v, bytes);
    if (bytes < 4 && (as.opt.warn & WarnTruncate)) cutshort(nth, bytes, 4);
}

// An operand the entry reads and the statement does not give: it reads as 0.
KELM_COLD static void missing(int nth) {
    const char *p = as.ep;
    while (isblank_((unsigned char)*p))
        p++;
    if (atend((unsigned char)*p) || *p == ',')
        warn(WarnOperands,
             "operand " + std::to_string(nth) + " of " + mnemonic() + " is missing: it reads as 0");
}

// Text behind the last operand that the entry reads is never looked at.
KELM_COLD static void leftover(int nth) {
    const char *p = as.ep;
    while (isblank_((unsigned char)*p))
        p++;
    if (atend((unsigned char)*p)) return;
    const char *e = p;
    while (!atend((unsigned char)*e))
        e++;
    while (e > p && isblank_((unsigned char)e[-1]))
        e--;
    warn(WarnOperands, mnemonic() + " reads " + std::to_string(nth) +
                           (nth == 1 ? " operand" : " operands") + ": \"" + std::string(p, e) +
                           "\" behind is ignored");
}

// Reads the next operand and emits what the length leaves of it by its kind. An operand of
// kind 0 is read all the same, so the next one starts behind it.
static void operand(const Operand &op, int rel, int nth) {
    int32_t v = 0;
    int16_t t = 0;
    if ((as.opt.warn & WarnOperands) && op.kind != OpKind::None) missing(nth);
    expr(&v, &t);
    switch (op.kind) {
    case OpKind::Byte:
        if (v < 0 || v > 255) rngerr();
        genbytes(v, 1);
        return;
    case OpKind::Word: emitword(v, rel, op.bytes, nth); return;
    case OpKind::Long: emitlong(v, op.bytes, nth); return;
    default: return;
    }
}

// The operands' field behind the operation word at word. When the label scan read the word
// as a name of name characters only and blanks ended it, it went over the word and the
// blanks behind it as skip does, and stopped at lp.
static char *operands(char *word, int scanned) {
    char *lp = as.lp;
    if (scanned && !as.badsym && lp > word && isblank_((unsigned char)lp[-1]))
        return *lp == ',' ? lp + 1 : lp;
    return skip(2, word);
}

// Pass 2 of the statement whose operation word at word has the entry fmt; scanned: the
// label scan read the word. Kept out of line: domach runs for every statement of both
// passes, most of which need none of this.
KELM_NOINLINE static void domac2(const int16_t *fmt, char *word, int scanned) {
    int16_t w = fmt[0];
    int16_t opcode = fmt[1];
    as.iloc = as.loc;  // "$" in an operand is the address of the opcode byte
    as.ep = operands(word, scanned);
    as.src.opcol = int32_t(as.ep - as.line);
    int rel = w & DescRel;
    if (as.opt.detail) as.dtl.kind = Rangekind::Code;
    genbytes(opcode, 1);
    int nth = 0;
    if (as.opt.warn) as.warn.where = 1;
    walkops(uint16_t(w), [&](const Operand &op) { operand(op, rel, ++nth); });
    as.warn.where = 0;
    if (as.opt.warn & WarnOperands) leftover(nth);
}

int domach() {
    const int scanned = !as.gotlabel && as.opfield;
    char *word = opword();
    // a later statement must find its own field, not this line's
    as.opfield = nullptr;
    int16_t *fmt = find(aspro, word, as.mitndx);
    if (!fmt) return 0;
    if (as.pass != 1) {
        domac2(fmt, word, scanned);
        return 1;
    }
    // pass 1 sizes from the count alone: an entry whose kinds disagree moves every later label
    as.loc = int32_t(uint32_t(as.loc) + uint32_t(fmt[0] & DescCount) + 1u);
    as.iloc = as.loc;
    return 1;
}

}  // namespace kelm
