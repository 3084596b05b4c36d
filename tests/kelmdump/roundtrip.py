#!/usr/bin/env python3
"""The round trip: assemble a program, disassemble its image, reassemble the text.

CASE is a folder laid out as kelm's end-to-end cases are (args, optional env and setup,
input files; expect/ is not looked at), and gets the shared profile as they do: the
INTER.PRO beside the case folder, unless the case has its own or a noprofile file. The
program is assembled with kelm in a scratch directory; every image it makes is disassembled
with kelmdump -d, under the same environment, so that the same profile is found; the
disassembly is assembled again, and the new image must equal the first byte for byte.
Disassembling the new image must give the same text again.
"""
import argparse
import os
import shlex
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from casefolder import SOURCE, copyinputs, environment, readfile  # noqa: E402

CONTROL = {"args", "env", "setup", "fsize", "terminal", "expect"}


def images(top):
    found = {}
    for root, _, files in os.walk(top):
        for f in files:
            if f.upper().endswith(".BIN"):
                path = os.path.join(root, f)
                found[os.path.relpath(path, top)] = readfile(path)
    return found


def prepare(case, scratch, kelm):
    copyinputs(case, scratch, CONTROL)
    setup = os.path.join(case, "setup")
    if os.path.exists(setup):
        subprocess.run(["bash", "-e", setup], cwd=scratch, check=True, stdout=subprocess.DEVNULL,
                       env=dict(os.environ, KELM=kelm, KELM_SOURCE=SOURCE))


def run(argv, scratch, env):
    return subprocess.run(argv, cwd=scratch, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)


def body(text):
    """The disassembly without its first line, which names the file."""
    return text.split(b"\n", 1)[1]


def profileof(argv):
    """The profile a kelm command line names with -P, or None: the disassembler must read
    the same one."""
    for i, a in enumerate(argv):
        if len(a) >= 2 and a[0] == "-" and a[1] in "Pp":
            return a[2:] if len(a) > 2 else (argv[i + 1] if i + 1 < len(argv) else None)
    return None


def trip(tools, case, scratch):
    """The faults of one case's round trip; empty when it holds."""
    prepare(case, scratch, tools["kelm"])
    env = environment(case)
    argv = shlex.split(readfile(os.path.join(case, "args"), b"").decode())
    first = run([tools["kelm"]] + argv, scratch, env)
    if first.returncode != 0:
        return ["kelm %s failed with status %d" % (" ".join(argv), first.returncode)]
    made = images(scratch)
    if not made:
        return ["kelm %s made no image" % " ".join(argv)]
    faults = []
    profile = profileof(argv)
    given = ["-p", profile.replace("\\", "/")] if profile else []
    for n, (rel, image) in enumerate(sorted(made.items())):
        dis = run([tools["kelmdump"], "-d"] + given + [rel], scratch, env)
        if dis.returncode != 0 or dis.stderr:
            faults.append("kelmdump -d %s: status %d, %r" % (rel, dis.returncode, dis.stderr))
            continue
        name = "KDRT%d" % n
        with open(os.path.join(scratch, name + ".ASM"), "wb") as fh:
            fh.write(dis.stdout)
        again = run([tools["kelm"]] + (["-P", profile] if profile else []) + [name], scratch, env)
        if again.returncode != 0:
            faults.append("the disassembly of %s does not assemble: %r" % (rel, again.stdout))
            continue
        got = readfile(os.path.join(scratch, name + ".BIN"), b"")
        if got != image:
            faults.append("%s: the reassembled image differs (%d bytes, %d before)" %
                          (rel, len(got), len(image)))
            continue
        redis = run([tools["kelmdump"], "-d"] + given + [name + ".BIN"], scratch, env)
        if body(redis.stdout) != body(dis.stdout):
            faults.append("%s: disassembling the new image gives another text" % rel)
    return faults


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--kelm", required=True)
    ap.add_argument("--kelmdump", required=True)
    ap.add_argument("cases", nargs="+")
    opts = ap.parse_args()
    tools = {"kelm": os.path.abspath(opts.kelm), "kelmdump": os.path.abspath(opts.kelmdump)}
    failed = 0
    for case in opts.cases:
        case = os.path.abspath(case)
        with tempfile.TemporaryDirectory(prefix="kelmdump-trip-") as scratch:
            faults = trip(tools, case, scratch)
        print("%s %s" % ("FAIL" if faults else "ok  ", os.path.basename(case)))
        for f in faults:
            print("  " + f)
        failed += bool(faults)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
