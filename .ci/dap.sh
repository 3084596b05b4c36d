#!/usr/bin/env bash
# The debug adapter, kelmvm --dap, driven by the protocol's own client library
# (@vscode/debugadapter-testsupport, installed from tests/dap's lock file) over the examples
# and the fixtures, each assembled with its source map by the kelm of build/.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
. .ci/node.sh
(cd tests/dap && npm ci --no-audit --no-fund >/dev/null)

jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
cmake -S . -B build -DKELM_WERROR=ON >/dev/null
cmake --build build -j"$jobs" --target kelm kelmvm >/dev/null

KELM="$PWD/build/kelm" KELMVM="$PWD/build/kelmvm/kelmvm" node --test tests/dap/dap.test.js
