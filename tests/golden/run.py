#!/usr/bin/env python3
"""Runs end-to-end cases against the real kelm binary and compares every output byte for byte.

A case is a folder:
  args       the command line after the program name (shell-style words, one line)
  env        optional KEY=VALUE lines added to the environment of the run
  setup      optional shell script run in the scratch directory before kelm (inputs too
             large or too odd to keep as files are made here); KELM is the binary and
             KELM_SOURCE the source tree
  fsize      optional byte limit on the size of any file kelm writes (RLIMIT_FSIZE)
  noprofile  optional: the case gets no shared profile (its text says why)
  expect/    stdout, stderr, status, and every file the run leaves behind that is not an
             unchanged input (kelmsym.sym, PROG.BIN, PROG.LST, ...); in stdout and stderr
             @KELM_VERSION@ stands for the version, as in the banner
  anything else is an input file, copied into a fresh scratch directory (sub-folders kept).

A case without an INTER.PRO of its own gets tests/golden/INTER.PRO, the profile most cases
share, unless it holds noprofile; the setup script runs after the copy and may replace it.
The version is that of the project() line of the top-level CMakeLists.txt.
Every run gets SOURCE_DATE_EPOCH=0 and an empty PATH unless env says otherwise.
With --bless, expect/ is rewritten from what the run produced, for review in the diff, with
the placeholder again where the version stands.
"""
import argparse
import os
import resource
import shlex
import signal
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from casefolder import (SOURCE, copyinputs, environment, outcome, readfile,  # noqa: E402
                        runall, snapshot)

CONTROL = {"args", "env", "setup", "fsize", "expect"}  # and noprofile, which copyinputs knows


def limiter(fsize):
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        if fsize is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))
    return apply


def runcase(kelm, case, scratch):
    copyinputs(case, scratch, CONTROL)
    env = environment(case)
    setup = os.path.join(case, "setup")
    if os.path.exists(setup):
        subprocess.run(["bash", setup], cwd=scratch, check=True,
                       env=dict(os.environ, KELM=kelm, KELM_SOURCE=SOURCE))
    before = snapshot(scratch)
    argv = shlex.split(readfile(os.path.join(case, "args"), b"").decode())
    fsize = readfile(os.path.join(case, "fsize"))
    fsize = int(fsize) if fsize is not None else None
    proc = subprocess.run([kelm] + argv, cwd=scratch, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120, preexec_fn=limiter(fsize))
    return outcome(proc, scratch, before)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--kelm", required=True, help="the kelm binary to run")
    ap.add_argument("--bless", action="store_true", help="rewrite expect/ from this run")
    ap.add_argument("cases", nargs="+")
    opts = ap.parse_args()
    kelm = os.path.abspath(opts.kelm)
    return runall(opts.cases, lambda case, scratch: runcase(kelm, case, scratch),
                  "kelm-golden-", opts.bless)


if __name__ == "__main__":
    sys.exit(main())
