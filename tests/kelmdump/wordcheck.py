#!/usr/bin/env python3
"""Reads kelmdump's word formats back by each format's own rules and compares the bytes.

Each text is parsed here apart from the writer: Verilog $readmemh text (whitespace, both
kinds of C++ comment, @address), a Quartus MIF (the four header keywords, -- and % %
comments, CONTENT BEGIN, address : values; and [a..b] ranges, END;), a Vivado COE
(keyword = value; statements, text past a semicolon a comment, the vector's values
between commas or blanks) and a Logisim "v2.0 raw" image (its first line, hexadecimal
values, N*value runs with N decimal). The memory of words found is compared with the
image's words at the base, read with the width and byte order asked for, the last word
padded with zero bytes; a word outside the code must be zero. The C array is compiled
with the C compiler into a program that writes the array's bytes in the machine's order,
compared with the image's words stored in that order. Files whose names clash with C (a
keyword, a reserved name, a name of <stdint.h>, <stddef.h> or <stdio.h>) must give an array
under a changed name, told in a note, that compiles behind those headers.
"""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from products import assemble, objparts, run  # noqa: E402


class Bad(Exception):
    """The text departs from its format's definition."""


def uncomment_c(text):
    """Text with // and /* */ comments made blanks."""
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


class Memory:
    """The words a text gives, as spans (first word, count, value): a range of a MIF or a
    run of Logisim stays one span however many words it holds."""

    def __init__(self):
        self.spans = []

    def put(self, addr, value, count=1):
        self.spans.append((addr, count, value))

    def ordered(self):
        """The spans by address; Bad when two of them give a word twice."""
        spans = sorted(self.spans)
        for (a, n, _), (b, _, _) in zip(spans, spans[1:]):
            if b < a + n:
                raise Bad("word %X given twice" % b)
        return spans


def readvmem(text, bits):
    mem, addr = Memory(), 0
    for tok in uncomment_c(text).split():
        if tok.startswith("@"):
            if not re.fullmatch(r"@[0-9A-Fa-f]+", tok):
                raise Bad("bad address %r" % tok)
            addr = int(tok[1:], 16)
            continue
        if not re.fullmatch(r"[0-9A-Fa-f_]+", tok) or tok.startswith("_"):
            raise Bad("bad number %r" % tok)
        value = int(tok.replace("_", ""), 16)
        if value >> bits:
            raise Bad("%r is wider than %d bits" % (tok, bits))
        mem.put(addr, value)
        addr += 1
    return mem


MIFRADIX = {"HEX": 16, "UNS": 10, "DEC": 10, "OCT": 8, "BIN": 2}


def uncomment_mif(text):
    text = re.sub(r"%[^%]*%", " ", text)
    if "%" in text:
        raise Bad("a % comment is not closed")
    return re.sub(r"--[^\n]*", " ", text)


def readmif(text, bits):
    text = uncomment_mif(text)
    parts = re.split(r"(?i)\bCONTENT\s+BEGIN\b", text, maxsplit=1)
    if len(parts) != 2:
        raise Bad("no CONTENT BEGIN")
    head, body = parts
    keys = {}
    for stmt in head.split(";"):
        if not stmt.strip():
            continue
        m = re.fullmatch(r"\s*(\w+)\s*=\s*(\w+)\s*", stmt)
        if not m:
            raise Bad("bad header statement %r" % stmt)
        keys[m.group(1).upper()] = m.group(2).upper()
    if set(keys) != {"DEPTH", "WIDTH", "ADDRESS_RADIX", "DATA_RADIX"}:
        raise Bad("header keywords %s" % sorted(keys))
    depth, width = int(keys["DEPTH"]), int(keys["WIDTH"])
    if width != bits or depth < 1:
        raise Bad("WIDTH=%d DEPTH=%d" % (width, depth))
    ar, dr = MIFRADIX[keys["ADDRESS_RADIX"]], MIFRADIX[keys["DATA_RADIX"]]
    m = re.fullmatch(r"(.*)\bEND\s*;\s*", body, flags=re.S | re.I)
    if not m:
        raise Bad("no END; at the end")
    mem, given = Memory(), 0
    for entry in m.group(1).split(";"):
        if not entry.strip():
            continue
        e = re.fullmatch(r"\s*(?:\[\s*(\w+)\s*\.\.\s*(\w+)\s*\]|(\w+))\s*:\s*([\w\s]+?)\s*",
                         entry)
        if not e:
            raise Bad("bad content entry %r" % entry)
        values = [int(v, dr) for v in e.group(4).split()]
        if any(v >> width for v in values):
            raise Bad("a value of %r is wider than WIDTH=%d" % (entry, width))
        if e.group(3) is not None:
            first = int(e.group(3), ar)
            for k, v in enumerate(values):
                mem.put(first + k, v)
            last = first + len(values) - 1
        else:
            # a range repeats its values; one value fills it
            first, last = int(e.group(1), ar), int(e.group(2), ar)
            if len(values) == 1:
                mem.put(first, values[0], last - first + 1)
            else:
                for a in range(first, last + 1):
                    mem.put(a, values[(a - first) % len(values)])
        if last >= depth or last < first:
            raise Bad("entry %r lies outside DEPTH=%d" % (entry, depth))
        given += last - first + 1
    if given != depth:
        raise Bad("%d of DEPTH=%d words given" % (given, depth))
    return mem


def readcoe(text, bits):
    stmts, cur = [], ""
    for line in text.split("\n"):
        content, semi, _ = line.partition(";")
        cur += content + "\n"
        if semi:
            if cur.strip():
                stmts.append(cur)
            cur = ""
    if cur.strip():
        raise Bad("text after the last semicolon: %r" % cur)
    keys = []
    for s in stmts:
        m = re.fullmatch(r"\s*(\w+)\s*=(.*)", s, flags=re.S)
        if not m:
            raise Bad("bad statement %r" % s)
        keys.append((m.group(1).lower(), m.group(2)))
    if [k for k, _ in keys] != ["memory_initialization_radix", "memory_initialization_vector"]:
        raise Bad("keywords %s" % [k for k, _ in keys])
    radix = int(keys[0][1].strip())
    if radix not in (2, 10, 16):
        raise Bad("radix %d" % radix)
    mem = Memory()
    for k, tok in enumerate(t for t in re.split(r"[\s,]+", keys[1][1]) if t):
        value = int(tok, radix)
        if value >> bits:
            raise Bad("%r is wider than %d bits" % (tok, bits))
        mem.put(k, value)
    if keys[1][1].strip().endswith(",") or re.search(r",\s*,", keys[1][1]):
        raise Bad("an empty value in the vector")
    return mem


def readlogisim(text, bits):
    lines = text.split("\n")
    if lines[0] != "v2.0 raw":
        raise Bad("first line %r" % lines[0])
    mem, addr, tokens = Memory(), 0, []
    for line in lines[1:]:
        for tok in line.split("#")[0].split():
            m = re.fullmatch(r"(?:([0-9]+)\*)?([0-9A-Fa-f]+)", tok)
            if not m:
                raise Bad("bad value %r" % tok)
            count, value = int(m.group(1) or 1), int(m.group(2), 16)
            if value >> bits or count < 1:
                raise Bad("bad value %r" % tok)
            tokens.append((count, value, m.group(1) is not None))
            mem.put(addr, value, count)
            addr += count
    # runs of four or more are one N*v, shorter ones are written out
    k = 0
    while k < len(tokens):
        j = k
        while j + 1 < len(tokens) and tokens[j + 1][1] == tokens[k][1]:
            j += 1
        group = tokens[k:j + 1]
        total = sum(t[0] for t in group)
        if total >= 4 and (len(group) != 1 or not group[0][2]):
            raise Bad("a run of %d words of %X is not one N*value" % (total, tokens[k][1]))
        if total < 4 and any(t[2] for t in group):
            raise Bad("a run of %d words of %X is written as N*value" % (total, tokens[k][1]))
        k = j + 1
    return mem


READERS = {"vmem": readvmem, "mif": readmif, "coe": readcoe, "logisim": readlogisim}
FROMZERO = {"mif", "coe", "logisim"}  # the formats that describe every word from word 0


def words(data, nbytes, order):
    data = data + bytes(-len(data) % nbytes)
    return [int.from_bytes(data[k:k + nbytes], order) for k in range(0, len(data), nbytes)]


def compare(fmt, mem, data, base, nbytes, order):
    """Why the memory read back is not the image at the base, or None."""
    code = words(data, nbytes, order)
    first, end = base // nbytes, base // nbytes + len(code)
    seen, at = {}, 0
    for a, n, v in mem.ordered():
        if fmt in FROMZERO and a != at:
            return "words %X to %X are not given" % (at, a - 1)
        at = a + n
        for k in range(max(a, first), min(a + n, end)):
            seen[k] = v
        # outside the code only zeros, and only below it (or word 0 of an empty image)
        if (a < first or a + n > end) and v != 0 or a + n > max(end, 1):
            return "words %X to %X (%X) lie outside the code" % (a, a + n - 1, v)
    for k, w in enumerate(code):
        if seen.get(first + k) != w:
            return "word %X is %r, not %X" % (first + k, seen.get(first + k), w)
    if fmt in {"mif", "coe"} and at != max(end, 1):
        return "%d words, not %d" % (at, max(end, 1))
    return None






def images(kelm, scratch):
    """The files to convert: name -> code bytes."""
    assemble(kelm, scratch)
    rnd = random.Random(11)
    made = {
        "EMPTY.BIN": b"",
        "ONE.BIN": b"\xA5",
        "THREE.BIN": b"\x01\x02\x03",
        "FIVE.BIN": b"\x11\x22\x33\x44\x55",
        "SEVEN.BIN": bytes(range(0xF0, 0xF7)),
        # runs of 3, 4 and 5 equal words at every width, and zeros that join a base
        "RUNS.BIN": b"\x00" * 12 + b"\x07" * 3 + b"\x09" * 4 + b"\xEE" * 5 + b"\x01\x02" * 8 +
                    b"\xAB\xCD\xEF\x01" * 5 + b"\x00" * 33,
        "BIG.BIN": bytes(rnd.randrange(256) for _ in range(70001)),
    }
    for name, data in made.items():
        open(os.path.join(scratch, name), "wb").write(data)
    made["HELLO.BIN"] = open(os.path.join(scratch, "HELLO.BIN"), "rb").read()
    made["BAD.OBJ"] = objparts(open(os.path.join(scratch, "BAD.OBJ"), "rb").read())[0]
    return made


CMAIN = r"""#include "%s"
#include <stdio.h>
int main(void) {
    FILE *f = fopen("ARRAY.OUT", "wb");
    if (!f || fwrite(%s, sizeof %s[0], %s_LEN, f) != %s_LEN || fclose(f)) return 1;
    printf("%%lu %%lu %%lu\n", (unsigned long)%s_LEN, (unsigned long)sizeof %s[0],
           (unsigned long)%s_BASE);
    return 0;
}
"""


def checkc(opts, kelmdump, scratch, name, data, base, width, order):
    """Compiles the array of one image; why it is wrong, or None."""
    args = ["-f", "c", "-w", str(width), "-e", order, "-b", "%XH" % base, "-o", "ARRAY.C", name]
    got = run(kelmdump, args, scratch)
    if got.returncode or got.stdout or got.stderr:
        return "status %d: %s" % (got.returncode, got.stderr.decode(errors="replace"))
    ident = re.sub(r"[^A-Za-z0-9_]", "_", name.split(".")[0])
    big = ident.upper()
    with open(os.path.join(scratch, "MAIN.C"), "w") as fh:
        fh.write(CMAIN % ("ARRAY.C", ident, ident, big, big, big, ident, big))
    built = subprocess.run([opts.cc, "-x", "c", "-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror",
                            "-o", "MAIN", "MAIN.C"], cwd=scratch, capture_output=True)
    if built.returncode:
        return "cc: " + built.stderr.decode(errors="replace")
    ran = subprocess.run(["./MAIN"], cwd=scratch, capture_output=True)
    nbytes = width // 8
    code = words(data, nbytes, order)
    want = b"".join(w.to_bytes(nbytes, sys.byteorder) for w in code)
    out = open(os.path.join(scratch, "ARRAY.OUT"), "rb").read()
    head = "%d %d %d\n" % (len(code), nbytes, base)
    if ran.returncode or out != want or ran.stdout.decode() != head:
        return "the program wrote %r, %d bytes" % (ran.stdout, len(out))
    return None


# Files whose names clash with C where the array is compiled: kelmdump changes each name and
# says so, and the array compiles behind the headers that most programs include.
CLASHES = {"uint8_t.BIN": "uint8_t_", "int32_t.BIN": "int32_t_", "NULL.BIN": "NULL_",
           "size_t.BIN": "size_t_", "stdin.bin": "stdin_", "printf.bin": "printf_",
           "EOF.BIN": "EOF_", "int.bin": "int_", "_rom.bin": "img_rom", "_Bool.bin": "img_Bool"}

CCLASH = r"""#include <stddef.h>
#include <stdio.h>
#include "ARRAY.C"
int main(void) { return %s_LEN == 1 && %s[0] == 0x5A ? 0 : 1; }
"""


def checkclash(opts, kelmdump, scratch, name, ident):
    """Compiles the array of a file whose name clashes with C; why it is wrong, or None."""
    open(os.path.join(scratch, name), "wb").write(b"\x5A")
    got = run(kelmdump, ["-f", "c", "-o", "ARRAY.C", name], scratch)
    note = "kelmdump: note: the array is named %s: " % ident
    if got.returncode or not got.stderr.decode(errors="replace").startswith(note):
        return "status %d: %s" % (got.returncode, got.stderr.decode(errors="replace"))
    with open(os.path.join(scratch, "CLASH.C"), "w") as fh:
        fh.write(CCLASH % (ident.upper(), ident))
    built = subprocess.run([opts.cc, "-x", "c", "-std=c11", "-D_POSIX_C_SOURCE=200809L", "-Wall",
                            "-Wextra", "-pedantic", "-Werror", "-o", "CLASH", "CLASH.C"],
                           cwd=scratch, capture_output=True)
    if built.returncode:
        return "cc: " + built.stderr.decode(errors="replace")
    ran = subprocess.run(["./CLASH"], cwd=scratch, capture_output=True)
    return "the program ended with %d" % ran.returncode if ran.returncode else None


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--kelm", required=True)
    ap.add_argument("--kelmdump", required=True)
    ap.add_argument("--cc", default="cc", help="the C compiler for the arrays")
    opts = ap.parse_args()
    kelmdump = os.path.abspath(opts.kelmdump)
    faults = 0
    with tempfile.TemporaryDirectory(prefix="kelmdump-words-") as scratch:
        files = images(os.path.abspath(opts.kelm), scratch)
        if len(files["BAD.OBJ"]) != 9:
            print("FAIL the object file is not the one expected: %r" % files["BAD.OBJ"])
            return 1
        words_ = [(8, "little"), (16, "little"), (16, "big"), (32, "little"), (32, "big")]
        for name, data in sorted(files.items()):
            for width, order in words_:
                for base in (0, 0x100, 0x1234 * 4, 0xFFFF0000 if name != "BIG.BIN" else 0x40000):
                    for fmt in ("vmem", "mif", "coe", "logisim"):
                        if fmt in {"coe", "logisim"} and base >= 0x1000000:
                            continue  # a memory from word 0 as large as that is refused
                        argv = ["-f", fmt, "-w", str(width), "--endian=" + order,
                                "-b", "0x%X" % base, name]
                        got = run(kelmdump, argv, scratch)
                        why = None
                        if got.returncode or got.stderr:
                            why = "status %d: %s" % (got.returncode, got.stderr.decode())
                        else:
                            try:
                                mem = READERS[fmt](got.stdout.decode("ascii"), width)
                                why = compare(fmt, mem, data, base, width // 8, order)
                            except (Bad, ValueError) as e:
                                why = str(e)
                        print("%s kelmdump %s%s" % ("FAIL" if why else "ok  ", " ".join(argv),
                                                    ": " + why if why else ""))
                        faults += why is not None
                for base in (0, 0x100):
                    why = checkc(opts, kelmdump, scratch, name, data, base, width, order)
                    print("%s cc: -f c -w %d -e %s -b %X %s%s" % (
                        "FAIL" if why else "ok  ", width, order, base, name,
                        ": " + why if why else ""))
                    faults += why is not None
        for name, ident in sorted(CLASHES.items()):
            why = checkclash(opts, kelmdump, scratch, name, ident)
            print("%s cc: -f c %s as %s%s" % ("FAIL" if why else "ok  ", name, ident,
                                             ": " + why if why else ""))
            faults += why is not None
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
