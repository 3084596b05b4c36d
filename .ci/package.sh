#!/usr/bin/env bash
# The packages: the Debian package and kelm-VERSION-linux-x86_64.tar.gz, and for Windows
# kelm-VERSION-windows-x86_64.zip, each built twice from the same commit in two folders,
# which must give the same bytes for every executable and every package; lintian on the
# Debian package; the package installed on this machine, its programs used on the
# examples and the suite's cases, and removed again whatever happens. The packages and
# their SHA256SUMS are left in build-dist/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

fail() {
    echo "package: $*" >&2
    exit 1
}

# the time of every file in the packages: the commit's
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) || fail "the time of the commit needs git"
export SOURCE_DATE_EPOCH

work=$(mktemp -d)
installed=""
cleanup() {
    # no later step may run an installed kelm by accident
    if [ -n "$installed" ]; then dpkg -r kelm >/dev/null || echo "package: cannot remove kelm" >&2; fi
    rm -rf "$work"
}
trap cleanup EXIT

# The second copy of the sources: the files git tracks, so that neither the folder of the
# sources nor that of the build can get into a product.
mkdir -p "$work/b/src"
git ls-files -z | xargs -0 cp --parents -t "$work/b/src"

jobs=$(nproc)
# the hardening Debian builds its packages with
hardened=(-DCMAKE_CXX_FLAGS="-D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection -fcf-protection"
    -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro -Wl,-z,now")
build() {
    local src=$1 out=$2
    cmake -S "$src" -B "$out/linux" -DCMAKE_BUILD_TYPE=Release -DKELM_TESTS=OFF -DKELM_PACKAGE=ON \
        -DKELM_WERROR=ON "${hardened[@]}" >/dev/null
    cmake --build "$out/linux" -j"$jobs" >/dev/null
    (cd "$out/linux" && cpack >/dev/null)
    cmake -S "$src" -B "$out/windows" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DKELM_WERROR=ON >/dev/null
    cmake --build "$out/windows" -j"$jobs" >/dev/null
    (cd "$out/windows" && cpack >/dev/null)
}
build "$root" "$work/a"
build "$work/b/src" "$work/b"

# The products, as each build made them.
products=(linux/kelm linux/kelmdump/kelmdump linux/kelmvm/kelmvm linux/kelmls/kelmls
    windows/kelm.exe windows/kelmdump/kelmdump.exe windows/kelmvm/kelmvm.exe
    windows/kelmls/kelmls.exe)
version=$(sed -n 's/^project(kelm VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
deb=kelm_${version}_amd64.deb
packages=("linux/$deb" "linux/kelm-$version-linux-x86_64.tar.gz" "windows/kelm-$version-windows-x86_64.zip")
for p in "${products[@]}" "${packages[@]}"; do
    [ -f "$work/a/$p" ] || fail "the build made no $p"
    cmp -s "$work/a/$p" "$work/b/$p" || fail "$p differs between two builds of one commit"
done
echo "package: ${#products[@]} executables and ${#packages[@]} packages the same in two builds"

dist=build-dist
rm -rf "$dist"
mkdir "$dist"
for p in "${packages[@]}"; do cp "$work/a/$p" "$dist/"; done
(cd "$dist" && sha256sum -- * >SHA256SUMS)

# lintian: no error; the tags it still gives are listed (the report of the packaging says why
# each remains)
lintian --fail-on error --display-info --tag-display-limit 0 "$dist/$deb" 2>&1 | grep -v 'running with root privileges' || true
lintian --fail-on error "$dist/$deb" >/dev/null 2>&1 || fail "lintian finds errors in $deb"

# The archive's programs start where it is unpacked.
mkdir "$work/tar"
tar -xzf "$dist/kelm-$version-linux-x86_64.tar.gz" -C "$work/tar"
"$work/tar/kelm-$version-linux-x86_64/bin/kelm" --version | grep -q "^kelm $version" ||
    fail "the archive's kelm does not run"

# The Windows archive holds the programs, the manual, the examples and the licence.
top=kelm-$version-windows-x86_64
listing=$(unzip -Z1 "$dist/$top.zip")
for f in kelm.exe kelmdump.exe kelmvm.exe kelmls.exe manual.html manual.md LICENSE.txt examples/INTER.PRO examples/HELLO.ASM; do
    grep -qx "$top/$f" <<<"$listing" || fail "$top.zip holds no $f"
done

# The Debian package installed, its programs used, and removed by the trap.
if dpkg -s kelm >/dev/null 2>&1; then fail "a kelm package is installed already; remove it first"; fi
installed=yes
if ! dpkg -i "$dist/$deb" >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -f -y -qq >/dev/null || fail "$deb does not install"
fi
[ "$(command -v kelm)" = /usr/bin/kelm ] || fail "the installed kelm is not the one found"
man -w kelm >/dev/null 2>&1 || fail "man does not find kelm(1)"
[ -f /usr/share/doc/kelm/manual.html ] || fail "the HTML manual is not installed"
# every link of the manual's table of contents and text leads to a heading of the page
python3 - /usr/share/doc/kelm/manual.html <<'PY' || fail "the HTML manual has links that lead nowhere"
import re, sys
page = open(sys.argv[1], encoding="utf-8").read()
lost = set(re.findall(r'href="#([^"]+)"', page)) - set(re.findall(r'id="([^"]+)"', page))
if lost:
    sys.exit("manual.html: no heading for " + ", ".join(sorted(lost)))
PY
ex=$work/examples
cp -r /usr/share/kelm/examples "$ex"
(cd "$ex" && kelm -Q -L hello && kelm -Q -L demo) || fail "the installed kelm cannot assemble the examples"
kelmvm "$ex/HELLO.BIN" </dev/null | grep -q 'Hello, world' || fail "the installed kelmvm does not run HELLO"
(cd "$ex" && kelmdump -d DEMO.BIN >/dev/null) || fail "the installed kelmdump cannot disassemble DEMO"
kelmls --version | grep -q '^kelmls ' || fail "the installed kelmls does not start"
man -w kelmls >/dev/null 2>&1 || fail "man does not find kelmls(1)"
# the hardened, stripped programs meet every expectation the suite's build meets
python3 tests/golden/run.py --kelm /usr/bin/kelm tests/golden/*/ >"$work/suite.log" ||
    { grep -v '^ok' "$work/suite.log"; fail "the installed kelm fails the golden cases"; }
python3 tests/kelmdump/run.py --kelm /usr/bin/kelm --kelmdump /usr/bin/kelmdump tests/kelmdump/cases/*/ >"$work/suite.log" ||
    { grep -v '^ok' "$work/suite.log"; fail "the installed kelmdump fails its cases"; }
python3 tests/kelmvm/run.py --kelm /usr/bin/kelm --kelmvm /usr/bin/kelmvm tests/kelmvm/cases/*/ >"$work/suite.log" ||
    { grep -v '^ok' "$work/suite.log"; fail "the installed kelmvm fails its cases"; }
echo "package: ok, $deb installed and used; packages and SHA256SUMS in $dist/"
cat "$dist/SHA256SUMS"
