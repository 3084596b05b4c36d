#!/usr/bin/env python3
"""Checks kelmdump's Intel HEX and S-record output against a writer of its own.

The expected text is built here from the input bytes, record by record, with the
checksums computed by each format's rule; the images are made with kelm or written
directly, and the code of an object file is found here by its header.
"""
import argparse
import os
import random
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from products import assemble, objparts, run  # noqa: E402


def hexline(kind, addr, data):
    rec = [len(data), (addr >> 8) & 0xFF, addr & 0xFF, kind] + list(data)
    return ":" + "".join("%02X" % b for b in rec) + "%02X\n" % (-sum(rec) & 0xFF)


def intel(data, base):
    out, upper, at = [], 0, 0
    while at < len(data):
        addr = base + at
        if addr >> 16 != upper:
            upper = addr >> 16
            out.append(hexline(4, 0, [upper >> 8, upper & 0xFF]))
        n = min(16, len(data) - at, 0x10000 - (addr & 0xFFFF))
        out.append(hexline(0, addr & 0xFFFF, data[at:at + n]))
        at += n
    out.append(":00000001FF\n")
    return "".join(out)


def sline(kind, width, addr, data):
    rec = [width + len(data) + 1] + [(addr >> (8 * k)) & 0xFF for k in range(width - 1, -1, -1)]
    rec += list(data)
    return "S%d" % kind + "".join("%02X" % b for b in rec) + "%02X\n" % (~sum(rec) & 0xFF)


def motorola(data, base, start, header):
    top = max(base + len(data) - 1 if data else base, start)
    width = 2 if top <= 0xFFFF else 3 if top <= 0xFFFFFF else 4
    out = [sline(0, 2, 0, header)]
    for at in range(0, len(data), 16):
        out.append(sline(width - 1, width, base + at, data[at:at + 16]))
    out.append(sline(11 - width, width, start, b""))
    return "".join(out)






def inputs(kelm, scratch):
    """The files to convert: name -> (code bytes, start address or None, S0 default)."""
    assemble(kelm, scratch)
    rnd = random.Random(7)
    big = bytes(rnd.randrange(256) for _ in range(70000))
    open(os.path.join(scratch, "BIG.BIN"), "wb").write(big)
    open(os.path.join(scratch, "EMPTY.BIN"), "wb").write(b"")
    hello = open(os.path.join(scratch, "HELLO.BIN"), "rb").read()
    code, start, name = objparts(open(os.path.join(scratch, "BAD.OBJ"), "rb").read())
    return {"HELLO.BIN": (hello, None, b"HELLO"), "BIG.BIN": (big, None, b"BIG"),
            "EMPTY.BIN": (b"", None, b"EMPTY"), "BAD.OBJ": (code, start, name)}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--kelm", required=True)
    ap.add_argument("--kelmdump", required=True)
    opts = ap.parse_args()
    kelmdump = os.path.abspath(opts.kelmdump)
    faults = 0
    with tempfile.TemporaryDirectory(prefix="kelmdump-hex-") as scratch:
        files = inputs(os.path.abspath(opts.kelm), scratch)
        if len(files["BAD.OBJ"][0]) != 9 or files["BAD.OBJ"][1] != 1:
            print("FAIL the object file is not the one expected: %r" % (files["BAD.OBJ"],))
            return 1
        bases = [0, 0x100, 0xFFF8, 0x123456, 0xFFFFF0, 0x12345678, 0xFFFF0000]
        for name, (data, start, hdr) in sorted(files.items()):
            for base in bases:
                if base + len(data) > 1 << 32:
                    continue
                first = base + (start or 0)
                cases = [(["-x"], intel(data, base)),
                         (["-s"], motorola(data, base, first & 0xFFFFFFFF, hdr)),
                         (["-s", "-n", "kelm 1.0"], motorola(data, base, first, b"kelm 1.0"))]
                for args, want in cases:
                    argv = args + ["-b", "%XH" % base, name]
                    got = run(kelmdump, argv, scratch)
                    ok = got.returncode == 0 and got.stdout.decode() == want and not got.stderr
                    print("%s kelmdump %s" % ("ok  " if ok else "FAIL", " ".join(argv)))
                    faults += not ok
        out = run(kelmdump, ["-x", "-o", "OUT.HEX", "HELLO.BIN"], scratch)
        text = open(os.path.join(scratch, "OUT.HEX")).read()
        ok = out.returncode == 0 and not out.stdout and text == intel(files["HELLO.BIN"][0], 0)
        print("%s kelmdump -x -o OUT.HEX HELLO.BIN" % ("ok  " if ok else "FAIL"))
        faults += not ok
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
