#!/usr/bin/env python3
"""A symbol file left by an earlier run where the run cannot remove it: a read-only directory.

The run must know only the symbols it enters itself. Where the old file can be written, it
is emptied and holds this run's records alone; where it cannot, the run fails as a failed
write of the symbol file does (status 1, the message, no image) and leaves the file as it
was. Root may remove files from a read-only directory, so kelm runs without root's rights:
as the user nobody when the test runs as root. Skips (status 77) only where that cannot be
done.
"""
import argparse
import grp
import os
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile

PROFILE = "HALT 00 01 00 \n"
# Defined by the old file, OLD would skip the DW, and its X would stand for this run's.
SOURCE = "        IFNDEF OLD\n        DW X\n        ENDIF\nX       EQU 5\n        END\n"
MESSAGE = b"\n\a! Write Error in Symbol File\n"


def rec(name, value, flags):
    return name.ljust(33, b"\0") + value.to_bytes(4, "little") + flags.to_bytes(2, "little")


OLDFILE = rec(b"OLD", 0x100, 0xC1) + rec(b"X", 0x1234, 0x20) + rec(b"MORE", 7, 0x20)


def dropper():
    """The words that run a command without root's rights, or None and why not."""
    if os.geteuid() != 0:
        return [], None
    setpriv = shutil.which("setpriv")
    if not setpriv:
        return None, "running as root, and no setpriv to drop root's rights"
    try:
        pwd.getpwnam("nobody")
        grp.getgrnam("nogroup")
    except KeyError:
        return None, "running as root, and no user nobody or group nogroup to become"
    words = [setpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
    if subprocess.run(words + ["true"], capture_output=True).returncode != 0:
        return None, "running as root, and setpriv cannot drop root's rights here"
    return words, None


def case(kelm, drop, mode):
    """Runs kelm in a read-only directory whose old symbol file has the given mode; returns
    the status, stdout, stderr and the bytes of the files it leaves."""
    folder = tempfile.mkdtemp(prefix="kelm-stale-")
    try:
        for name, text in (("INTER.PRO", PROFILE), ("PROG.ASM", SOURCE)):
            with open(os.path.join(folder, name), "w") as fh:
                fh.write(text)
        with open(os.path.join(folder, "kelmsym.sym"), "wb") as fh:
            fh.write(OLDFILE)
        os.chmod(os.path.join(folder, "kelmsym.sym"), mode)
        out = os.path.join(folder, "out")
        os.mkdir(out)
        os.chmod(out, 0o777)
        os.chmod(folder, 0o555)
        env = dict(os.environ, SOURCE_DATE_EPOCH="0", PATH="")
        proc = subprocess.run(drop + [kelm, "out/prog.obj", "prog"], cwd=folder, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        files = {}
        for rel in ("kelmsym.sym", "out/PROG.BIN", "out/PROG.OBJ"):
            path = os.path.join(folder, rel)
            if os.path.exists(path):
                with open(path, "rb") as fh:
                    files[rel] = fh.read()
        return proc.returncode, proc.stdout, proc.stderr, files
    finally:
        os.chmod(folder, stat.S_IRWXU)
        shutil.rmtree(folder, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--kelm", required=True)
    kelm = os.path.abspath(ap.parse_args().kelm)
    drop, why = dropper()
    if drop is None:
        print("skipped: " + why)
        return 77
    failed = 0

    status, out, err, files = case(kelm, drop, 0o666)
    faults = [why for ok, why in [
        (status == 0, "status %d: %r %r" % (status, out[-200:], err[-200:])),
        (files.get("out/PROG.BIN") == b"\5\0", "image %r" % files.get("out/PROG.BIN")),
        (files.get("kelmsym.sym") == rec(b"X", 5, 0x20),
         "the symbol file holds %r" % files.get("kelmsym.sym")),
        ("out/PROG.OBJ" not in files, "the object file was left")] if not ok]
    print("%s old file writable: emptied" % ("FAIL" if faults else "ok  "))
    failed += bool(faults)
    for f in faults:
        print("  " + f)

    status, out, err, files = case(kelm, drop, 0o444)
    faults = [why for ok, why in [
        (status == 1, "status %d: %r" % (status, err[-200:])),
        (out.count(MESSAGE) == 1, "the message %r is not there once: %r" % (MESSAGE, out[-300:])),
        (err.endswith(b"\a ! Error(s) detected\n"), "no verdict of errors: %r" % err[-100:]),
        ("out/PROG.BIN" not in files, "an image was made"),
        ("out/PROG.OBJ" in files, "the object file was not kept"),
        (files.get("kelmsym.sym") == OLDFILE, "the old file changed")] if not ok]
    print("%s old file not writable: the run fails" % ("FAIL" if faults else "ok  "))
    failed += bool(faults)
    for f in faults:
        print("  " + f)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
