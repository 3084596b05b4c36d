#!/usr/bin/env python3
"""Peak memory of kelm grows with its symbols and macro text, not with the length of a source.

Assembles the same mix of statements (instructions, data, a macro call, an include, comments)
at 10,000 and at 1,000,000 lines, with the same symbols and the same macro, with and without
a listing, and fails when the longer source needs more than LIMIT_KIB of extra peak memory.
The peak is the child's maximum resident set, as the kernel reports it to wait4.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

LIMIT_KIB = 32 * 1024

PROFILE = "LDI 12 03 02 \nJR 30 83 02 \nMOVB 21 03 05 \nHALT 00 01 00 \n"

HEAD = """COUNT   EQU 10
PUT     MACRO
        DB ?1,?2
@1:     JR @1
        ENDM
START:  LDI START
"""

# Ten lines a round: the line count of the main file is exact.
ROUND = """        LDI COUNT*2
        DB 1,2,3,'ab' ; data and a comment
        DW START,$
        PUT 7,8
; a comment line
        INCLUDE PART.INC
        MOVB 1,2
LOOP    SET $
        JR START

"""

PART = """        DL 12345678H
        END
"""


def writesource(path, lines):
    """A source of exactly lines lines, written a round at a time."""
    body = lines - HEAD.count("\n") - 1
    rounds = body // ROUND.count("\n")
    with open(path, "w") as fh:
        fh.write(HEAD)
        for _ in range(rounds):
            fh.write(ROUND)
        fh.write("\n" * (body - rounds * ROUND.count("\n")))
        fh.write("        END START\n")


def measure(kelm, folder, listing):
    """Runs kelm once and prints its peak resident set in KiB; called in a fresh process,
    since a child's peak counts what its parent held when it forked."""
    argv = [kelm] + (["-L"] if listing else []) + ["prog"]
    env = dict(os.environ, SOURCE_DATE_EPOCH="0", PATH="")
    proc = subprocess.Popen(argv, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    print(os.waitstatus_to_exitcode(status), usage.ru_maxrss)


def peak(kelm, folder, lines, listing):
    writesource(os.path.join(folder, "PROG.ASM"), lines)
    argv = [sys.executable, os.path.abspath(__file__), "--kelm", kelm, "--measure", folder]
    out = subprocess.run(argv + (["--listing"] if listing else []), check=True,
                         capture_output=True, text=True).stdout.split()
    if out[0] != "0":
        sys.exit("kelm ended with status %s on %d lines" % (out[0], lines))
    return int(out[1])


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--kelm", required=True)
    ap.add_argument("--measure", help=argparse.SUPPRESS)
    ap.add_argument("--listing", action="store_true", help=argparse.SUPPRESS)
    opts = ap.parse_args()
    kelm = os.path.abspath(opts.kelm)
    if opts.measure:
        measure(kelm, opts.measure, opts.listing)
        return 0
    folder = tempfile.mkdtemp(prefix="kelm-memory-")
    try:
        with open(os.path.join(folder, "INTER.PRO"), "w") as fh:
            fh.write(PROFILE)
        with open(os.path.join(folder, "PART.INC"), "w") as fh:
            fh.write(PART)
        failed = False
        for listing in (False, True):
            small = peak(kelm, folder, 10000, listing)
            large = peak(kelm, folder, 1000000, listing)
            grew = large - small
            verdict = "ok" if grew <= LIMIT_KIB else "FAIL"
            print("%-4s %s: 10,000 lines %d KiB, 1,000,000 lines %d KiB, %+d KiB (limit %d)" %
                  (verdict, "with -L" if listing else "without -L", small, large, grew,
                   LIMIT_KIB))
            failed |= grew > LIMIT_KIB
        return 1 if failed else 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
