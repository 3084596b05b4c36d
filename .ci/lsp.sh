#!/usr/bin/env bash
# The language server driven by a real client library: the suite's packages from its lock
# file, the server built, every feature checked against the command line's outputs.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v node >/dev/null && command -v npm >/dev/null || {
    echo "installing: nodejs npm"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq nodejs npm
}
[ -e /usr/include/nlohmann/json.hpp ] || {
    echo "installing: nlohmann-json3-dev"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq nlohmann-json3-dev
}

cmake -S . -B build-lsp -DKELM_WERROR=ON -DKELM_TESTS=OFF >/dev/null
cmake --build build-lsp -j"$(nproc)" --target kelm kelmls

root=$(pwd)
cd tests/lsp
npm ci --no-audit --no-fund
KELM_BUILD="$root/build-lsp" node --test test/
