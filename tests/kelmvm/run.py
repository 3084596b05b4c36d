#!/usr/bin/env python3
"""Runs kelmvm's end-to-end cases and compares every output byte for byte.

A case is a folder under cases/:
  args     the kelmvm command line after the program name (shell-style words, one line)
  stdin    optional: the bytes the run reads on its standard input (else it reads none)
  env      optional KEY=VALUE lines added to the environment of the run (KEY!= removes KEY)
  setup    optional shell script run in the scratch directory first, to make the program:
           copy the examples (tests/examples.sh), assemble with $KELM, write odd bytes;
           KELM and KELMVM are the binaries, KELM_SOURCE the source tree
  expect/  stdout, stderr, status, and every file the run leaves that is not an unchanged
           input; in stdout and stderr @KELM_VERSION@ stands for the version (--version)
  anything else is an input file, copied into a fresh scratch directory.

The programs are assembled by the real kelm in the setup, so a case follows the examples
and the profile as they are shipped. Every run gets SOURCE_DATE_EPOCH=0 and an empty PATH
unless env says otherwise. With --bless, expect/ is rewritten from what the run produced,
for review in the diff.
"""
import argparse
import os
import shlex
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from casefolder import (SOURCE, copyinputs, environment, outcome, readfile,  # noqa: E402
                        runall, snapshot)

CONTROL = {"args", "stdin", "env", "setup", "expect"}


def runcase(tools, case, scratch):
    copyinputs(case, scratch, CONTROL)
    setup = os.path.join(case, "setup")
    if os.path.exists(setup):
        made = subprocess.run(["bash", "-e", setup], cwd=scratch, capture_output=True,
                              env=dict(os.environ, SOURCE_DATE_EPOCH="0", KELM=tools["kelm"],
                                       KELMVM=tools["kelmvm"], KELM_SOURCE=SOURCE))
        if made.returncode != 0:
            raise RuntimeError("setup failed with status %d:\n%s%s" % (
                made.returncode, made.stdout.decode(errors="replace"),
                made.stderr.decode(errors="replace")))
    before = snapshot(scratch)
    argv = shlex.split(readfile(os.path.join(case, "args"), b"").decode())
    proc = subprocess.run([tools["kelmvm"]] + argv, cwd=scratch, env=environment(case),
                          input=readfile(os.path.join(case, "stdin"), b""),
                          capture_output=True, timeout=120)
    return outcome(proc, scratch, before)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--kelm", required=True, help="the kelm binary, for setup scripts")
    ap.add_argument("--kelmvm", required=True, help="the kelmvm binary to run")
    ap.add_argument("--bless", action="store_true", help="rewrite expect/ from this run")
    ap.add_argument("cases", nargs="+")
    opts = ap.parse_args()
    tools = {"kelm": os.path.abspath(opts.kelm), "kelmvm": os.path.abspath(opts.kelmvm)}
    return runall(opts.cases, lambda case, scratch: runcase(tools, case, scratch),
                  "kelmvm-case-", opts.bless, defaults=False)


if __name__ == "__main__":
    sys.exit(main())
