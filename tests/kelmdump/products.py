"""What the inspector's format checkers share: running a tool as the suites do, the parts of
an object file, and the two programs kelm makes for them to convert."""
import os
import subprocess

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def run(tool, args, cwd):
    env = dict(os.environ, SOURCE_DATE_EPOCH="0", PATH="")
    return subprocess.run([tool] + args, cwd=cwd, env=env, capture_output=True, timeout=120)


def objparts(raw):
    """An object file's code bytes, start address and module name, found by position."""
    n = raw[0]
    size = int.from_bytes(raw[n - 3:n + 1], "little", signed=True)
    return raw[n + 1:n + 1 + size], int.from_bytes(raw[-2:], "little"), raw[1:n - 3]


def assemble(kelm, scratch):
    """HELLO.BIN from the shipped example, and BAD.OBJ: a program with an error, an entry
    point and a start address, whose object file kelm keeps."""
    for f in ("HELLO.ASM", "CONSOLE.INC", "INTER.PRO"):
        with open(os.path.join(SOURCE, "examples", f), "rb") as src:
            open(os.path.join(scratch, f), "wb").write(src.read())
    run(kelm, ["hello"], scratch)
    with open(os.path.join(scratch, "BAD.ASM"), "w") as fh:
        fh.write("        NOP\nSTART:: LDW 1234H\nT:      DB 'text',0\n        BOGUS\n"
                 "        END START\n")
    run(kelm, ["bad"], scratch)
