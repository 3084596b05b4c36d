#!/usr/bin/env python3
"""Memory that runs out ends the run with status 6 and no message, and what was written stays.

Programs of many symbols make the symbol table grow until it no longer fits under a limit on
the address space (RLIMIT_AS): labels fill it in pass 1, external references in pass 2, while
the object file and the listing are being written. The limits start at the least one under
which an empty program assembles and rise in steps until the big one assembles too. Under
each, kelm must end with status 0 or 6, never by a signal; with 6, standard error holds the
banner alone, no image is made, "kelmsym.sym" is a whole number of 39-byte records, each the
symbol defined in its place with its value and flags (the last one may still be as it was
appended, all zeros), and the object file and the listing hold everything written before the
end, the code and the lines of every reference in the symbol file.
Exit status 77 (skipped) where the system does not limit the address space.
"""
import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile

PROFILE = "LDI 12 03 02 \nHALT 00 01 00 \n"
LABELS = 400000  # the table outgrows the empty program's needs by about 40 MiB
STEP = 4         # MiB between two limits
MIB = 1 << 20


def run(kelm, folder, args, mib):
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (mib * MIB, mib * MIB))
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    env = dict(os.environ, SOURCE_DATE_EPOCH="0", PATH="")
    try:
        proc = subprocess.run([kelm] + args, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=600,
                              preexec_fn=limit)
    except OSError:  # too little even to start the program
        return None, b""
    return proc.returncode, proc.stderr


def baseline(kelm, folder):
    """The least limit in MiB under which an empty program assembles, and the banner; None
    when the limit stops it at no size, or at every size up to 1 GiB."""
    with open(os.path.join(folder, "EMPTY.ASM"), "w") as fh:
        fh.write("        END\n")
    status, err = run(kelm, folder, ["empty"], 1)
    if status == 0:
        return None, b""
    lo, hi = 1, 1024
    status, err = run(kelm, folder, ["empty"], hi)
    if status != 0:
        return None, b""
    banner = err[:-len(b"\n! No error detected")]
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if run(kelm, folder, ["empty"], mid)[0] == 0:
            hi = mid
        else:
            lo = mid
    return hi, banner


def records(folder):
    path = os.path.join(folder, "kelmsym.sym")
    data = open(path, "rb").read() if os.path.exists(path) else b""
    return data, [data[k:k + 39] for k in range(0, len(data), 39)]


def record(name, value, flags):
    return name.ljust(33, b"\0") + value.to_bytes(4, "little") + bytes([flags, 0])


# The shapes of program: the source, the symbol records of a whole run, and the code bytes.
# Labels fill the table in pass 1; each external reference adds a record in pass 2, while
# the object file and the listing are being written.
SHAPES = {
    "labels": ("".join("S%d:     DB 1\n" % i for i in range(LABELS)),
               [record(b"S%d" % i, i, 0xC1) for i in range(LABELS)],
               b"\1" * LABELS),
    "externals": ("".join("S%d:     LDI E%d#\n" % (i, i) for i in range(LABELS // 2)),
                  [record(b"S%d" % i, 3 * i, 0xC1) for i in range(LABELS // 2)] +
                  [record(b"E%d" % i, 3 * i + 1, 0x09) for i in range(LABELS // 2)],
                  b"\x12\0\0" * (LABELS // 2)),
}


def symfaults(recs, whole, stopped):
    """Each record as the whole run writes it, or as pass 1 left it; the last one of a
    stopped run may also be as it was appended."""
    for i, rec in enumerate(recs):
        ok = i < len(whole) and rec in (whole[i], whole[i][:37] + bytes([whole[i][37] & 0x7F, 0]))
        if not ok and stopped and i == len(recs) - 1:
            ok = i < len(whole) and rec == whole[i][:33] + bytes(6)
        if not ok:
            return ["record %d is %r" % (i, rec)]
    return [] if stopped or len(recs) == len(whole) else ["%d records" % len(recs)]


def outfaults(folder, recs, code, listed):
    """The object file and the listing of a run stopped in pass 2: all that was written
    before it stopped, the lines of the references in the symbol file included."""
    path = os.path.join(folder, "PROG.OBJ")
    if not os.path.exists(path):
        return []
    obj = open(path, "rb").read()
    whole = b"\x08PROG" + len(code).to_bytes(4, "little") + code
    refs = sum(1 for r in recs if r[:1] == b"E" and r[33:] != bytes(6))
    faults = []
    if not whole.startswith(obj) or len(obj) < 9 + 3 * refs:
        faults.append("the object file (%d bytes) is not the %d code bytes of %d references"
                      % (len(obj), 3 * refs, refs))
    if listed:
        lst = open(os.path.join(folder, "PROG.LST"), "rb").read()
        if lst.count(b" LDI E") < refs:
            faults.append("the listing has %d of %d lines" % (lst.count(b" LDI E"), refs))
    return faults


def check(folder, status, err, banner, shape, listed):
    """The faults of one run."""
    if status not in (0, 6):
        return ["status %s: %r" % (status, err[-200:])]
    _, whole, code = SHAPES[shape]
    data, recs = records(folder)
    faults = [] if len(data) % 39 == 0 else ["the symbol file is %d bytes" % len(data)]
    faults += symfaults(recs, whole, status == 6)
    image = os.path.join(folder, "PROG.BIN")
    if status == 6:
        faults += outfaults(folder, recs, code, listed)
        if err != banner:
            faults.append("standard error holds %r" % err[len(banner):][:200])
        if os.path.exists(image):
            faults.append("an image was made")
    elif not os.path.exists(image) or open(image, "rb").read() != code:
        faults.append("the image differs")
    return faults


def sweep(kelm, folder, least, banner, shape):
    """Runs the shape under rising limits until it assembles; the faults found, how many
    runs stopped with part of the table written, and how many of them in pass 2."""
    with open(os.path.join(folder, "PROG.ASM"), "w") as fh:
        fh.write(SHAPES[shape][0] + "        END\n")
    faults, partial, late, mib, status = [], 0, 0, least, 6
    while status == 6 and mib < least + 1024:
        for name in ("PROG.BIN", "PROG.LST", "PROG.OBJ", "kelmsym.sym"):
            if os.path.exists(os.path.join(folder, name)):
                os.remove(os.path.join(folder, name))
        listed = shape == "externals" or mib // STEP % 2 == 1
        status, err = run(kelm, folder, ["-L", "prog"] if listed else ["prog"], mib)
        where = "%s, %d MiB%s: " % (shape, mib, ", -L" if listed else "")
        faults += [where + why for why in check(folder, status, err, banner, shape, listed)]
        n = len(records(folder)[1])
        partial += status == 6 and 0 < n < len(SHAPES[shape][1])
        late += status == 6 and os.path.exists(os.path.join(folder, "PROG.OBJ"))
        print("%s%s, %d symbol records" % (where, status, n))
        mib += STEP
    if status != 0:
        faults.append("%s did not assemble under %d MiB" % (shape, mib - STEP))
    return faults, partial, late


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--kelm", required=True)
    kelm = os.path.abspath(ap.parse_args().kelm)
    folder = tempfile.mkdtemp(prefix="kelm-nomem-")
    faults = []
    try:
        with open(os.path.join(folder, "INTER.PRO"), "w") as fh:
            fh.write(PROFILE)
        least, banner = baseline(kelm, folder)
        if least is None:
            print("the address space is not limited here: skipped")
            return 77
        for shape in SHAPES:
            found, partial, late = sweep(kelm, folder, least, banner, shape)
            faults += found
            if partial < 2:
                faults.append("only %d limits stopped %s in the middle of the table"
                              % (partial, shape))
            if shape == "externals" and not late:
                faults.append("no limit stopped %s in pass 2" % shape)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    for why in faults:
        print("FAIL " + why)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
