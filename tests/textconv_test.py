#!/usr/bin/env python3
"""The diff converter of the binary expectations: a symbol file one record a line with its
flags by name, an object file through the inspector with its temporary name hidden, an image
as a hexadecimal dump."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def conv(path, kelmdump):
    env = dict(os.environ, KELMDUMP=kelmdump)
    run = subprocess.run([sys.executable, os.path.join(HERE, "textconv.py"), path],
                         capture_output=True, env=env, check=True)
    return run.stdout.decode("latin-1")


def rec(name, value, flags):
    return name.encode().ljust(33, b"\0") + value.to_bytes(4, "little") + \
        flags.to_bytes(2, "little")


def main():
    kelmdump = sys.argv[1]
    failed = []

    def expect(what, got, want):
        if got != want:
            failed.append("%s:\n--- got\n%s--- want\n%s" % (what, got, want))

    with tempfile.TemporaryDirectory() as d:
        sym = os.path.join(d, "123456_kelmsym.sym")
        with open(sym, "wb") as f:
            f.write(rec("START", 0x100, 0xC1) + rec("X", 0x12345678, 0x09) +
                    rec("ODD", 1, 0x120) + b"\x41\x42")
        expect("symbol file", conv(sym, kelmdump),
               "START                            00000100 00C1 met2 label reloc\n"
               "X                                12345678 0009 ext reloc\n"
               "ODD                              00000001 0120 equ +0100\n"
               "a partial record of 2 bytes:\n"
               "00000000  41 42" + " " * 42 + "  AB\n")

        obj = os.path.join(d, "ab12cd_PROG.OBJ")
        with open(obj, "wb") as f:
            f.write(b"\x08PROG\0\0\0\0\x00\x01")
        got = conv(obj, kelmdump)
        if "module name:     PROG\n" not in got or obj in got or "FILE" not in got:
            failed.append("object file:\n" + got)
        if not got.endswith("00000000  08 50 52 4F 47 00 00 00 00 00 01" + " " * 15 +
                            "  .PROG......\n"):
            failed.append("object file's dump:\n" + got)

        img = os.path.join(d, "x_PROG.BIN")
        with open(img, "wb") as f:
            f.write(bytes(range(0x30, 0x30 + 17)))
        expect("image", conv(img, kelmdump),
               "00000000  30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F  0123456789:;<=>?\n"
               "00000010  40" + " " * 45 + "  @\n")

    for f in failed:
        print(f)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
