#!/usr/bin/env python3
"""Runs the end-to-end cases twice in one process, in two orders, and compares every output.

An in-process run must start clean whatever ran before it, as the fuzzer's and the
playground's runs do. Every golden case that needs no process limit (fsize) and no
environment of its own (env) is prepared in a scratch directory of its own, twice; one
process (multirun) then assembles them all, first in name order, then in an order shuffled
by a seed; each run is compared byte for byte with the case's expect/ folder.
"""
import argparse
import os
import random
import shlex
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from casefolder import (SOURCE, check, copyinputs, environment, readfile, snapshot,  # noqa: E402
                        unscratched)

CONTROL = {"args", "env", "setup", "fsize", "terminal", "expect"}
SEP = "\x1f"


def eligible(case):
    return (os.path.isdir(case) and os.path.exists(os.path.join(case, "args"))
            and not os.path.exists(os.path.join(case, "env"))
            and not os.path.exists(os.path.join(case, "fsize"))
            and not os.path.exists(os.path.join(case, "terminal")))


def prepare(kelm, case, top):
    work = os.path.join(top, "work")
    os.makedirs(work)
    copyinputs(case, work, CONTROL)
    setup = os.path.join(case, "setup")
    if os.path.exists(setup):
        subprocess.run(["bash", setup], cwd=work, check=True, stdout=subprocess.DEVNULL,
                       env=dict(os.environ, KELM=kelm, KELM_SOURCE=SOURCE))
    argv = shlex.split(readfile(os.path.join(case, "args"), b"").decode())
    outs = [os.path.join(top, n) for n in ("stdout", "stderr", "status")]
    return work, snapshot(work), SEP.join([work] + outs + argv)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--kelm", required=True, help="the kelm binary, for setup scripts")
    ap.add_argument("--multirun", required=True)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("golden")
    opts = ap.parse_args()
    kelm = os.path.abspath(opts.kelm)
    root = os.path.abspath(opts.golden)
    cases = sorted(os.path.join(root, c) for c in os.listdir(root))
    cases = [c for c in cases if eligible(c)]
    shuffled = list(cases)
    random.Random(opts.seed).shuffle(shuffled)
    failed = 0
    with tempfile.TemporaryDirectory(prefix="kelm-rerun-") as scratch:
        runs, lines = [], []
        for rnd, order in enumerate((cases, shuffled)):
            for case in order:
                top = os.path.join(scratch, str(rnd), os.path.basename(case))
                work, before, line = prepare(kelm, case, top)
                runs.append((rnd, case, top, work, before))
                lines.append(line)
        jobs = os.path.join(scratch, "jobs")
        with open(jobs, "w") as fh:
            fh.write("\n".join(lines) + "\n")
        env = environment(os.path.join(scratch, "none"))
        proc = subprocess.run([os.path.abspath(opts.multirun), jobs], env=env,
                              stdin=subprocess.DEVNULL, timeout=600)
        if proc.returncode != 0:
            print("FAIL multirun ended with status %d" % proc.returncode)
            return 1
        for rnd, case, top, work, before in runs:
            after = snapshot(work)
            left = unscratched({r: d for r, d in after.items() if before.get(r) != d}, work)
            got = {n: readfile(os.path.join(top, n), b"") for n in ("stdout", "stderr", "status")}
            faults = check(case, got, left)
            name = "%s (round %d)" % (os.path.basename(case), rnd + 1)
            print("%s %s" % ("FAIL" if faults else "ok  ", name))
            for f in faults:
                print("  " + f)
            failed += bool(faults)
    print("%d passed, %d failed" % (len(runs) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
