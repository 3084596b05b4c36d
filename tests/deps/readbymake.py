#!/usr/bin/env python3
"""Reads the make rule of -M with the real make: each name it escapes is the file make sees.

The rule names files whose names make would read apart unless escaped (blanks, '#', ':',
'$', '%', the wildcards, '|'). With every file older than the image, make finds the image up
to date, so every name it sees is a file that exists; a file made newer puts the image out
of date, so it is one of the image's prerequisites; files that the wildcards would match, if
they were not escaped, do not; and a file that is gone is taken care of by its empty rule.
Names that make cannot read at all are refused: status 1, a message, and neither a rule
file nor an image. Skips (status 77) where no make is installed.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

PROFILE = "HALT 00 01 00 \n"
BODY = "        DB 1\n        END\n"
NAMES = ["a:b.inc", "c#d.inc", "e%f.inc", "g$h.inc", "g$(h).inc", "i*j.inc", "k[l].inc",
         "m|n.inc", "o?p.inc", "|", "(x).inc"]
DECOYS = ["iXj.inc", "kl.inc", "oXp.inc"]  # what the wildcards of the names would match
INCDIR = "q r%"
IMAGE = "O%U$T X.BIN"
OLD, MID, NEW = 1000000000, 1100000000, 1200000000

# (how the name comes in, what kelm is given, the reason in the message)
REFUSED = [
    ("a line feed in an include directory", ["-I", "x\ny"], "t.inc", "it holds a line feed"),
    ("a tab in an include directory", ["-I", "x\ty"], "t.inc", "it holds a tab"),
    ("a '=' in an include file", [], "a=b.inc", "it holds a '='"),
    ("a ';' in an include directory", ["-I", "u;v"], "t.inc", "it holds a ';'"),
    ("a '~' in front", ["-I", "~w"], "t.inc", "it begins with '~'"),
    ("an archive member's form", [], "lib(m)", "it reads as an archive member, LIB(MEMBER)"),
]


def write(path, text):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "w") as fh:
        fh.write(text)


def kelm(binary, folder, args):
    env = dict(os.environ, SOURCE_DATE_EPOCH="0", PATH="")
    return subprocess.run([binary] + args, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60)


def stale(folder):
    """make -q's verdict on the image: 0 up to date, 1 out of date, 2 make failed."""
    proc = subprocess.run(["make", "-q", "-f", "deps.mk", "-f", "recipe.mk", IMAGE],
                          cwd=folder, capture_output=True, timeout=60)
    return proc.returncode, proc.stderr.decode(errors="replace")


def settime(folder, name, t):
    os.utime(os.path.join(folder, name), (t, t))


def escaped(binary, folder):
    faults = []
    write(os.path.join(folder, "INTER.PRO"), PROFILE)
    for n in NAMES + DECOYS:
        write(os.path.join(folder, n), BODY)
    write(os.path.join(folder, INCDIR, "s.inc"), BODY)
    write(os.path.join(folder, "PROG.ASM"),
          "".join("        INCLUDE %s\n" % n for n in NAMES + ["s.inc"]) + "        END\n")
    # the image has a recipe of its own, so that make -q tells whether it must be remade
    write(os.path.join(folder, "recipe.mk"), "%.BIN:\n\t@:\n")
    proc = kelm(binary, folder, ["-Q", "-M", "deps.mk", "-I", INCDIR, "o%u$t x.obj", "prog"])
    if proc.returncode != 0:
        return ["kelm ended with status %d: %r" % (proc.returncode, proc.stderr)]
    files = ["INTER.PRO", "PROG.ASM"] + NAMES + [os.path.join(INCDIR, "s.inc")]

    def reset():
        for n in files + DECOYS:
            settime(folder, n, OLD)
        settime(folder, IMAGE, MID)

    reset()
    got = stale(folder)
    if got[0] != 0:
        faults.append("with every file older, make finds the image %r: %s" % (got, "stale"))
    for n in files:
        reset()
        settime(folder, n, NEW)
        got = stale(folder)
        if got[0] != 1:
            faults.append("%r made newer: make says %r, not out of date" % (n, got))
    reset()
    for n in DECOYS:
        settime(folder, n, NEW)
    got = stale(folder)
    if got[0] != 0:
        faults.append("files that only a wildcard would name put the image out of date: %r"
                      % (got,))
    for n in files:
        reset()
        keep = os.path.join(folder, n + ".kept")
        os.rename(os.path.join(folder, n), keep)
        got = stale(folder)
        os.rename(keep, os.path.join(folder, n))
        if got[0] != 1:
            faults.append("%r gone: make says %r, not out of date by its empty rule" % (n, got))
    return faults


def refused(binary, folder, how, args, name):
    write(os.path.join(folder, "INTER.PRO"), PROFILE)
    inc = args[1] if args else "."
    write(os.path.join(folder, inc, name), BODY)
    write(os.path.join(folder, "PROG.ASM"), "        INCLUDE %s\n        END\n" % name)
    return kelm(binary, folder, ["-Q", "-M", "deps.mk"] + args + ["prog"])


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--kelm", required=True)
    opts = ap.parse_args()
    binary = os.path.abspath(opts.kelm)
    if not shutil.which("make"):
        print("skipped: no make on PATH to read the rules (.ci/deps installs Debian's make)")
        return 77
    failed = 0
    with tempfile.TemporaryDirectory(prefix="kelm-deps-") as scratch:
        faults = escaped(binary, scratch)
        print("%s escaped names" % ("FAIL" if faults else "ok  "))
        for f in faults:
            print("  " + f)
        failed += bool(faults)
    for how, args, name, why in REFUSED:
        with tempfile.TemporaryDirectory(prefix="kelm-deps-") as scratch:
            proc = refused(binary, scratch, how, args, name)
            left = set(os.listdir(scratch))
            faults = []
            if proc.returncode != 1:
                faults.append("status %d, not 1" % proc.returncode)
            if ("make cannot read the name" not in proc.stderr.decode(errors="replace")
                    or why not in proc.stderr.decode(errors="replace")):
                faults.append("no message saying %r: %r" % (why, proc.stderr))
            for gone in ("deps.mk", "PROG.BIN"):
                if gone in left:
                    faults.append("%s was written" % gone)
            if "PROG.OBJ" not in left:
                faults.append("the object file was not kept")
            print("%s refused: %s" % ("FAIL" if faults else "ok  ", how))
            for f in faults:
                print("  " + f)
            failed += bool(faults)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
