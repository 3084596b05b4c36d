#!/usr/bin/env bash
# The editors' parts: the VS Code extension's grammar tested with VS Code's own tokenizer,
# its declarations and its client against the built kelm, kelmls and kelmvm --dap, the
# extension packaged as a .vsix, and the Neovim set-up of the manual run headless against
# the built kelmls.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v nvim >/dev/null || need+=(neovim)
command -v unzip >/dev/null || need+=(unzip)
. .ci/node.sh

# the programs the editors drive: the suite's build when there is one
targets=(kelm kelmvm)
[ -f kelmls/CMakeLists.txt ] && targets+=(kelmls)
missing=0
[ -x build/kelm ] && [ -x build/kelmvm/kelmvm ] || missing=1
[[ " ${targets[*]} " == *" kelmls "* ]] && ! [ -x build/kelmls/kelmls ] && missing=1
if [ "$missing" = 1 ]; then
    cmake -S . -B build -DKELM_WERROR=ON >/dev/null
    cmake --build build -j"$(nproc)" --target "${targets[@]}" >/dev/null
fi
root=$(pwd)

cd editors/vscode
# again whenever the lock file has changed since the last install (npm's own record of it,
# node_modules/.package-lock.json, is written at the end of each install); no install
# scripts: the one optional native module of the packager is for publishing only
[ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --ignore-scripts --no-audit --no-fund
python3 syntaxes/build.py --check
KELM="$root/build/kelm" KELMLS="$root/build/kelmls/kelmls" KELMVM="$root/build/kelmvm/kelmvm" node --test test/*.test.js

# the package, built from what is here alone
rm -f kelm.vsix
npx --offline vsce package --allow-missing-repository --out kelm.vsix >/dev/null
listing=$(unzip -l kelm.vsix)
for f in extension/package.json extension/src/extension.js extension/src/settings.js \
    extension/syntaxes/kelm.tmLanguage.json extension/syntaxes/kelm-profile.tmLanguage.json \
    extension/language-configuration.json extension/node_modules/vscode-languageclient/node.js; do
    grep -q " $f\$" <<<"$listing" || { echo "kelm.vsix lacks $f" >&2; exit 1; }
done
if grep -qE ' extension/(test/|node_modules/(@vscode/vsce|vscode-textmate|vscode-oniguruma)/)' <<<"$listing"; then
    echo "kelm.vsix holds the tests or the tools that test and build it" >&2
    exit 1
fi
echo "kelm.vsix: $(wc -c <kelm.vsix) bytes"
cd "$root"

if [ -x build/kelmls/kelmls ]; then
    KELMLS="$root/build/kelmls/kelmls" KELM="$root/build/kelm" editors/nvim/test/run
else
    echo "no kelmls in this tree: the Neovim test is left out"
fi
