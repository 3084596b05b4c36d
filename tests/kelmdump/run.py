#!/usr/bin/env python3
"""Runs kelmdump's end-to-end cases and compares every output byte for byte.

A case is a folder under cases/:
  args     the kelmdump command line after the program name (shell-style words, one line)
  env      optional KEY=VALUE lines added to the environment of the run (KEY!= removes KEY)
  setup    optional shell script run in the scratch directory first, to make the inputs
           (assemble with $KELM, cut files, write odd bytes); KELM and KELMDUMP are the
           binaries, KELM_SOURCE the source tree
  expect/  stdout, stderr, status, and every file the run leaves that is not an unchanged
           input; in stdout and stderr @KELM_VERSION@ stands for the version (--version)
  anything else is an input file, copied into a fresh scratch directory.

The profile is an input like any other here: a case holds the one it reads (most hold none,
or one made to be faulty), and cases/ has no shared INTER.PRO that cases would get.
The version is that of the project() line of the top-level CMakeLists.txt.
Every run gets SOURCE_DATE_EPOCH=0 and an empty PATH unless env says otherwise.
With --bless, expect/ is rewritten from what the run produced, for review in the diff, with
the placeholder again where the version stands.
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
    return outcome(proc, scratch, before)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--kelm", required=True, help="the kelm binary, for setup scripts")
    ap.add_argument("--kelmdump", required=True, help="the kelmdump binary to run")
    ap.add_argument("--bless", action="store_true", help="rewrite expect/ from this run")
    ap.add_argument("cases", nargs="+")
    opts = ap.parse_args()
    tools = {"kelm": os.path.abspath(opts.kelm), "kelmdump": os.path.abspath(opts.kelmdump)}
    return runall(opts.cases, lambda case, scratch: runcase(tools, case, scratch),
                  "kelmdump-case-", opts.bless, defaults=False)


if __name__ == "__main__":
    sys.exit(main())
