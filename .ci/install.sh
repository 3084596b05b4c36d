#!/usr/bin/env bash
# The installed kit: a fresh build installed into a temporary prefix must hold the programs,
# the manual pages and the examples, and the installed kelm, run from another directory on
# the installed examples, must make the very images that the build tree's kelm makes; the
# library installed with them is found by the embedding example, which makes them again.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=$work/build
prefix=$work/prefix

cmake -S . -B "$build" -DKELM_WERROR=ON -DKELM_TESTS=OFF -DKELM_INSTALL_LIBRARY=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() {
    echo "install: $*" >&2
    exit 1
}

[ -x "$prefix/bin/kelm" ] || fail "bin/kelm is not installed"
examples=$prefix/share/kelm/examples
[ -f "$examples/INTER.PRO" ] || fail "the examples are not installed under share/kelm"
[ -f "$prefix/share/doc/kelm/manual.md" ] || fail "the manual is not installed"

# A manual page must at least be roff that man can lay out: a title line first, the NAME
# section that whatis reads, and no control line that names an unknown request.
checkman() {
    local page=$1 name=$2
    [ -f "$page" ] || fail "$page is not installed"
    head -n 1 "$page" | grep -q "^\.TH $name 1 " || fail "$page does not start with .TH $name 1"
    grep -q '^\.SH NAME$' "$page" || fail "$page has no NAME section"
    local bad
    bad=$(grep -n '^\.' "$page" | grep -Ev '^[0-9]+:\.(\\"|TH|SH|SS|PP|LP|P|TP|IP|HP|RS|RE|B|I|R|BR|BI|IB|IR|RB|RI|nf|fi|br|sp|EX|EE|in|ta|ne|UR|UE|MT|ME)( |$)' || true)
    [ -z "$bad" ] || fail "$page has unknown requests: $bad"
    if command -v groff >/dev/null; then
        local warn
        warn=$(groff -man -Tutf8 -ww -z "$page" 2>&1 || true)
        [ -z "$warn" ] || fail "$page: groff warns: $warn"
    fi
}
checkman "$prefix/share/man/man1/kelm.1" KELM
if [ -f kelmdump/CMakeLists.txt ]; then
    [ -x "$prefix/bin/kelmdump" ] || fail "bin/kelmdump is not installed"
    checkman "$prefix/share/man/man1/kelmdump.1" KELMDUMP
fi
if [ -f kelmls/CMakeLists.txt ]; then
    [ -x "$prefix/bin/kelmls" ] || fail "bin/kelmls is not installed"
    checkman "$prefix/share/man/man1/kelmls.1" KELMLS
fi
if [ -f kelmvm/CMakeLists.txt ]; then
    [ -x "$prefix/bin/kelmvm" ] || fail "bin/kelmvm is not installed"
    checkman "$prefix/share/man/man1/kelmvm.1" KELMVM
fi

# Each example assembled twice: by the installed kelm on the installed copy, from a
# directory of its own, and by the build tree's kelm on the sources' copy.
installed=$work/installed
tree=$work/tree
mkdir "$installed" "$tree"
cp "$examples"/* "$installed"
bash tests/examples.sh "$tree"
export SOURCE_DATE_EPOCH=0
count=0
for src in "$installed"/*.ASM; do
    base=$(basename "$src" .ASM)
    name=$(echo "$base" | tr '[:upper:]' '[:lower:]')
    status=0
    (cd "$installed" && "$prefix/bin/kelm" -L "$name" >/dev/null 2>&1) || status=$?
    [ "$status" -eq 0 ] || fail "the installed kelm assembles $base.ASM with status $status"
    [ -f "$installed/$base.BIN" ] || fail "the installed kelm left no $base.BIN"
    (cd "$tree" && "$build/kelm" -L "$name" >/dev/null 2>&1) || fail "the build's kelm fails on $base.ASM"
    cmp "$installed/$base.BIN" "$tree/$base.BIN" || fail "$base.BIN differs from the build's image"
    cmp "$installed/$base.LST" "$tree/$base.LST" || fail "$base.LST differs from the build's listing"
    count=$((count + 1))
done
[ "$count" -gt 0 ] || fail "no example program was installed"

# The installed inspector finds the shipped machine sound and reads back what kelm made.
if [ -x "$prefix/bin/kelmdump" ]; then
    "$prefix/bin/kelmdump" -c "$installed/INTER.PRO" >/dev/null ||
        fail "the installed kelmdump finds the example profile unsound"
    (cd "$installed" && "$prefix/bin/kelmdump" -d HELLO.BIN >/dev/null) ||
        fail "the installed kelmdump cannot disassemble HELLO.BIN"
fi
# The installed machine runs every example that the installed kelm made to its HALT.
if [ -x "$prefix/bin/kelmvm" ]; then
    for bin in "$installed"/*.BIN; do
        "$prefix/bin/kelmvm" "$bin" >/dev/null || fail "the installed kelmvm does not run $(basename "$bin") to its HALT"
    done
fi

# The embedding example, built against the installed package alone, assembles each example
# in a copy of its own to the images the installed kelm made.
for h in kelm dump vm; do
    [ -f "$prefix/include/kelm/$h.h" ] || fail "the library's header kelm/$h.h is not installed"
done
cmake -S tests/embed -B "$work/embed" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null ||
    fail "the embedding example does not find the installed package"
cmake --build "$work/embed" -j"$(nproc)" >/dev/null || fail "the embedding example does not build"
embedded=$work/embedded
mkdir "$embedded"
cp "$examples"/* "$embedded"
for src in "$embedded"/*.ASM; do
    base=$(basename "$src" .ASM)
    (cd "$embedded" && "$work/embed/embed" "$base" >/dev/null) ||
        fail "the embedding example fails on $base.ASM"
    cmp "$embedded/$base.BIN" "$installed/$base.BIN" || fail "the embedded $base.BIN differs"
    # the inspector's and the machine's entries give what the installed programs give
    if [ -x "$prefix/bin/kelmdump" ]; then
        (cd "$installed" && "$prefix/bin/kelmdump" -d "$base.BIN" >"$work/ref.dis") ||
            fail "the installed kelmdump cannot disassemble $base.BIN"
        cmp "$embedded/$base.DIS" "$work/ref.dis" || fail "the embedded disassembly of $base.BIN differs"
    fi
    if [ -x "$prefix/bin/kelmvm" ]; then
        "$prefix/bin/kelmvm" "$installed/$base.BIN" </dev/null >"$work/ref.out" ||
            fail "the installed kelmvm does not run $base.BIN to its HALT"
        cmp "$embedded/$base.OUT" "$work/ref.out" || fail "the embedded run of $base.BIN differs"
    fi
done

echo "install: ok, $count example programs assembled by the installed kelm and by the library"
