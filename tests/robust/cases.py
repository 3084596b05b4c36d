#!/usr/bin/env python3
"""End-to-end cases that no golden folder can hold, checked by their content.

Large inputs, whose outputs are too big to keep, and runs under conditions that the golden
runner does not make (a console that is closed, a file-size limit whose signal is not
ignored). Each case makes its source in a scratch
directory, runs kelm on it, and checks the exit status and the files it leaves: the image
byte for byte, and the parts of the listing and the symbol file that tell whether every
statement was taken.
"""
import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile

PROFILE = "LDI 12 03 02 \nJR 30 83 02 \nMOVB 21 03 05 \nHALT 00 01 00 \n"


def run(kelm, folder, args, closed=False):
    env = dict(os.environ, SOURCE_DATE_EPOCH="0", PATH="")
    shut = (lambda: [os.close(fd) for fd in (0, 1, 2)]) if closed else None
    proc = subprocess.run([kelm] + args, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=600,
                          preexec_fn=shut)
    return proc.returncode, proc.stderr


def readbytes(folder, name):
    with open(os.path.join(folder, name), "rb") as fh:
        return fh.read()


def expansions(kelm, folder):
    """100,000 calls of a macro of two lines, each with its own arguments."""
    n = 100000
    with open(os.path.join(folder, "PROG.ASM"), "w") as fh:
        fh.write("PAIR    MACRO\n        DB ?1\n        DB ?2\n        ENDM\n")
        for i in range(n):
            fh.write("        PAIR %d,%d\n" % (i % 256, i // 256 % 256))
        fh.write("        END\n")
    status, err = run(kelm, folder, ["prog"])
    want = bytes(b for i in range(n) for b in (i % 256, i // 256 % 256))
    return [(status == 0, "status %d: %r" % (status, err[-200:])),
            (readbytes(folder, "PROG.BIN") == want, "the image differs")]


def locals_(kelm, folder):
    """50,000 local labels: each expansion defines a new @n and refers to it."""
    n = 50000
    with open(os.path.join(folder, "PROG.ASM"), "w") as fh:
        fh.write("HERE    MACRO\n@1:     DW @1\n        ENDM\n")
        fh.write("        HERE\n" * n)
        fh.write("        END\n")
    status, err = run(kelm, folder, ["-L", "prog"])
    want = bytes(b for i in range(n) for b in ((2 * i) & 0xFF, (2 * i) >> 8 & 0xFF))
    sym = readbytes(folder, "kelmsym.sym")
    names = [sym[k:k + 33].rstrip(b"\0") for k in range(0, len(sym), 39)]
    lst = readbytes(folder, "PROG.LST")
    return [(status == 0, "status %d: %r" % (status, err[-200:])),
            (readbytes(folder, "PROG.BIN") == want, "the image differs"),
            (names == [b"@%d" % (i + 1) for i in range(n)], "the symbol file differs"),
            (b"869E' @50000:" in lst, "the symbol table lacks @50000")]


def zeros(data):
    return data.count(0) == len(data)


def reserve(kelm, folder):
    """A DS of 100 MiB: the image is 100 MiB of zero bytes and the label behind it is right."""
    with open(os.path.join(folder, "PROG.ASM"), "w") as fh:
        fh.write("        DS 6400000H\nAFTER:  DW AFTER\n        END\n")
    status, err = run(kelm, folder, ["prog"])
    path = os.path.join(folder, "PROG.BIN")
    size = os.path.getsize(path) if os.path.exists(path) else -1
    ok = size == 100 * 1024 * 1024 + 2
    if ok:
        with open(path, "rb") as fh:
            while True:
                block = fh.read(1 << 20)
                if len(block) < 1 << 20:
                    ok = block == b"\0\0"  # AFTER is 6400000H: its low word
                    break
                ok = ok and zeros(block)
    return [(status == 0, "status %d: %r" % (status, err[-200:])),
            (ok, "the image is not 100 MiB of zeros and the word (size %d)" % size)]


def reservelisted(kelm, folder):
    """A DS of 1 MiB with a listing: every zero byte is listed, five to a line."""
    with open(os.path.join(folder, "PROG.ASM"), "w") as fh:
        fh.write("        DS 100000H\n        END\n")
    status, err = run(kelm, folder, ["-L", "prog"])
    lines = readbytes(folder, "PROG.LST").split(b"\n")
    code = [l for l in lines if l[:5] == b"    1"]
    full = b"    1%5X 00 00 00 00 00 "
    return [(status == 0, "status %d: %r" % (status, err[-200:])),
            (len(code) == 209716, "%d listing lines for the block" % len(code)),
            (code[1] == full % 5 and code[-2] == full % 0xFFFA, "the continuation lines differ"),
            (zeros(readbytes(folder, "PROG.BIN")), "the image is not all zeros")]


def closedconsole(kelm, folder):
    """Standard input, output and error closed: the files of the run must not take their
    place, or the progress lines and messages would be written into them."""
    with open(os.path.join(folder, "PROG.ASM"), "w") as fh:
        fh.write("START:  LDI START\nX       EQU 5\n        DB 1,2,3\n        END START\n")
    faults = []
    for args in (["prog"], ["-L", "prog"]):
        status, _ = run(kelm, folder, args, closed=True)
        sym = readbytes(folder, "kelmsym.sym")
        want = (b"START".ljust(33, b"\0") + b"\0\0\0\0\xc1\0" +
                b"X".ljust(33, b"\0") + b"\5\0\0\0\x20\0")
        faults += [(status == 0, "status %d with %s" % (status, args)),
                   (readbytes(folder, "PROG.BIN") == b"\x12\0\0\1\2\3", "the image differs"),
                   (sym == want, "the symbol file differs with %s: %r" % (args, sym[:80]))]
    lst = readbytes(folder, "PROG.LST")
    faults.append((lst.startswith(b"file: PROG.ASM") and b"compiling" not in lst,
                   "the listing differs: %r" % lst[:80]))
    return faults


def run_out(kelm, folder, args):
    env = dict(os.environ, SOURCE_DATE_EPOCH="0", PATH="")
    proc = subprocess.run([kelm] + args, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=600)
    return proc.returncode, proc.stdout


def macrofull(kelm, folder):
    """Macro text beyond the buffer ends the run with its message; text up to just below the
    end, then a call whose ten long arguments go behind it, must stay inside the buffer."""
    body = "        DB 1 ;" + "x" * 233 + "\n"  # 249 bytes a stored line, its NUL included
    with open(os.path.join(folder, "PROG.ASM"), "w") as fh:
        fh.write("BIG     MACRO\n" + body * 70000 + "        ENDM\n        END\n")
    full, out = run_out(kelm, folder, ["prog"])
    faults = [(full == 7 and out.endswith(b"! Macro Buffer Full"), "status %d, %r" % (full, out[-60:]))]
    arg = "a" * 20
    seen = set()
    for lines in range(67365, 67385):
        with open(os.path.join(folder, "PROG.ASM"), "w") as fh:
            fh.write("BIG     MACRO\n" + body * lines + "        ENDM\n")
            fh.write("        BIG " + ",".join([arg] * 10) + "\n        END\n")
        status, out = run_out(kelm, folder, ["prog"])
        ok = status == 0 or (status == 7 and out.endswith(b"! Macro Buffer Full"))
        faults.append((ok, "status %d with %d lines: %r" % (status, lines, out[-60:])))
        seen.add(status)
    faults.append((seen == {0, 7}, "the sizes do not reach the end of the buffer: %s" % seen))
    return faults


def sizelimit(kelm, folder):
    """A file-size limit with its signal left as the process got it: the object file that
    reaches the limit fails byte by byte, as on a full disk, and the run ends with status 1."""
    with open(os.path.join(folder, "PROG.ASM"), "w") as fh:
        fh.write("        DS 10\n        DW $\n        DL $\n        DB 1,2,3\n        END $\n")
    env = dict(os.environ, SOURCE_DATE_EPOCH="0", PATH="")
    proc = subprocess.run([kelm, "prog"], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=600, restore_signals=True,
                          preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (16, 16)))
    messages = proc.stdout.count(b"\n\a! Write Error in Object File\n")
    return [(proc.returncode == 1, "status %d" % proc.returncode),
            (messages == 10, "%d messages" % messages),
            (not os.path.exists(os.path.join(folder, "PROG.BIN")), "an image was made"),
            (len(readbytes(folder, "PROG.OBJ")) == 16, "the object file is not 16 bytes")]


def absolute(kelm, folder):
    """Every file named by its absolute path, upper-cased as the command line and the sources
    write it, while the directories' own names are mixed case (the scratch directory is
    one): the source, INCLUDE and BINCLUDE files, the object file, the listing and the image,
    and the profile, found along a PATH of absolute directories from a directory without
    one."""
    top = folder.upper()
    for sub in ("Src/Sub", "Out", "Prof", "run"):
        os.makedirs(os.path.join(folder, sub))
    os.rename(os.path.join(folder, "INTER.PRO"), os.path.join(folder, "Prof", "inter.pro"))
    with open(os.path.join(folder, "Src", "prog.asm"), "w") as fh:
        fh.write("        INCLUDE %s/SRC/SUB/DEFS.INC\n        LDI VAL\n"
                 "        BINCLUDE %s\\SRC\\SUB\\LOGO.DAT\n        END\n" % (top, top))
    with open(os.path.join(folder, "Src", "Sub", "defs.inc"), "w") as fh:
        fh.write("VAL     EQU 1234H\n        END\n")
    with open(os.path.join(folder, "Src", "Sub", "Logo.Dat"), "wb") as fh:
        fh.write(b"\1\2\3")
    env = dict(os.environ, SOURCE_DATE_EPOCH="0", PATH="/nonexistent:" + folder + "/Prof")
    faults = []
    runs = ((["-L", folder + "/Src/prog"], "Src/PROG"),
            ([top + "/OUT/RESULT.OBJ", "-l", top + "/SRC/PROG"], "Out/RESULT"))
    for args, out in runs:
        proc = subprocess.run([kelm] + args, cwd=os.path.join(folder, "run"), env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
        made = {ext: os.path.join(folder, out + ext) for ext in (".BIN", ".LST", ".OBJ")}
        image = readbytes(folder, out + ".BIN") if os.path.exists(made[".BIN"]) else None
        listing = readbytes(folder, out + ".LST") if os.path.exists(made[".LST"]) else b""
        faults += [(proc.returncode == 0, "status %d with %s: %r" % (
                        proc.returncode, args, proc.stdout[-200:])),
                   (image == b"\x12\x34\x12\1\2\3", "image %s: %r" % (made[".BIN"], image)),
                   (b"LDI VAL" in listing, "no listing at %s" % made[".LST"]),
                   (not os.path.exists(made[".OBJ"]), "the object file was left"),
                   (os.path.exists(os.path.join(folder, "run", "kelmsym.sym")),
                    "no symbol file in the current directory")]
    return faults


CASES = [expansions, locals_, reserve, reservelisted, closedconsole, macrofull, sizelimit,
         absolute]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--kelm", required=True)
    kelm = os.path.abspath(ap.parse_args().kelm)
    failed = 0
    for case in CASES:
        folder = tempfile.mkdtemp(prefix="kelm-big-")
        try:
            with open(os.path.join(folder, "INTER.PRO"), "w") as fh:
                fh.write(PROFILE)
            faults = [why for ok, why in case(kelm, folder) if not ok]
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        print("%s %s" % ("FAIL" if faults else "ok  ", case.__name__.strip("_")))
        for why in faults:
            print("  " + why)
        failed += bool(faults)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
