#!/usr/bin/env python3
"""Builds the seed corpus of the fuzz target from the examples and the end-to-end cases.

Each seed is one program in the target's input form: the source, then, after a line "%%%%",
the first file it includes (renamed INC.ASM), the first file it binary-includes (renamed
DATA.BIN) and its INTER.PRO (its own, or the one the golden cases share). Cases whose inputs
are made by a setup script contribute only the files they keep. Run from anywhere; rewrites
tests/fuzz/corpus/seed-*.
"""
import glob
import os
import re
import shlex
import sys

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from casefolder import sharedprofile  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
SEP = b"%%%%\n"
CONTROL = {"args", "env", "setup", "fsize", "expect"}


def lookup(folder, name):
    """The file of folder whose name matches name without regard to case, or None."""
    name = name.replace("\\", "/")
    for f in os.listdir(folder):
        if f.upper() == name.upper() and os.path.isfile(os.path.join(folder, f)):
            return os.path.join(folder, f)
    return None


def sources(folder):
    """The source files named on the command line of a case, in order."""
    path = os.path.join(folder, "args")
    words = shlex.split(open(path).read()) if os.path.exists(path) else ["hello"]
    found = []
    for w in words:
        if w.startswith("-") or w.upper().endswith(".OBJ"):
            continue
        hit = lookup(folder, w if "." in w else w + ".ASM")
        if hit:
            found.append(hit)
    return found


def rename(text, keyword, name):
    """Every operand of keyword in text replaced by name; the first operand seen is returned."""
    first = []
    pat = re.compile(rb"(?im)^([^;\n]*?\b" + keyword + rb"[ \t]+)([!-:<-~]+)")

    def sub(m):
        first.append(m.group(2).decode("latin-1"))
        return m.group(1) + name

    return pat.sub(sub, text), (first[0] if first else None)


def seed(folder, source):
    src = open(source, "rb").read()
    src, inc = rename(src, rb"(?<!B)INCLUDE", b"INC.ASM")
    src, binc = rename(src, rb"BINCLUDE", b"DATA.BIN")
    parts = [src]
    for name in (inc, binc):
        hit = lookup(folder, name) if name else None
        data = open(hit, "rb").read() if hit else b""
        if hit and name == inc:
            data, _ = rename(data, rb"(?<!B)INCLUDE", b"INC.ASM")
        parts.append(data)
    pro = lookup(folder, "INTER.PRO") or sharedprofile(folder)
    parts.append(open(pro, "rb").read() if pro else b"")
    out = b""
    for p in parts[:-1]:
        out += p if p.endswith(b"\n") or not p else p + b"\n"
        out += SEP
    return out + parts[-1]


def main():
    corpus = os.path.join(HERE, "corpus")
    os.makedirs(corpus, exist_ok=True)
    for old in glob.glob(os.path.join(corpus, "seed-*")):
        os.remove(old)
    folders = [os.path.join(TOP, "examples")]
    folders += sorted(d for d in glob.glob(os.path.join(TOP, "tests", "golden", "*"))
                      if os.path.isdir(d))
    n = 0
    for folder in folders:
        srcs = sources(folder)
        if folder.endswith("examples"):
            srcs = sorted(glob.glob(os.path.join(folder, "*.ASM")))
        for k, source in enumerate(srcs[:1] if not folder.endswith("examples") else srcs):
            data = seed(folder, source)
            if len(data) > 65536:
                continue
            name = "seed-" + os.path.basename(folder)
            if folder.endswith("examples"):
                name += "-" + os.path.splitext(os.path.basename(source))[0].lower()
            with open(os.path.join(corpus, name), "wb") as fh:
                fh.write(data)
            n += 1
    print("%d seeds" % n)


if __name__ == "__main__":
    main()
