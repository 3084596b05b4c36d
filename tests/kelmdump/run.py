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

CONTROL = {"args", "env", "setup", "expect"}
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def readfile(path, default=None):
    if not os.path.exists(path):
        return default
    with open(path, "rb") as fh:
        return fh.read()


def snapshot(top):
    """Every file under top, by relative path, with its bytes."""
    seen = {}
    for root, _, files in os.walk(top):
        for f in files:
            path = os.path.join(root, f)
            if os.path.isfile(path) and not os.path.islink(path):
                seen[os.path.relpath(path, top)] = readfile(path)
    return seen


def environment(case):
    env = {k: v for k, v in os.environ.items() if k not in ("PATH", "SOURCE_DATE_EPOCH")}
    env["SOURCE_DATE_EPOCH"] = "0"
    env["PATH"] = ""
    for line in readfile(os.path.join(case, "env"), b"").decode().splitlines():
        if line.strip() and not line.startswith("#"):
            key, _, value = line.partition("=")
            if value == "" and key.endswith("!"):
                env.pop(key[:-1], None)
            else:
                env[key] = value
    return env


def runcase(tools, case, scratch):
    for rel, data in snapshot(case).items():
        if rel.split(os.sep)[0] in CONTROL:
            continue
        dest = os.path.join(scratch, rel)
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        shutil.copy2(os.path.join(case, rel), dest)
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


def first_difference(want, got):
    n = 0
    while n < len(want) and n < len(got) and want[n] == got[n]:
        n += 1
    lo = max(0, n - 40)
    return "first difference at byte %d:\n  want %r\n  got  %r" % (
        n, want[lo:n + 40], got[lo:n + 40])


def check(case, got, left):
    expect = os.path.join(case, "expect")
    faults = []
    for name in ("stdout", "stderr", "status"):
        want = readfile(os.path.join(expect, name), b"" if name != "status" else b"0\n")
        if want != got[name]:
            faults.append("%s differs, %s" % (name, first_difference(want, got[name])))
    wanted = {rel: data for rel, data in snapshot(expect).items()
              if rel not in ("stdout", "stderr", "status")}
    for rel in sorted(set(wanted) | set(left)):
        if rel not in left:
            faults.append("file %s was not written" % rel)
        elif rel not in wanted:
            faults.append("file %s was not expected (%d bytes)" % (rel, len(left[rel])))
        elif wanted[rel] != left[rel]:
            faults.append("file %s differs, %s" % (rel, first_difference(wanted[rel], left[rel])))
    return faults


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
