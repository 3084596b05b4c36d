#!/usr/bin/env python3
"""Runs the end-to-end suites (kelm's golden cases, the inspector's and the machine's cases)
against programs given as commands, such as the Windows executables under Wine, with the
expectations that the native build meets; and kelm's cases of what only Windows has (drive
letters), in golden/ beside this file, laid out as kelm's golden cases are.

--bin names a folder holding kelm, kelmdump and kelmvm: any commands that take the programs'
arguments (.ci/windows.sh makes scripts that start each .exe under Wine). The cases listed
in the file skipped beside this one (a case's suite/name, a blank, the reason) are not run;
each is named with its reason. The cases listed in the file unlimited (the same format) run
without their address-space limit (aslimit), which Wine cannot run under: from a copy of the
case without that file. The cases run in --jobs runs at once, each in a scratch directory
of its own, by the suites' own runners. Ends with a line "N passed, N failed, N skipped"; the status is 1 when a case
failed or a skipped case no longer exists.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def cases(folder):
    return sorted(os.path.join(folder, c) for c in os.listdir(folder)
                  if os.path.isdir(os.path.join(folder, c)))


def skiplist(path):
    skipped = {}
    with open(path) as fh:
        for line in fh:
            if line.strip() and not line.startswith("#"):
                name, _, reason = line.strip().partition(" ")
                skipped[name] = reason.strip()
    return skipped


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin", required=True, help="folder of the kelm, kelmdump, kelmvm commands")
    ap.add_argument("--jobs", type=int, default=2)
    opts = ap.parse_args()
    tools = {t: os.path.join(os.path.abspath(opts.bin), t) for t in ("kelm", "kelmdump", "kelmvm")}

    # each suite by its own runner, with the programs it takes
    suites = [("golden", os.path.join(TESTS, "golden"), ["--kelm", tools["kelm"]]),
              ("windows", os.path.join(TESTS, "windows", "golden"), ["--kelm", tools["kelm"]])]
    for tool in ("kelmdump", "kelmvm"):
        suites.append((tool, os.path.join(TESTS, tool, "cases"),
                       ["--kelm", tools["kelm"], "--" + tool, tools[tool]]))
    runners = {"golden": os.path.join(TESTS, "golden", "run.py"),
               "windows": os.path.join(TESTS, "golden", "run.py"),
               "kelmdump": os.path.join(TESTS, "kelmdump", "run.py"),
               "kelmvm": os.path.join(TESTS, "kelmvm", "run.py")}

    here = os.path.dirname(os.path.abspath(__file__))
    skipped = skiplist(os.path.join(here, "skipped"))
    unlimited = skiplist(os.path.join(here, "unlimited"))
    copies = tempfile.mkdtemp(prefix="kelm-unlimited-")
    known, todo = set(), []
    for suite, folder, args in suites:
        for case in cases(folder):
            if suite in ("golden", "windows") and not os.path.exists(os.path.join(case, "args")):
                continue
            name = suite + "/" + os.path.basename(case)
            if name in unlimited and os.path.exists(os.path.join(case, "aslimit")):
                known.add(name + " unlimited")
                copy = os.path.join(copies, suite, os.path.basename(case))
                shutil.copytree(case, copy, ignore=lambda d, names: ["aslimit"] if d == case else [])
                case = copy
            known.add(name)
            if name not in skipped:
                todo.append((suite, args, case))
    stale = sorted(set(skipped) - known) + sorted(n for n in unlimited
                                                  if n + " unlimited" not in known)
    for name in stale:
        print("FAIL %s is listed as skipped or unlimited but is no case with that limit" % name)
    for name in sorted(set(skipped) & known):
        print("skip %s: %s" % (name, skipped[name]))
    for name in sorted(unlimited):
        print("unlimited %s: %s" % (name, unlimited[name]))

    # the cases dealt out to the runs in turn, so that slow ones spread
    jobs = max(1, opts.jobs)
    procs = []
    for j in range(jobs):
        mine = todo[j::jobs]
        for suite, args, _ in {(s, tuple(a), None) for s, a, _ in mine}:
            chunk = [c for s, _, c in mine if s == suite]
            procs.append(subprocess.Popen([sys.executable, runners[suite]] + list(args) + chunk,
                                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT))
    passed = failed = 0
    for p in procs:
        out = p.communicate()[0].decode(errors="replace")
        for line in out.splitlines():
            if line.startswith("ok   "):
                passed += 1
            elif line.startswith("FAIL "):
                failed += 1
        if failed or p.returncode != 0:
            sys.stdout.write("".join(l + "\n" for l in out.splitlines() if not l.startswith("ok   ")))
    if passed + failed != len(todo):
        print("FAIL %d cases ran, %d were to run" % (passed + failed, len(todo)))
        failed += 1
    shutil.rmtree(copies, ignore_errors=True)
    print("windows: %d passed, %d failed, %d skipped" % (passed, failed, len(set(skipped) & known)))
    return 1 if failed or stale else 0


if __name__ == "__main__":
    sys.exit(main())
