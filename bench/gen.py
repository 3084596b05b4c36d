#!/usr/bin/env python3
"""Writes a kelm benchmark program of N lines and its INTER.PRO.

Shapes:
  typical  about 60% instructions with expressions over constants and labels, 15% labels,
           10% data lines, 5% SET/EQU, 5% macro calls, 5% comments and blank lines
  symbols  every line defines or references a distinct symbol
  spread   the typical mix, with about one symbol for every ten lines, but each operand
           that names a symbol picks it uniformly among all of the program's symbols, half
           of them defined later, so that no lookup finds its record near the last one
The output is the same for the same arguments, so timings and outputs can be compared.
"""
import argparse
import os
import random

PROFILE = """; benchmark machine
NOP 00 01 00 ; no operand
HALT 01 01 00 ; no operand
LDI 12 03 02 ; word
LDB 10 02 01 ; byte
LDL 13 05 03 ; long
MOVB 21 03 05 ; byte, byte
ADDI 22 03 02 ; word
JR 30 83 02 ; relative word
BNZ 31 83 02 ; relative word
"""

MACRO = """COPY    MACRO
@1:     LDI ?1
        MOVB ?2,?3
        BNZ @1
        ENDM
"""


class Typical:
    """The usual shape: most lines are instructions over nearby labels and constants."""

    def __init__(self, rnd):
        self.rnd = rnd
        self.labels = 0      # labels defined so far: L0 .. L(labels-1)
        self.consts = 0      # EQU constants defined so far
        self.sets = 0

    def label(self):
        name = "L%d" % self.labels
        self.labels += 1
        return "%s:" % name

    def near(self):
        """A label within a few lines, backward or forward (forward ones are defined later)."""
        n = self.labels + self.rnd.randint(-6, 6)
        return "L%d" % max(0, n)

    def const(self):
        if self.consts == 0:
            return str(self.rnd.randint(0, 99))
        return "K%d" % self.rnd.randrange(self.consts)

    def instruction(self):
        r = self.rnd.random()
        if r < 0.25:
            return "        LDI %s*4+%d" % (self.const(), self.rnd.randint(0, 999))
        if r < 0.40:
            a, b = sorted([self.labels - self.rnd.randint(1, 5), self.labels - 1])
            if a < 0:
                return "        LDI (%s+1)&0FFH" % self.const()
            return "        LDI L%d-L%d" % (b, a)
        if r < 0.55:
            return "        JR %s" % self.near()
        if r < 0.70:
            return "        LDL %s+%d" % (self.near(), self.rnd.randint(0, 99))
        if r < 0.85:
            return "        MOVB %d,%s&7FH" % (self.rnd.randint(0, 255), self.const())
        if r < 0.93:
            return "        ADDI 0%XH" % self.rnd.randint(0, 0xFFFF)
        return "        HALT"

    def data(self):
        r = self.rnd.random()
        if r < 0.35:
            return "        DB %s" % ",".join(str(self.rnd.randint(0, 255)) for _ in range(5))
        if r < 0.6:
            return "        DB 'text %d',0" % self.rnd.randint(0, 9999)
        if r < 0.8:
            return "        DW %s,%s" % (self.const(), self.near())
        if r < 0.9:
            return "        DL %s,%d" % (self.near(), self.rnd.randint(0, 1 << 30))
        return "        DS %d" % self.rnd.randint(1, 8)

    def symbol(self):
        if self.rnd.random() < 0.7:
            self.consts += 1
            return "K%d EQU %d" % (self.consts - 1, self.rnd.randint(0, 999))
        self.sets += 1
        return "S%d SET %s+1" % (self.rnd.randrange(50), self.const())

    def line(self):
        r = self.rnd.random()
        if r < 0.60:
            return self.instruction()
        if r < 0.75:
            return self.label()
        if r < 0.85:
            return self.data()
        if r < 0.90:
            return self.symbol()
        if r < 0.95:
            return "        COPY %s,%d,%d" % (self.const(), self.rnd.randint(0, 255),
                                             self.rnd.randint(0, 255))
        return "; comment %d" % self.rnd.randint(0, 99999) if r < 0.98 else ""

    def finish(self):
        # the forward references of the last lines need their labels
        return ["L%d:" % n for n in range(self.labels, self.labels + 7)]


class Symbols:
    """Every line defines or references a distinct symbol."""

    def __init__(self, rnd):
        self.rnd = rnd
        self.n = 0

    def line(self):
        self.n += 1
        r = self.n % 4
        if r == 0:
            return "SYM%d:  HALT" % self.n
        if r == 1:
            return "EQ%d    EQU %d" % (self.n, self.n & 0x7FFF)
        if r == 2:
            return "        LDI EQ%d" % (self.n - 1)
        return "        JR SYM%d" % (self.n + 1)

    def finish(self):
        return ["SYM%d:  HALT" % (self.n + 1)]


class Spread(Typical):
    """The typical mix over a large table: every name an operand gives is one of all the
    program's labels and constants, chosen uniformly. The kinds of line are drawn first, so
    that the number of each kind of symbol is known before the first reference to one."""

    def __init__(self, rnd, body):
        super().__init__(rnd)
        self.kinds = [self.kind(rnd.random()) for _ in range(body)]
        self.nlabels = self.kinds.count("label")
        self.nconsts = self.kinds.count("equ")
        self.at = 0

    @staticmethod
    def kind(r):
        # labels are half as frequent as in the typical shape, the rest being instructions,
        # which leaves about one symbol for every ten lines
        if r < 0.675:
            return "instruction"
        if r < 0.75:
            return "label"
        if r < 0.85:
            return "data"
        if r < 0.885:
            return "equ"
        if r < 0.90:
            return "set"
        if r < 0.95:
            return "macro"
        return "comment" if r < 0.98 else "blank"

    def near(self):
        return "L%d" % self.rnd.randrange(self.nlabels + 7)

    def const(self):
        if self.nconsts == 0:
            return str(self.rnd.randint(0, 99))
        return "K%d" % self.rnd.randrange(self.nconsts)

    def instruction(self):
        r = self.rnd.random()
        if r < 0.25:
            return "        LDI %s*4+%d" % (self.const(), self.rnd.randint(0, 999))
        if r < 0.40:
            return "        LDI (%s-%s)&0FFFH" % (self.near(), self.near())
        if r < 0.55:
            # a relative word reaches only so far: the distance of two labels anywhere, cut
            return "        JR $+((%s-%s)&0FFFH)" % (self.near(), self.near())
        if r < 0.70:
            return "        LDL %s+%d" % (self.near(), self.rnd.randint(0, 99))
        if r < 0.85:
            return "        MOVB %d,%s&7FH" % (self.rnd.randint(0, 255), self.const())
        if r < 0.93:
            return "        ADDI 0%XH" % self.rnd.randint(0, 0xFFFF)
        return "        HALT"

    def line(self):
        kind = self.kinds[self.at]
        self.at += 1
        if kind == "instruction":
            return self.instruction()
        if kind == "label":
            return self.label()
        if kind == "data":
            return self.data()
        if kind == "equ":
            self.consts += 1
            return "K%d EQU %d" % (self.consts - 1, self.rnd.randint(0, 999))
        if kind == "set":
            return "S%d SET %s+1" % (self.rnd.randrange(50), self.const())
        if kind == "macro":
            return "        COPY %s,%d,%d" % (self.const(), self.rnd.randint(0, 255),
                                             self.rnd.randint(0, 255))
        return "; comment %d" % self.rnd.randint(0, 99999) if kind == "comment" else ""


def generate(shape, lines, seed=1):
    rnd = random.Random(seed)
    out = MACRO.splitlines() if shape != "symbols" else []
    tail = 1 if shape == "symbols" else 7
    body = max(0, lines - len(out) - tail - 1)
    if shape == "spread":
        maker = Spread(rnd, body)
    else:
        maker = Typical(rnd) if shape == "typical" else Symbols(rnd)
    body = max(0, lines - len(out) - tail - 1)
    for _ in range(body):
        out.append(maker.line())
    out += maker.finish()
    out.append("        END")
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("shape", choices=["typical", "symbols", "spread"])
    ap.add_argument("lines", type=int)
    ap.add_argument("dir", help="where PROG.ASM and INTER.PRO are written")
    opts = ap.parse_args()
    os.makedirs(opts.dir, exist_ok=True)
    with open(os.path.join(opts.dir, "PROG.ASM"), "w") as fh:
        fh.write(generate(opts.shape, opts.lines))
    with open(os.path.join(opts.dir, "INTER.PRO"), "w") as fh:
        fh.write(PROFILE)


if __name__ == "__main__":
    main()
