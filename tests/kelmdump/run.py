#!/usr/bin/env python3
"""Runs kelmdump's end-to-end cases and compares every output byte for byte.

A case is a folder under cases/:
  args     the kelmdump command line after the program name (shell-style words, one line)
  stdin    optional: the bytes the run reads on its standard input (else it reads none)
  env      optional KEY=VALUE lines added to the environment of the run (KEY!= removes KEY)
  streams  optional lines "stdin PATH", "stdout PATH", "stderr PATH": the stream is that file
           (a device such as /dev/full, a directory), relative to the scratch directory; a
           stream so placed is not captured, and compares as empty
  aslimit  optional: MiB of address space the run may take (RLIMIT_AS); no core file. Left
           out of a build with the sanitizers, which reserve more than any such limit
  setup    optional shell script run in the scratch directory first, to make the inputs
           (assemble with $KELM, cut files, write odd bytes); KELM and KELMDUMP are the
           binaries, KELM_SOURCE the source tree
  expect/  stdout, stderr, status, and every file the run leaves that is not an unchanged
           input; in stdout and stderr @KELM_VERSION@ stands for the version (--version)
  anything else is an input file, copied into a fresh scratch directory.

The profile is an input like any other here: a case holds the one it reads (most hold none,
or one made to be faulty), and cases/ has no shared INTER.PRO that cases would get.
The version is that of the project() line of the top-level CMakeLists.txt.
Every run gets SOURCE_DATE_EPOCH=0 and an empty PATH unless env says otherwise.
With --bless, expect/ is rewritten from what the run produced, for review in the diff, with
the placeholder again where the version stands.
"""
import os
import sys

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from casefolder import toolmain  # noqa: E402

if __name__ == "__main__":
    sys.exit(toolmain(__doc__, "kelmdump"))
