#!/usr/bin/env python3
"""Shows one of kelm's binary files as text, for git diff of the cases' expectations.

.gitattributes names this converter for object files, images and the symbol file; a reviewer
turns it on once per clone, from the top of the working tree:

    git config diff.kelm.textconv "python3 tests/textconv.py"

and git diff, git log -p and git show then show a blessed change of an expectation as the
lines that changed instead of "Binary files differ".

An object file is shown by the inspector's -D (the one found through KELMDUMP, else in
build/, else along PATH), with a hexadecimal dump after it; a symbol file one record a line,
its flags by name; an image, or an object file with no inspector at hand, as a hexadecimal
dump. Which kind a file is follows its name, as git keeps the name's end in its temporary
files.
"""
import os
import shutil
import subprocess
import sys

RECORD = 39  # a symbol record: a 33-byte name, a 32-bit value, 16-bit flags
FLAGS = [(0x80, "met2"), (0x40, "label"), (0x20, "equ"), (0x10, "set"), (0x08, "ext"),
         (0x04, "entry"), (0x02, "reloc2"), (0x01, "reloc")]


def hexdump(data):
    lines = []
    for at in range(0, len(data), 16):
        row = data[at:at + 16]
        text = "".join(chr(b) if 32 <= b < 127 else "." for b in row)
        lines.append("%08X  %-47s  %s" % (at, " ".join("%02X" % b for b in row), text))
    return lines


def symbols(data):
    lines = []
    whole = len(data) - len(data) % RECORD
    for at in range(0, whole, RECORD):
        rec = data[at:at + RECORD]
        name = rec[:33].split(b"\0", 1)[0].decode("latin-1")
        value = int.from_bytes(rec[33:37], "little")
        flags = int.from_bytes(rec[37:39], "little")
        marks = " ".join(n for bit, n in FLAGS if flags & bit)
        if flags & ~0xFF:
            marks += " +%04X" % (flags & ~0xFF)
        lines.append("%-32s %08X %04X %s" % (name, value, flags, marks))
    if whole < len(data):
        lines.append("a partial record of %d bytes:" % (len(data) - whole))
        lines += hexdump(data[whole:])
    return lines


def inspector():
    named = os.environ.get("KELMDUMP")
    if named:
        return named
    built = os.path.join("build", "kelmdump", "kelmdump")
    if os.access(built, os.X_OK):
        return built
    return shutil.which("kelmdump")


def objectfile(path, data):
    lines = []
    tool = inspector()
    if tool:
        run = subprocess.run([tool, "-D", "-t", "obj", path], capture_output=True)
        shown = (run.stdout + run.stderr).decode("latin-1")
        # git's temporary name of the file changes with every run
        lines += shown.replace(path, "FILE").splitlines()
        if run.returncode:
            lines.append("(kelmdump -D ended with status %d)" % run.returncode)
    return lines + hexdump(data)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: textconv.py FILE")
    path = sys.argv[1]
    with open(path, "rb") as f:
        data = f.read()
    name = os.path.basename(path).lower()
    if name.endswith("kelmsym.sym"):
        lines = symbols(data)
    elif name.endswith(".obj"):
        lines = objectfile(path, data)
    else:
        lines = hexdump(data)
    sys.stdout.write("".join(line + "\n" for line in lines))


if __name__ == "__main__":
    main()
