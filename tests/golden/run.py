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
  terminal   optional: "stdout" or "stderr", the stream that is a terminal (a pseudo-terminal
             that passes every byte as written) instead of a pipe
  expect/    stdout, stderr, status, and every file the run leaves behind that is not an
             unchanged input (kelmsym.sym, PROG.BIN, PROG.LST, ...); in stdout and stderr
             @KELM_VERSION@ stands for the version, as in the banner; in the files the run
             wrote, @SCRATCH@ stands for the scratch directory's absolute path (the working
             directory a source map names)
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
import pty
import resource
import shlex
import signal
import subprocess
import sys
import threading
import tty

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from casefolder import (SOURCE, copyinputs, environment, outcome, readfile,  # noqa: E402
                        runall, snapshot, unscratched)

CONTROL = {"args", "env", "setup", "fsize", "terminal", "expect"}  # and noprofile, which copyinputs knows


def limiter(fsize):
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        if fsize is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))
    return apply


def onterminal(cmd, which, **kw):
    """Runs cmd with the stream which on a pseudo-terminal and the other one on a pipe."""
    master, slave = pty.openpty()
    tty.setraw(slave)  # no line discipline: the bytes reach the master as they were written
    other = "stderr" if which == "stdout" else "stdout"
    proc = subprocess.Popen(cmd, **{which: slave, other: subprocess.PIPE}, **kw)
    os.close(slave)
    chunks = []

    def drain():
        while True:
            try:
                data = os.read(master, 65536)
            except OSError:  # EIO: every holder of the terminal has closed it
                break
            if not data:
                break
            chunks.append(data)

    reader = threading.Thread(target=drain)
    reader.start()
    piped = proc.communicate(timeout=120)[0 if other == "stdout" else 1]
    reader.join()
    os.close(master)
    out = {which: b"".join(chunks), other: piped}
    return subprocess.CompletedProcess(cmd, proc.returncode, out["stdout"], out["stderr"])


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
    terminal = readfile(os.path.join(case, "terminal"))
    if terminal is not None:
        proc = onterminal([kelm] + argv, terminal.decode().strip(), cwd=scratch, env=env,
                          stdin=subprocess.DEVNULL, preexec_fn=limiter(fsize))
    else:
        proc = subprocess.run([kelm] + argv, cwd=scratch, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=120, preexec_fn=limiter(fsize))
    got, left = outcome(proc, scratch, before)
    return got, unscratched(left, scratch)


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
