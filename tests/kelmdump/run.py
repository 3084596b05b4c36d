#!/usr/bin/env python3
"""Runs kelmdump's end-to-end cases and compares every output byte for byte.

A case is a folder under cases/:
  args     the kelmdump command line after the program name (shell-style words, one line)
  env      optional KEY=VALUE lines added to the environment of the run (KEY!= removes KEY)
  setup    optional shell script run in the scratch directory first, to make the inputs
           (assemble with $KELM, cut files, write odd bytes); KELM and KELMDUMP are the
           binaries, KELM_SOURCE the source tree
  expect/  stdout, stderr, status, and every file the run leaves that is not an unchanged
           input
  anything else is an input file, copied into a fresh scratch directory.

Every run gets SOURCE_DATE_EPOCH=0 and an empty PATH unless env says otherwise.
With --bless, expect/ is rewritten from what the run produced, for review in the diff.
"""
import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from casefolder import SOURCE, check, copyinputs, environment, readfile, snapshot  # noqa: E402

CONTROL = {"args", "env", "setup", "expect"}


def runcase(tools, case, scratch):
    copyinputs(case, scratch, CONTROL)
    setup = os.path.join(case, "setup")
    if os.path.exists(setup):
        made = subprocess.run(["bash", "-e", setup], cwd=scratch, capture_output=True,
                              env=dict(os.environ, SOURCE_DATE_EPOCH="0", KELM=tools["kelm"],
                                       KELMDUMP=tools["kelmdump"], KELM_SOURCE=SOURCE))
        if made.returncode != 0:
            raise RuntimeError("setup failed with status %d:\n%s%s" % (
                made.returncode, made.stdout.decode(errors="replace"),
                made.stderr.decode(errors="replace")))
    before = snapshot(scratch)
    argv = shlex.split(readfile(os.path.join(case, "args"), b"").decode())
    proc = subprocess.run([tools["kelmdump"]] + argv, cwd=scratch, env=environment(case),
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    after = snapshot(scratch)
    left = {rel: data for rel, data in after.items() if before.get(rel) != data}
    got = {"stdout": proc.stdout, "stderr": proc.stderr,
           "status": ("%d\n" % proc.returncode).encode()}
    return got, left


def bless(case, got, left):
    expect = os.path.join(case, "expect")
    shutil.rmtree(expect, ignore_errors=True)
    os.makedirs(expect)
    for name, data in list(got.items()) + list(left.items()):
        if name == "stdout" and not data or name == "stderr" and not data:
            continue
        if name == "status" and data == b"0\n":
            continue
        path = os.path.join(expect, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as fh:
            fh.write(data)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--kelm", required=True, help="the kelm binary, for setup scripts")
    ap.add_argument("--kelmdump", required=True, help="the kelmdump binary to run")
    ap.add_argument("--bless", action="store_true", help="rewrite expect/ from this run")
    ap.add_argument("cases", nargs="+")
    opts = ap.parse_args()
    tools = {"kelm": os.path.abspath(opts.kelm), "kelmdump": os.path.abspath(opts.kelmdump)}
    failed = 0
    for case in opts.cases:
        case = os.path.abspath(case)
        with tempfile.TemporaryDirectory(prefix="kelmdump-case-") as scratch:
            got, left = runcase(tools, case, scratch)
        if opts.bless:
            bless(case, got, left)
            print("blessed %s" % os.path.basename(case))
            continue
        faults = check(case, got, left)
        if faults:
            failed += 1
            print("FAIL %s" % os.path.basename(case))
            for f in faults:
                print("  " + f)
        else:
            print("ok   %s" % os.path.basename(case))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
