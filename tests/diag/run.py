#!/usr/bin/env python3
"""The reports of a run as records, against what -E writes: one end-to-end case, run by the
program with -E in front of its arguments and twice through the library (diagrun), with and
without -E, each time in a fresh copy of its inputs.

- With -E, the records written in the editors' form must be the lines of the program's
  standard error that have that form, byte for byte and in order. (The program's, not the
  library's scratch stream, which a case's limit on the size of files would cut short.)
- Without it, the records must be the same, field for field: a caller gets them whatever
  form the console is given.
- The run without -E ends with the status the case expects of the program.
"""
import argparse
import os
import re
import resource
import shlex
import signal
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from casefolder import SOURCE, copyinputs, environment, readfile  # noqa: E402

CONTROL = {"args", "env", "setup", "fsize", "terminal", "expect"}
# FILE:LINE:COL: KIND: or FILE:LINE: KIND: or kelm: KIND:, as the editors' form begins
EDITOR = re.compile(rb"^(kelm|.+:[0-9]+(:[0-9]+)?): (error|warning|note|fatal): ")


def sections(data):
    out = {}
    while data:
        head, data = data.split(b"\n", 1)
        name, size = head.split(b" ")
        out[name.decode()] = data[:int(size)]
        data = data[int(size):]
    return out


def run(cmd, kelm, case, scratch):
    copyinputs(case, scratch, CONTROL)
    env = environment(case)
    setup = os.path.join(case, "setup")
    if os.path.exists(setup):
        subprocess.run(["bash", setup], cwd=scratch, check=True, stdout=subprocess.DEVNULL,
                       env=dict(os.environ, KELM=kelm, KELM_SOURCE=SOURCE))
    fsize = readfile(os.path.join(case, "fsize"))

    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        if fsize is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (int(fsize), int(fsize)))

    proc = subprocess.run(cmd, cwd=scratch, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120, preexec_fn=limit)
    return proc


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--diagrun", required=True)
    ap.add_argument("--kelm", required=True, help="the kelm binary, for setup scripts")
    ap.add_argument("case")
    opts = ap.parse_args()
    case = os.path.abspath(opts.case)
    args = shlex.split(readfile(os.path.join(case, "args"), b"").decode())
    diagrun, kelm = os.path.abspath(opts.diagrun), os.path.abspath(opts.kelm)
    with tempfile.TemporaryDirectory(prefix="kelm-diag-") as scratch:
        got = {}
        for name, cmd in (("program", [kelm, "-E"] + args), ("e", [diagrun, "-E"] + args),
                          ("plain", [diagrun] + args)):
            os.makedirs(os.path.join(scratch, name))
            got[name] = run(cmd, kelm, case, os.path.join(scratch, name))
    for name in ("e", "plain"):
        if got[name].returncode != 0:
            print("FAIL diagrun ended with status %d: %s" % (got[name].returncode,
                                                          got[name].stderr.decode()))
            return 1
    edited, plain = sections(got["e"].stdout), sections(got["plain"].stdout)
    faults = []
    written = b"".join(l for l in got["program"].stderr.splitlines(True) if EDITOR.match(l))
    if edited["lines"] != written:
        faults.append("with -E the records read\n%s\nwhere the console got\n%s" %
                      (edited["lines"].decode(errors="replace"), written.decode(errors="replace")))
    if plain["fields"] != edited["fields"]:
        faults.append("without -E the records are\n%s\nand with -E\n%s" %
                      (plain["fields"].decode(errors="replace"),
                       edited["fields"].decode(errors="replace")))
    want = readfile(os.path.join(case, "expect", "status"), b"0").strip()
    if plain["status"] != want:
        faults.append("status %s, the program's is %s" % (plain["status"].decode(), want.decode()))
    for f in faults:
        print("FAIL " + f)
    if not faults:
        print("ok   %d records" % edited["fields"].count(b"\n"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
