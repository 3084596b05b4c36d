#!/usr/bin/env bash
# The Windows build: kelm, kelmdump and kelmvm cross-compiled with MinGW-w64 as static
# executables, then the whole end-to-end suite run with them under Wine against the
# expectations that the Linux build meets (tests/windows/skipped lists what cannot hold,
# and why), and the examples assembled and run under Wine to the very bytes that the Linux
# programs make.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-windows
work=$(mktemp -d)
# a private prefix, headless, quiet; no Mono or Gecko is offered for download
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=" WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "windows: $*" >&2
    exit 1
}

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DKELM_WERROR=ON \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
exes=("$build/kelm.exe" "$build/kelmdump/kelmdump.exe" "$build/kelmvm/kelmvm.exe"
    "$build/kelmls/kelmls.exe")

# Static: nothing but Windows' own DLLs.
for exe in "${exes[@]}"; do
    dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]')
    for dll in $dlls; do
        case "$dll" in
        kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | ws2_32.dll | shell32.dll) ;;
        *) fail "$(basename "$exe") needs $dll" ;;
        esac
    done
done

# Each program as a command that the runners start like the native one. Wine does not hand
# the Unix PATH to Windows: the PATH of the run goes to WINEPATH, with ';' between the
# directories. The loader runs without address-space randomisation, which now and then puts
# a library where Wine must map the page that Windows shares with each process, and the
# process then fails at its start ("failed to map the shared user data").
bin=$work/bin
mkdir "$bin"
for exe in "${exes[@]}"; do
    name=$(basename "$exe" .exe)
    cat >"$bin/$name" <<WRAP
#!/bin/bash
if [ -n "\${PATH+set}" ]; then export WINEPATH="\${PATH//:/;}"; fi
export WINELOADER=/usr/lib/wine/wine64
exec /usr/bin/setarch -R /usr/lib/wine/wine64 "$(readlink -f "$exe")" "\$@"
WRAP
    chmod +x "$bin/$name"
done

# The first start of a prefix takes some seconds; a server kept running makes each later
# program start in a fraction of one.
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot -i >/dev/null 2>&1 || true
"$bin/kelm" --version | grep -q '^kelm ' || fail "kelm.exe does not start under Wine"

python3 tests/windows/suite.py --bin "$bin" --jobs "$(nproc)"

# The examples, assembled by kelm.exe and by the Linux kelm, run by kelmvm.exe and by the
# Linux kelmvm: the same images, listings and outputs. The Linux programs are those of the
# suite's build, made here when it is not there.
root=$(pwd)
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DKELM_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)" --target kelm kelmvm >/dev/null
win=$work/win
lin=$work/lin
mkdir "$win" "$lin"
bash tests/examples.sh "$win"
bash tests/examples.sh "$lin"
export SOURCE_DATE_EPOCH=0
count=0
for src in "$win"/*.ASM; do
    base=$(basename "$src" .ASM)
    name=$(echo "$base" | tr '[:upper:]' '[:lower:]')
    # stdout and stderr each in a file of its own: Wine gives the two handles of one Unix
    # file a position each, so that with 2>&1 they would write over each other
    (cd "$win" && "$bin/kelm" -L "$name" >"$work/win.out" 2>"$work/win.err") || fail "kelm.exe fails on $base.ASM"
    (cd "$lin" && "$root/build/kelm" -L "$name" >"$work/lin.out" 2>"$work/lin.err") || fail "kelm fails on $base.ASM"
    for out in out err; do
        cmp "$work/win.$out" "$work/lin.$out" || fail "kelm.exe's std$out differs on $base.ASM"
    done
    for out in "$base.BIN" "$base.LST"; do
        cmp "$win/$out" "$lin/$out" || fail "kelm.exe's $out differs from the Linux kelm's"
    done
    "$bin/kelmvm" "$win/$base.BIN" </dev/null >"$work/win.out" 2>"$work/win.err" || fail "kelmvm.exe does not run $base.BIN to its HALT"
    "$root/build/kelmvm/kelmvm" "$lin/$base.BIN" </dev/null >"$work/lin.out" 2>"$work/lin.err" || fail "kelmvm does not run $base.BIN"
    for out in out err; do
        cmp "$work/win.$out" "$work/lin.$out" || fail "kelmvm.exe's std$out of $base.BIN differs"
    done
    count=$((count + 1))
done
[ "$count" -gt 0 ] || fail "no example was assembled"
# the language server over a folder of the disk, named as a Windows client names it
python3 tests/windows/lsp.py --kelmls "$bin/kelmls" --kelm "$root/build/kelm" \
    --examples examples || fail "kelmls.exe does not report as kelm does"
echo "windows: ok, $count examples assembled and run under Wine as on Linux"
