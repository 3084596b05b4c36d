#!/usr/bin/env bash
# The playground in a real browser: builds the page with Emscripten, serves it on a free
# port of 127.0.0.1 and runs the browser tests (Playwright on the system's Chromium), which
# hold its products against the native kelm, kelmdump and kelmvm of build/; then the
# JavaScript package that the page uses, from its packed tarball, in Node and in Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

need=()
command -v em++ >/dev/null || need+=(emscripten)
[ -d /usr/share/nodejs/acorn ] || need+=(node-acorn)
command -v chromium >/dev/null || need+=(chromium)
command -v pandoc >/dev/null || need+=(pandoc)
. .ci/node.sh
# again whenever the lock file has changed since the last install (npm's own record of it,
# node_modules/.package-lock.json, is written at the end of each install)
(cd web && [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund)

# the page's own JavaScript, without a browser or the module
(cd web && node --test test/unit/*.test.mjs)

# the native programs the page is compared with: the suite's build when there is one
if [ ! -x build/kelm ] || [ ! -x build/kelmdump/kelmdump ] || [ ! -x build/kelmvm/kelmvm ]; then
    cmake -S . -B build -DKELM_WERROR=ON >/dev/null
    cmake --build build -j"$(nproc)" --target kelm kelmdump kelmvm >/dev/null
fi

web/build

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory web/dist "$port" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/')" 2>/dev/null && break
    sleep 0.1
done

cd web
PLAYGROUND_URL=http://127.0.0.1:$port/ KELM=../build/kelm KELMDUMP=../build/kelmdump/kelmdump \
    KELMVM=../build/kelmvm/kelmvm node --test test/*.test.mjs

# the JavaScript package as its users get it: packed, installed into a scratch project, used
# from Node and from a page
cd "$root"
KELM=$root/build/kelm KELMDUMP=$root/build/kelmdump/kelmdump KELMVM=$root/build/kelmvm/kelmvm \
    KELM_EXAMPLES=$root/examples web/package/check
