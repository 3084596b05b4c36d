#!/usr/bin/env python3
"""A program's prompt reaches a driver on a pipe before the program waits for the answer.

kelmvm runs a program that writes a prompt and then reads the answer, with its standard
output and input on pipes, as a driver that waits for each prompt before it answers would
run it (expect, a test harness, another program). The prompt must arrive while the program
waits; only then is the answer sent, and the program writes it back and halts.
"""
import argparse
import os
import select
import subprocess
import sys
import tempfile

# LDB '?', OUT 1 (the prompt); IN 1, OUT 1 (the answer back); HALT
PROGRAM = bytes([0x10, 0x3F, 0x61, 0x01, 0x60, 0x01, 0x61, 0x01, 0x01])
WAIT = 10  # seconds a prompt may take to arrive


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--kelmvm", required=True)
    kelmvm = os.path.abspath(ap.parse_args().kelmvm)
    with tempfile.TemporaryDirectory(prefix="kelmvm-prompt-") as folder:
        image = os.path.join(folder, "ASK.BIN")
        with open(image, "wb") as fh:
            fh.write(PROGRAM)
        proc = subprocess.Popen([kelmvm, image], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        ready, _, _ = select.select([proc.stdout], [], [], WAIT)
        prompt = os.read(proc.stdout.fileno(), 1) if ready else b""
        out, err = proc.communicate(b"y", timeout=60)
    faults = []
    if prompt != b"?":
        faults.append("the prompt did not arrive within %d s: %r" % (WAIT, prompt))
    if prompt + out != b"?y" or proc.returncode != 0 or err:
        faults.append("the run wrote %r, %r, status %d" % (prompt + out, err, proc.returncode))
    for why in faults:
        print("FAIL " + why)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
