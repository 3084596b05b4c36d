#!/usr/bin/env python3
"""Feeds kelmdump garbage: random object files, images and profiles, in every mode.

Each run must end by itself with status 0, 1 or 2, never by a signal, and must say
nothing of the sanitizers on standard error. The inputs come from a fixed seed, so a
failure can be run again; a failing input is left in the current directory.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

ALARMS = (b"runtime error", b"AddressSanitizer", b"LeakSanitizer", b"UndefinedBehavior")


def objectish(rnd):
    """Bytes that look like an object file often enough to reach every part of the reader."""
    n = rnd.choice([0, 1, 3, 4, 5, 8, 12, rnd.randrange(256)])
    name = bytes(rnd.randrange(256) for _ in range(max(n - 4, 0)))
    size = rnd.choice([0, 1, 5, 40, -1, -100, 0x7FFFFFFF, rnd.randrange(-2**31, 2**31)])
    code = bytes(rnd.randrange(256) for _ in range(rnd.randrange(60)))
    recs = b""
    for _ in range(rnd.randrange(4)):
        j = rnd.randrange(-4, 12)
        recs += bytes([rnd.randrange(256), rnd.randrange(256), (j + 4) & 0xFF])
        recs += bytes(rnd.randrange(256) for _ in range(max(j, 0)))
    whole = bytes([n]) + name + size.to_bytes(4, "little", signed=True) + code + recs + b"\x00\x01"
    return whole[:rnd.randrange(len(whole) + 1)] if rnd.random() < 0.3 else whole


def profile(rnd):
    """Text that looks like a profile, with every kind of fault mixed in."""
    lines = []
    for _ in range(rnd.randrange(40)):
        words = [rnd.choice(["NOP", "LDW", "x" * rnd.randrange(14), "A\tB", "DB", "ENDM", "A:"])]
        words += [rnd.choice(["00", "FF", "0X1F", "1FH", "", "123456789", "%X" % rnd.randrange(65536),
                              "\t1", "\x00"]) for _ in range(3)]
        sep = rnd.choice([" ", "  ", "\t"])
        lines.append(sep.join(words) + rnd.choice([" ", "", " ;c", ";", " " * 260]))
    text = rnd.choice(["\n", "\r\n"]).join(lines)
    if rnd.random() < 0.5:
        text += "\n"
    return text.encode("latin-1") + bytes(rnd.randrange(256) for _ in range(rnd.randrange(3)))


def check(tool, args, cwd, label):
    proc = subprocess.run([tool] + args, cwd=cwd, capture_output=True, timeout=60,
                          env=dict(os.environ, PATH=""), stdin=subprocess.DEVNULL)
    if proc.returncode in (0, 1, 2) and not any(a in proc.stderr for a in ALARMS):
        return True
    print("FAIL %s: kelmdump %s: status %d\n%s" % (label, " ".join(args), proc.returncode,
                                                    proc.stderr.decode(errors="replace")[-2000:]))
    return False


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--kelm", required=True)
    ap.add_argument("--kelmdump", required=True)
    ap.add_argument("--count", type=int, default=120)
    ap.add_argument("--seed", type=int, default=1)
    opts = ap.parse_args()
    tool = os.path.abspath(opts.kelmdump)
    rnd = random.Random(opts.seed)
    failed = 0
    with tempfile.TemporaryDirectory(prefix="kelmdump-garbage-") as scratch:
        for k in range(opts.count):
            label = "input %d of seed %d" % (k, opts.seed)
            open(os.path.join(scratch, "G.OBJ"), "wb").write(objectish(rnd))
            raw = bytes(rnd.randrange(256) for _ in range(rnd.randrange(300)))
            open(os.path.join(scratch, "G.BIN"), "wb").write(raw)
            open(os.path.join(scratch, "INTER.PRO"), "wb").write(profile(rnd))
            base = "%XH" % rnd.choice([0, 0xFFF0, 0xFFFFFFF0, rnd.randrange(2**32)])
            runs = [["G.OBJ"], ["-d", "G.OBJ"], ["-x", "-b", base, "G.OBJ"],
                    ["-s", "-b", base, "G.OBJ"], ["G.BIN"], ["-D", "-b", base, "G.BIN"],
                    ["-d", "-b", base, "G.BIN"], ["-d", "-t", "obj", "G.BIN"],
                    ["-c"], ["-d", "-p", "INTER.PRO", "G.BIN"]]
            ok = all([check(tool, args, scratch, label) for args in runs])
            if not ok:
                failed += 1
                for f in ("G.OBJ", "G.BIN", "INTER.PRO"):
                    shutil.copy(os.path.join(scratch, f), "garbage-%d-%s" % (k, f))
    print("%d of %d inputs failed" % (failed, opts.count))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
