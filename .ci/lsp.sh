#!/usr/bin/env bash
# The language server driven by a real client library: the suite's packages from its lock
# file, the server built, every feature checked against the command line's outputs.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
[ -e /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
. .ci/node.sh

cmake -S . -B build-lsp -DKELM_WERROR=ON -DKELM_TESTS=OFF >/dev/null
cmake --build build-lsp -j"$(nproc)" --target kelm kelmls

root=$(pwd)
cd tests/lsp
npm ci --no-audit --no-fund
KELM_BUILD="$root/build-lsp" node --test test/
