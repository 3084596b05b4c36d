#!/usr/bin/env python3
"""Brings the end-to-end cases to the shared version and profile, and checks that they
still mean exactly the bytes they meant before.

Without arguments, rewrites the cases in place (run it from anywhere; it changes only
tests/golden/ and tests/kelmdump/cases/):
  - in every expect/stdout and expect/stderr, the version as printed (the banner,
    --version) becomes @KELM_VERSION@;
  - tests/golden/INTER.PRO is made, if missing, from the profile most golden cases hold;
  - a golden case's INTER.PRO that equals it byte for byte is removed;
  - a golden case with no INTER.PRO and no noprofile that was written when a missing
    profile meant none gets a noprofile file: that is, one that never held an INTER.PRO
    in the history of HEAD and whose expectations still print the version itself.
Each step leaves what is already converted as it is, so the script can be run again after
cases written the old way are merged; it prints what it changed.

With --against REF, changes nothing and compares each case with the same case at the
commit REF instead, both read as the runners read them (the shared profile copied in where
the case takes it, the placeholder expanded): the control files, the inputs copied into
the scratch directory and every file of expect/ must be equal byte for byte. Exits 1 if
any case differs.
"""
import argparse
import collections
import os
import re
import subprocess
import sys
import tarfile
import tempfile

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import casefolder  # noqa: E402

SUITES = ("tests/golden", "tests/kelmdump/cases")
SHARED = "tests/golden"  # the suite whose cases share one profile
CONTROL = {"tests/golden": {"args", "env", "setup", "fsize", "expect"},
           "tests/kelmdump/cases": {"args", "env", "setup", "expect"}}
REASON = (b"This case gets no shared INTER.PRO: it finds its profile elsewhere (along PATH,\n"
          b"made or copied by its setup) or must find none.\n")


def cases(top, suite):
    """The case folders of a suite under top, by name, as its CMakeLists finds them."""
    folder = os.path.join(top, suite)
    found = {}
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        path = os.path.join(folder, name)
        if os.path.isdir(path) and (suite != SHARED or os.path.isfile(os.path.join(path, "args"))):
            found[name] = path
    return found


def ownprofile(case):
    for f in os.listdir(case):
        if f.upper() == casefolder.PROFILE and os.path.isfile(os.path.join(case, f)):
            return os.path.join(case, f)
    return None


def literal(data, ver):
    return casefolder.versionword(ver).search(data) is not None


def expectations(case):
    return [os.path.join(case, "expect", n) for n in casefolder.EXPANDED
            if os.path.isfile(os.path.join(case, "expect", n))]


def profilehistory():
    """Every golden case's INTER.PRO that HEAD's history ever held, by case name."""
    out = subprocess.run(["git", "-C", casefolder.SOURCE, "log", "--no-renames", "--format=",
                          "--name-only", "--", SHARED], check=True, capture_output=True,
                         text=True).stdout.split()
    return {p.split("/")[2] for p in out
            if p.count("/") == 3 and p.upper().endswith("/" + casefolder.PROFILE)}


def makeshared(golden):
    path = os.path.join(casefolder.SOURCE, SHARED, casefolder.PROFILE)
    if os.path.exists(path):
        return casefolder.readfile(path)
    held = collections.Counter(casefolder.readfile(p) for p in map(ownprofile, golden.values())
                               if p)
    data, n = held.most_common(1)[0]
    if n * 2 <= len(golden):
        sys.exit("no profile is held by most golden cases; make %s by hand" % path)
    with open(path, "wb") as fh:
        fh.write(data)
    print("made %s from the profile of %d cases" % (os.path.relpath(path, casefolder.SOURCE), n))
    return data


def shareprofile(golden, ver):
    shared = makeshared(golden)
    history = profilehistory()
    for name, case in golden.items():
        own = ownprofile(case)
        if own and casefolder.readfile(own) == shared:
            os.remove(own)
            print("%s: removed its copy of the shared profile" % name)
        elif (not own and not os.path.exists(os.path.join(case, casefolder.NOPROFILE))
              and name not in history
              and any(literal(casefolder.readfile(p), ver) for p in expectations(case))):
            with open(os.path.join(case, casefolder.NOPROFILE), "wb") as fh:
                fh.write(REASON)
            print("%s: marked noprofile" % name)


def shareversion(suite, ver):
    for name, case in suite.items():
        for path in expectations(case):
            data = casefolder.readfile(path)
            # as bless writes it, but beside any placeholder already there
            new = casefolder.versionword(ver).sub(lambda _: casefolder.PLACEHOLDER, data)
            if new != data:
                with open(path, "wb") as fh:
                    fh.write(new)
                print("%s: the version of expect/%s made the placeholder" %
                      (name, os.path.basename(path)))


def convert():
    ver = casefolder.version()
    golden = cases(casefolder.SOURCE, SHARED)
    shareprofile(golden, ver)  # before the version, which tells how a case was written
    for suite in SUITES:
        shareversion(cases(casefolder.SOURCE, suite), ver)
    return 0


def reading(case, control, ver):
    """A case as a runner reads it: its control files, its scratch inputs, its expect/."""
    with tempfile.TemporaryDirectory(prefix="kelm-share-") as scratch:
        casefolder.copyinputs(case, scratch, control)
        inputs = casefolder.snapshot(scratch)
    ctl = {n: casefolder.readfile(os.path.join(case, n)) for n in control - {"expect"}}
    expect = casefolder.snapshot(os.path.join(case, "expect"))
    for n in casefolder.EXPANDED:
        if n in expect:
            expect[n] = casefolder.expand(expect[n], ver)
    return ctl, inputs, expect


def differences(old, new):
    faults = []
    for what, a, b in zip(("control file", "input", "expect/"), old, new):
        for rel in sorted(set(a) | set(b)):
            if a.get(rel) != b.get(rel):
                faults.append("%s %s: %s" % (what, rel, "only before" if rel not in b else
                                             "only now" if rel not in a else "differs"))
    return faults


def against(ref):
    ver = casefolder.version()
    archive = subprocess.run(["git", "-C", casefolder.SOURCE, "archive", ref, "tests"],
                             check=True, capture_output=True).stdout
    same = bad = 0
    with tempfile.TemporaryDirectory(prefix="kelm-ref-") as top:
        with tempfile.TemporaryFile() as fh:
            fh.write(archive)
            fh.seek(0)
            tarfile.open(fileobj=fh).extractall(top)
        # the version that REF's own expectations stand for
        refver = casefolder.versionof(subprocess.run(
            ["git", "-C", casefolder.SOURCE, "show", ref + ":CMakeLists.txt"], check=True,
            capture_output=True).stdout)
        for suite in SUITES:
            before, now = cases(top, suite), cases(casefolder.SOURCE, suite)
            for name in sorted(set(before) | set(now)):
                if name not in now or name not in before:
                    print("%-45s only %s" % (name, "at " + ref if name in before else "now"))
                    continue
                faults = differences(reading(before[name], CONTROL[suite], refver),
                                     reading(now[name], CONTROL[suite], ver))
                if faults:
                    bad += 1
                    print("%-45s DIFFERS" % name)
                    for f in faults:
                        print("  " + f)
                else:
                    same += 1
    print("%d cases read as at %s, %d differ" % (same, ref, bad))
    return 1 if bad else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--against", metavar="REF",
                    help="change nothing; compare every case with the same case at REF")
    opts = ap.parse_args()
    return against(opts.against) if opts.against else convert()


if __name__ == "__main__":
    sys.exit(main())
