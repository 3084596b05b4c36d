#!/usr/bin/env python3
"""The debugger's commands at a terminal: edited and recalled where kelmvm has libedit.

kelmvm -g runs on a pseudo-terminal, as a person would start it. A command is typed, then
recalled with the up arrow and run again, then a command is typed with a typing mistake
mended by moving the cursor back; with --editing the debugger must run all three as meant.
Without it (a build without libedit) the plain reader takes the keys as they come, and only
the prompt and the plain lines are checked.
"""
import argparse
import os
import pty
import select
import subprocess
import sys
import tempfile
import time

PROGRAM = bytes([0x01])  # HALT
WAIT = 10  # seconds the debugger may take to answer


def reader(fd):
    """What the terminal shows, as it comes."""
    data = b""

    def upto(want, times=1):
        nonlocal data
        end = time.monotonic() + WAIT
        # after the last answer, only what is left is read
        while data.count(want) < times and time.monotonic() < end:
            ready, _, _ = select.select([fd], [], [], 0.2)
            if ready:
                try:
                    chunk = os.read(fd, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                data += chunk
        return data
    return upto


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--kelmvm", required=True)
    ap.add_argument("--editing", choices=["ON", "OFF"], required=True)
    opts = ap.parse_args()
    kelmvm = os.path.abspath(opts.kelmvm)
    with tempfile.TemporaryDirectory(prefix="kelmvm-edit-") as folder:
        image = os.path.join(folder, "HALT.BIN")
        with open(image, "wb") as fh:
            fh.write(PROGRAM)
        master, slave = pty.openpty()
        env = dict(os.environ, TERM="vt100")
        env.pop("INPUTRC", None)
        env.pop("EDITRC", None)
        proc = subprocess.Popen([kelmvm, "-g", image], stdin=slave, stdout=slave,
                                stderr=slave, env=env, cwd=folder)
        os.close(slave)
        shown = reader(master)
        faults = []
        if b"(kelmvm) " not in shown(b"(kelmvm) "):
            faults.append("no prompt")
        os.write(master, b"print 20+22\r")
        shown(b"(42)")
        if opts.editing == "ON":
            # the up arrow recalls it; then "print 7" with a typo mended: "prnt 7", the cursor
            # moved back over four characters, "i" put in
            os.write(master, b"\x1b[A\r")
            shown(b"(42)", 2)
            os.write(master, b"prnt 7" + b"\x1b[D" * 4 + b"i\r")
        os.write(master, b"quit\r")
        proc.wait(timeout=60)
        out = shown(b"\x00nothing more")
        os.close(master)
    text = out.decode("latin-1")
    want = 2 if opts.editing == "ON" else 1
    if text.count("20+22 = 002AH (42)") != want:
        faults.append("print 20+22 was answered %d times, not %d" %
                      (text.count("20+22 = 002AH (42)"), want))
    if opts.editing == "ON" and "7 = 0007H (7)" not in text:
        faults.append("the mended line was not read as print 7")
    if proc.returncode != 0:
        faults.append("status %d" % proc.returncode)
    for why in faults:
        print("FAIL " + why)
    if faults:
        print("the terminal showed: %r" % text)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
