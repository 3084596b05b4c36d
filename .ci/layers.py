#!/usr/bin/env python3
"""The include graph against the layers of docs/design.md.

design.md holds a block fenced as ```layers: one line a folder, the folder first and then
the folders it may include. Every #include "dir/..." of a project header in a .cpp or .h of
a listed folder must name the folder itself or one that its line allows; every folder of the
project that holds code must be listed. Prints each include against the order and exits 1
when there is one. The tests, the examples and the benchmarks may include anything.

The assembler writes to the console through as.con.out and as.con.err, the streams a caller
of runwith gives; so the folders of ASSEMBLER name no standard stream and call no printf,
puts or putchar, but in the few places of CONSOLE that set the defaults.
"""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
FREE = {"tests", "bench", "examples", "build", "docs", "cmake", "node_modules"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
ASSEMBLER = {"profile", "state", "diag", "listing", "symbols", "expr", "macros", "output",
             "statements", "driver"}
CONSOLE = {("state/state.h", "FILE *out = stdout;"), ("state/state.h", "FILE *err = stderr;"),
           ("driver/run.cpp", "runwith(argc, argv, stdout, stderr)"),
           ("driver/main.cpp", "")}
STREAM = re.compile(r'\b(stdout|stderr|stdin)\b|\b(std::)?(printf|puts|putchar)\s*\(')


def code(line):
    """The line without its comment and the contents of its strings."""
    line = re.sub(r'"(\\.|[^"\\])*"', '""', line)
    line = re.sub(r"'(\\.|[^'\\])'", "''", line)
    return line.split("//", 1)[0]


def layers(design):
    allowed = {}
    inblock = False
    with open(design, encoding="utf-8") as f:
        for line in f:
            if line.startswith("```"):
                if inblock:
                    return allowed
                inblock = line.strip() == "```layers"
                continue
            if inblock and line.strip():
                words = line.split()
                allowed[words[0]] = set(words[1:])
    sys.exit("layers: no ```layers block in %s" % design)


def owner(rel, folders):
    """The listed folder that holds the file rel, the longest that matches; None if none."""
    best = None
    for d in folders:
        if rel.startswith(d + "/") and (best is None or len(d) > len(best)):
            best = d
    return best


def target(name, folders):
    """The listed folder an include names, or None for a header outside them; the public
    headers are included by their path below include/."""
    for d in sorted(folders, key=len, reverse=True):
        if name.startswith(d + "/") or ("include/" + name).startswith(d + "/"):
            return d
    return None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else ROOT
    allowed = layers(os.path.join(root, "docs", "design.md"))
    folders = set(allowed)
    for d in allowed.values():
        for f in d - folders:
            sys.exit("layers: %s is allowed but not listed itself" % f)
    bad = []
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root).replace(os.sep, "/")
        top = rel.split("/")[0]
        base = rel.split("/")[-1]
        if rel != "." and (top in FREE or base in FREE or top.startswith(".") or
                           top.startswith("build")):
            dirnames[:] = []
            continue
        dirnames.sort()
        for fn in sorted(filenames):
            if not fn.endswith((".cpp", ".h")):
                continue
            path = fn if rel == "." else rel + "/" + fn
            here = owner(path, folders)
            if here is None:
                bad.append("%s: a folder that the layers do not list" % path)
                continue
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                for n, line in enumerate(f, 1):
                    if here in ASSEMBLER and STREAM.search(code(line)) and not any(
                            path == p and w in line for p, w in CONSOLE):
                        bad.append("%s:%d: names a standard stream: the console is as.con.out "
                                   "and as.con.err" % (path, n))
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    there = target(m.group(1), folders)
                    if there is None or there == here or there in allowed[here]:
                        continue
                    bad.append('%s:%d: includes "%s": %s/ may include only %s' %
                               (path, n, m.group(1), here,
                                " ".join(sorted(allowed[here])) or "nothing of the project"))
    for b in bad:
        print(b)
    if bad:
        print("layers: %d place%s against docs/design.md" % (len(bad), "" if len(bad) == 1 else "s"))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
