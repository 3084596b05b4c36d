// The expression grammar: eight binary levels over the prefix operators and the primaries,
// with the relocation rules checked operator by operator.
#include "base/hints.h"
#include "base/text.h"
#include "diag/diag.h"
#include "expr/expr.h"
#include "state/state.h"
#include "symbols/symbols.h"

#include <cstdint>
#include <cstdio>

namespace kelm {

// The binary level of each token, 0 for the tokens that are no binary operator: "|" 1,
// "^" 2, "&" 3, "==" "!=" 4, the comparisons 5, the shifts 6, "+" "-" 7, "*" "/" "%" 8.
// ORDER Tok: indexed by the token's code.
static const unsigned char levelof[ntok] = {0, 1, 2, 3, 4, 4, 5, 5, 5, 5, 6, 6, 7, 7, 8, 8, 8};

// The lowest precedence level, "|", and so a whole operand: 1 when it is well formed.
static int level1(int32_t *v, int16_t *t);
// The prefix operators and the primaries: 1 when a well-formed operand was read.
static int unary(int32_t *v, int16_t *t);
static int primary(Tok op, int32_t *v, int16_t *t);
// Applies one binary operator of level lev: reads the right operand of level lev + 1,
// computes, checks relocation.
static int down2(Tok oper, int lev, int32_t *v, int16_t *t);

// expr -> empty | level1 end
void expr(int32_t *value, int16_t *type) {
    as.ct = Tok::None;
    if (token(Tok::End)) {
        *value = 0;
        *type = 0;
        return;
    }
    if (!level1(value, type) || !token(Tok::End)) experr();
}

static int level1(int32_t *v, int16_t *t) { return down(1, v, t); }

// The binary level of the pending token; 0 when it is none or no token starts.
static int pendinglevel() {
    token(Tok::None);
    return levelof[int(as.ct)];
}

// Level lev and the levels above it in one loop: an operator of level lev or higher takes
// the right operand that binds tighter than itself, and the result becomes its left
// operand; a lower one is left pending for the level that asked. This reads the tokens
// the ladder of one routine per level reads, in the same order, and folds the same way.
int down(int lev, int32_t *v, int16_t *t) {
    if (!unary(v, t)) return 0;
    for (;;) {
        const int oplev = pendinglevel();
        if (oplev < lev || oplev == 0) return 1;
        const Tok op = as.ct;
        token(op);
        if (!down2(op, oplev, v, t)) return 0;
    }
}

// Whether oper may join operands of these relocations (0 absolute, else relocatable).
static int relok(Tok oper, int tl, int tr) {
    if (tl == 0 && tr == 0) return 1;
    if (tl == 0) return oper == Tok::Plus;
    if (tr == 0) return oper == Tok::Plus || oper == Tok::Minus;
    // two addresses may be subtracted or compared
    return oper == Tok::Minus || (oper >= Tok::Eq && oper <= Tok::Gt);
}

static int down2(Tok oper, int lev, int32_t *v, int16_t *t) {
    int32_t vr = 0;
    int16_t tr = 0;
    const int ok = lev >= 8 ? unary(&vr, &tr) : down(lev + 1, &vr, &tr);
    // a missing right operand is already a bad expression; its 0 divides nothing
    if (ok && vr == 0 && (oper == Tok::Div || oper == Tok::Mod)) diverr();
    *v = binary(*v, oper, vr);
    const int tl = *t & SymRelocMask;
    *t = int16_t((*t | tr) & ~SymRelocMask);
    tr = int16_t(tr & SymRelocMask);
    if (!relok(oper, tl, tr)) return 0;
    // one moving operand moves the result; the difference of two does not
    if ((tl == 0) != (tr == 0)) *t = int16_t(*t | SymReloc);
    return ok;
}

// Counts of 32 and more leave nothing of the value but its sign.
static int32_t shift(int32_t left, Tok oper, int32_t right) {
    const uint32_t n = uint32_t(right) & 0xFF, u = uint32_t(left);
    if (oper == Tok::Shl) return n >= 32 ? 0 : int32_t(u << n);
    if (n >= 32) return left < 0 ? -1 : 0;
    return sar(left, int(n));
}

// Quotient and remainder rounded toward zero; dividing by 0 gives 0, and the one quotient
// that does not fit wraps instead of trapping.
static int32_t divide(int32_t left, Tok oper, int32_t right) {
    if (right == 0) return 0;
    if (right == -1) return oper == Tok::Div ? int32_t(0u - uint32_t(left)) : 0;
    return oper == Tok::Div ? left / right : left % right;
}

static int32_t compare(int32_t left, Tok oper, int32_t right) {
    switch (oper) {
    case Tok::Eq: return left == right;
    case Tok::Ne: return left != right;
    case Tok::Le: return left <= right;
    case Tok::Ge: return left >= right;
    case Tok::Lt: return left < right;
    default: return left > right;
    }
}

int32_t binary(int32_t left, Tok oper, int32_t right) {
    const uint32_t l = uint32_t(left), r = uint32_t(right);
    switch (oper) {
    case Tok::Or: return int32_t(l | r);
    case Tok::Xor: return int32_t(l ^ r);
    case Tok::And: return int32_t(l & r);
    case Tok::Eq:
    case Tok::Ne:
    case Tok::Le:
    case Tok::Ge:
    case Tok::Lt:
    case Tok::Gt: return compare(left, oper, right);
    case Tok::Shr:
    case Tok::Shl: return shift(left, oper, right);
    case Tok::Plus: return int32_t(l + r);
    case Tok::Minus: return int32_t(l - r);
    case Tok::Mul: return int32_t(l * r);
    case Tok::Div:
    case Tok::Mod: return divide(left, oper, right);
    default: return 0;
    }
}

// The byte order swap: a lone byte trades its nibbles, a word moves its high byte down
// behind the value shifted up.
static int32_t swap(int32_t v) {
    const uint32_t u = uint32_t(v);
    if ((u & 0xFF00) == 0) return int32_t((u & 0x0F) << 4 | (u & 0xF0) >> 4);
    return int32_t(u << 8 | (u >> 8 & 0xFF));
}

// "~", "!" and "-" have no meaning for an address: the result is a plain number.
static int absolute(int16_t *t) {
    if (*t & SymRelocMask) relerr();
    *t = int16_t(*t & ~SymRelocMask);
    return 1;
}

// unary -> "~" unary | swap unary | "!" unary | "-" unary | primary
static int unary(int32_t *v, int16_t *t) {
    token(Tok::None);
    const Tok op = as.ct;
    if (op != Tok::Not && op != Tok::Swap && op != Tok::LNot && op != Tok::Minus)
        return primary(op, v, t);
    token(op);
    if (!unary(v, t)) return 0;
    switch (op) {
    case Tok::Not: *v = int32_t(~uint32_t(*v)); return absolute(t);
    case Tok::Swap:
        *v = swap(*v);
        *t = int16_t(*t & ~SymRelocMask);
        return 1;
    case Tok::LNot: *v = *v == 0; return absolute(t);
    default: *v = int32_t(0u - uint32_t(*v)); return absolute(t);
    }
}

// The type word of a symbol: its flag byte, sign-extended.
static int16_t flagtype(uint16_t flags) { return int16_t(int8_t(uint8_t(flags))); }

// Notes where an external was last referenced: its record at offset holds loc, relocatable.
static void xref(uint32_t offset, uint16_t flags) {
    stwrite(offset, uint32_t(as.loc), uint16_t(flags | SymExt | SymReloc));
}

// A name's value; an external reads as 0, and a new name with "#" becomes external. The
// current symbol record is not touched: the statement may be defining one around its operand.
static int symref(int32_t *v, int16_t *t) {
    Symref r;
    if (stlookup(&r)) {
        if (as.opt.warn & WarnUnused) stuse(r.offset);
        *t = flagtype(r.flag);
        if (r.flag & SymExt) {
            xref(r.offset, r.flag);
            return 1;
        }
        *v = int32_t(r.value);
        if (as.gotxr) rederr();
        return 1;
    }
    if (!as.gotxr) {
        underr();
        return 1;
    }
    *t = SymExt;
    xref(stappend(), 0);
    return 1;
}

// "$" that does not stand for the address of its statement or data element.
KELM_COLD static void offdollar() {
    char buf[120];
    std::snprintf(buf, sizeof buf, "$ is %XH here, not %XH, the address of this %s",
                  unsigned(as.iloc), unsigned(as.loc),
                  as.warn.where == 2 ? "element" : "statement");
    warn(WarnDollar, buf);
}

// "(" level1 ")", the "(" pending. Out of line: most operands have no parentheses, and the
// path of the others need not carry this one's frame.
KELM_NOINLINE static int parens(int32_t *v, int16_t *t) {
    token(Tok::LParen);
    const int ok = level1(v, t);
    return token(Tok::RParen) ? ok : 0;
}

// primary -> "(" level1 ")" | number | "$" | name; op is the pending token, as unary read it
static int primary(Tok op, int32_t *v, int16_t *t) {
    if (op == Tok::LParen) return parens(v, t);
    *v = 0;
    *t = 0;
    switch (op) {
    case Tok::Name: token(Tok::Name); return symref(v, t);
    case Tok::Number:
        token(Tok::Number);
        *v = as.number;
        return 1;
    case Tok::Dollar:
        token(Tok::Dollar);
        // an instruction's "$" is its opcode's address; elsewhere it should be loc
        if ((as.opt.warn & WarnDollar) && as.warn.where != 1 && as.iloc != as.loc) offdollar();
        *v = as.iloc;
        *t = SymReloc;
        return 1;
    default: return 0;
    }
}

}  // namespace kelm
