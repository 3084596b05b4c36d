"""What the end-to-end runners share: a case folder's inputs and environment, snapshots of
a scratch directory, the byte-for-byte comparison of a run with its expect/ folder, its
blessing, and the loop over the cases.

Two things most cases would otherwise each hold a copy of are kept once:

- The version. In expect/stdout and expect/stderr the placeholder @KELM_VERSION@ stands
  where the version is printed (the banner, --version); it is expanded to the version of
  the top-level CMakeLists.txt when a run is compared, and a blessed run is written back
  with the placeholder, so that a new version edits one file and blessing spreads it into
  none. No other file of expect/ is touched: no listing or image holds the version.
- The profile. An INTER.PRO beside the case folders (tests/golden/INTER.PRO) is copied into
  the scratch directory of every case of that suite that has no INTER.PRO of its own and no
  file noprofile, which says that the case must find none there (it looks along PATH, its
  setup makes one, or no profile at all is the point).
"""
import argparse
import functools
import os
import re
import resource
import shlex
import shutil
import subprocess
import tempfile

# The folder that holds the repository, for setup scripts that take shipped files.
SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

PLACEHOLDER = b"@KELM_VERSION@"
PROFILE = "INTER.PRO"
NOPROFILE = "noprofile"  # a control file: its text says why, and it is never copied
EXPANDED = ("stdout", "stderr")  # the only expectations that ever hold the version


def readfile(path, default=None):
    if not os.path.exists(path):
        return default
    with open(path, "rb") as fh:
        return fh.read()


HUGE = 1 << 30  # a file this large is a sparse input made by a setup, never an output


def snapshot(top):
    """Every file under top, by relative path, with its bytes; a huge one by its size alone."""
    seen = {}
    for root, _, files in os.walk(top):
        for f in files:
            path = os.path.join(root, f)
            if os.path.isfile(path) and not os.path.islink(path):
                size = os.path.getsize(path)
                seen[os.path.relpath(path, top)] = (
                    readfile(path) if size < HUGE else b"(%d bytes, not read)" % size)
    return seen


def versionof(cmakelists):
    """The version of the project() line of a top-level CMakeLists.txt's text."""
    found = re.search(rb"^\s*project\(\s*kelm\s+VERSION\s+([0-9][0-9A-Za-z.]*)", cmakelists,
                      re.M)
    if not found:
        raise RuntimeError("no project(kelm VERSION ...) in the top-level CMakeLists.txt")
    return found.group(1)


@functools.lru_cache(maxsize=None)
def version():
    """The version that the build compiles into the programs, read from the top-level
    CMakeLists.txt, so that a run by hand or a blessing needs no build directory to know it."""
    return versionof(readfile(os.path.join(SOURCE, "CMakeLists.txt"), b""))


def expand(data, ver=None):
    """An expectation as the run must print it: the placeholder made the version."""
    return data.replace(PLACEHOLDER, ver or version())


def versionword(ver):
    """The version as a word of its own, so that digits which merely contain it are not it."""
    return re.compile(rb"(?<![0-9A-Za-z.])" + re.escape(ver) + rb"(?![0-9A-Za-z]|\.[0-9A-Za-z])")


def contract(data, ver=None):
    """What a run printed, as its expectation is kept: the version made the placeholder."""
    ver = ver or version()
    if PLACEHOLDER in data:
        # expanding it again would print the version there, not what the run printed
        raise RuntimeError("the output holds %s itself" % PLACEHOLDER.decode())
    return versionword(ver).sub(lambda _: PLACEHOLDER, data)


def sharedprofile(case):
    """The profile a case's scratch directory gets from its suite, or None: the INTER.PRO
    beside the case folder, unless the case has its own or a noprofile file."""
    shared = os.path.join(os.path.dirname(os.path.abspath(case)), PROFILE)
    # kelm finds its profile whatever the case of the name, so an inter.pro is the case's own
    own = any(f.upper() == PROFILE for f in os.listdir(case))
    if own or not os.path.isfile(shared) or os.path.exists(os.path.join(case, NOPROFILE)):
        return None
    return shared


def copyinputs(case, scratch, control):
    """Copies the input files of a case (all but the names in control and noprofile at its
    top level), and the suite's shared profile where the case takes it; the setup script,
    which runs next, sees the same files as when every case held its own copy."""
    control = set(control) | {NOPROFILE}
    for root, dirs, files in os.walk(case):
        rel = os.path.relpath(root, case)
        if rel == ".":
            dirs[:] = [d for d in dirs if d not in control]
            files = [f for f in files if f not in control]
        for f in files:
            dest = os.path.normpath(os.path.join(scratch, rel, f))
            os.makedirs(os.path.dirname(dest), exist_ok=True)
            shutil.copy2(os.path.join(root, f), dest)
    shared = sharedprofile(case)
    if shared:
        shutil.copy2(shared, os.path.join(scratch, PROFILE))


def environment(case):
    """The environment of a run: SOURCE_DATE_EPOCH=0, an empty PATH, then the case's env
    file (KEY=VALUE lines; KEY!= removes KEY)."""
    env = {k: v for k, v in os.environ.items() if k not in ("PATH", "SOURCE_DATE_EPOCH")}
    env["SOURCE_DATE_EPOCH"] = "0"
    env["PATH"] = ""
    for line in readfile(os.path.join(case, "env"), b"").decode().splitlines():
        if line.strip() and not line.startswith("#"):
            key, _, value = line.partition("=")
            if value == "" and key.endswith("!"):
                env.pop(key[:-1], None)
            else:
                env[key] = value
    return env


def first_difference(want, got):
    n = 0
    while n < len(want) and n < len(got) and want[n] == got[n]:
        n += 1
    lo = max(0, n - 40)
    return "first difference at byte %d:\n  want %r\n  got  %r" % (
        n, want[lo:n + 40], got[lo:n + 40])


def check(case, got, left):
    """The faults of a run against expect/: got holds stdout, stderr and status, left the
    files the run wrote or changed."""
    expect = os.path.join(case, "expect")
    faults = []
    for name in ("stdout", "stderr", "status"):
        want = readfile(os.path.join(expect, name), b"" if name != "status" else b"0\n")
        if name in EXPANDED:
            want = expand(want)
        if want != got[name]:
            faults.append("%s differs, %s" % (name, first_difference(want, got[name])))
    wanted = {rel: data for rel, data in snapshot(expect).items()
              if rel not in ("stdout", "stderr", "status")}
    for rel in sorted(set(wanted) | set(left)):
        if rel not in left:
            faults.append("file %s was not written" % rel)
        elif rel not in wanted:
            faults.append("file %s was not expected (%d bytes)" % (rel, len(left[rel])))
        elif wanted[rel] != left[rel]:
            faults.append("file %s differs, %s" % (rel, first_difference(wanted[rel], left[rel])))
    return faults


def outcome(proc, scratch, before):
    """What a finished run produced: its stdout, stderr and status, and the files under
    scratch that it wrote or changed since the snapshot before."""
    after = snapshot(scratch)
    left = {rel: data for rel, data in after.items() if before.get(rel) != data}
    got = {"stdout": proc.stdout, "stderr": proc.stderr,
           "status": ("%d\n" % proc.returncode).encode()}
    return got, left


SCRATCH = b"@SCRATCH@"  # the scratch directory's absolute path in the files a run wrote


def unscratched(left, scratch):
    """The files a run left with the scratch directory's absolute path (the working directory
    that a source map names) made the placeholder, so that the expectation holds anywhere."""
    where = os.path.realpath(scratch).encode()
    return {rel: data.replace(where, SCRATCH) for rel, data in left.items()}


def bless(case, got, left, defaults=True):
    """Rewrites expect/ from a run, the version of stdout and stderr as the placeholder.
    Without defaults, an empty stdout or stderr and a status of 0 are left out, as check
    reads them when missing."""
    got = {name: contract(data) if name in EXPANDED else data for name, data in got.items()}
    expect = os.path.join(case, "expect")
    shutil.rmtree(expect, ignore_errors=True)
    os.makedirs(expect)
    for name, data in list(got.items()) + list(left.items()):
        if not defaults and (name in ("stdout", "stderr") and not data
                             or name == "status" and data == b"0\n"):
            continue
        path = os.path.join(expect, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as fh:
            fh.write(data)


def runall(cases, runcase, prefix, blessing, defaults=True):
    """Runs each case folder in a scratch directory of its own with runcase(case, scratch),
    and checks or blesses it; returns the exit status."""
    failed = 0
    for case in cases:
        case = os.path.abspath(case)
        with tempfile.TemporaryDirectory(prefix=prefix) as scratch:
            got, left = runcase(case, scratch)
        if blessing:
            bless(case, got, left, defaults)
            print("blessed %s" % os.path.basename(case))
            continue
        faults = check(case, got, left)
        if faults:
            failed += 1
            print("FAIL %s" % os.path.basename(case))
            for f in faults:
                print("  " + f)
        else:
            print("ok   %s" % os.path.basename(case))
    return 1 if failed else 0


def streams(case, scratch):
    """The standard streams that a case's streams file puts on files: lines of "stdin PATH",
    "stdout PATH" or "stderr PATH", PATH relative to the scratch directory (a device such as
    /dev/full, or a directory). Each is opened for the run and closed by the caller."""
    opened = {}
    for line in readfile(os.path.join(case, "streams"), b"").decode().splitlines():
        if line.strip() and not line.startswith("#"):
            name, path = line.split(None, 1)
            path = os.path.join(scratch, path)
            if name == "stdin":
                opened[name] = os.open(path, os.O_RDONLY)
            else:
                opened[name] = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    return opened


def aslimiter(case):
    """The limit of a case's aslimit file (MiB of address space, RLIMIT_AS), with no core file
    when it ends the run by a signal; None without the file."""
    mib = readfile(os.path.join(case, "aslimit"))
    if mib is None:
        return None
    size = int(mib) << 20

    def apply():
        resource.setrlimit(resource.RLIMIT_AS, (size, size))
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    return apply


def toolcase(tools, tool, case, scratch):
    """One case of a tool's own suite (the inspector's, the machine's): its inputs, its
    setup script (with every binary in the environment by its upper-cased name, and
    KELM_SOURCE), then the tool on the case's args, with the case's stdin file as its input
    or none, its streams on the files that streams names and under the limit of aslimit."""
    copyinputs(case, scratch, {"args", "stdin", "env", "setup", "expect", "streams", "aslimit"})
    setup = os.path.join(case, "setup")
    if os.path.exists(setup):
        env = dict(os.environ, SOURCE_DATE_EPOCH="0", KELM_SOURCE=SOURCE)
        env.update({name.upper(): path for name, path in tools.items()})
        made = subprocess.run(["bash", "-e", setup], cwd=scratch, capture_output=True, env=env)
        if made.returncode != 0:
            raise RuntimeError("setup failed with status %d:\n%s%s" % (
                made.returncode, made.stdout.decode(errors="replace"),
                made.stderr.decode(errors="replace")))
    before = snapshot(scratch)
    argv = shlex.split(readfile(os.path.join(case, "args"), b"").decode())
    given = readfile(os.path.join(case, "stdin"))
    fds = streams(case, scratch)
    stdin = subprocess.DEVNULL if given is None else None
    try:
        proc = subprocess.run([tools[tool]] + argv, cwd=scratch, env=environment(case),
                              input=given, stdin=fds.get("stdin", stdin),
                              stdout=fds.get("stdout", subprocess.PIPE),
                              stderr=fds.get("stderr", subprocess.PIPE),
                              timeout=120, preexec_fn=aslimiter(case))
    finally:
        for fd in fds.values():
            os.close(fd)
    proc.stdout = proc.stdout or b""
    proc.stderr = proc.stderr or b""
    return outcome(proc, scratch, before)


def toolmain(doc, tool):
    """The command line of a tool's suite runner: --kelm for the setup scripts, --TOOL for
    the binary under test, --bless, and the case folders."""
    ap = argparse.ArgumentParser(description=doc.splitlines()[0])
    ap.add_argument("--kelm", required=True, help="the kelm binary, for setup scripts")
    ap.add_argument("--" + tool, required=True, help="the %s binary to run" % tool)
    ap.add_argument("--bless", action="store_true", help="rewrite expect/ from this run")
    ap.add_argument("cases", nargs="+")
    opts = ap.parse_args()
    tools = {"kelm": os.path.abspath(opts.kelm), tool: os.path.abspath(getattr(opts, tool))}
    return runall(opts.cases, lambda case, scratch: toolcase(tools, tool, case, scratch),
                  tool + "-case-", opts.bless, defaults=False)
