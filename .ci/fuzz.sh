#!/usr/bin/env bash
# The fuzzing smoke run: builds the fuzz target with clang (libFuzzer, address and undefined-
# behaviour sanitizers) and fuzzes for about a minute from the seed corpus and the regression
# inputs. Any finding (a crash, a sanitizer report, a leak, a timeout, a failed check of the
# target) fails the step, and the input that caused it is kept under build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${KELM_FUZZ_SECONDS:-60}

# clang and its libFuzzer runtime, installed when a trivial fuzz target does not link
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' \
    >"$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" \
        >/dev/null 2>&1; then
    echo "installing: clang libclang-rt-dev"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang libclang-rt-dev
fi

CXX=clang++ cmake -S . -B build-fuzz -DKELM_FUZZ=ON -DKELM_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_kelm fuzz_kelmls

# the seeds are copied, so that what the run adds stays out of the repository
work=build-fuzz/run
rm -rf "$work" build-fuzz/findings
mkdir -p "$work/corpus" build-fuzz/findings
cp tests/fuzz/corpus/* "$work/corpus/"

status=0
build-fuzz/tests/fuzz/fuzz_kelm -close_fd_mask=3 -max_total_time="$seconds" -timeout=30 \
    -rss_limit_mb=2048 -dict=tests/fuzz/kelm.dict -print_final_stats=1 \
    -artifact_prefix=build-fuzz/findings/ "$work/corpus" tests/fuzz/regressions || status=$?

# the language server's message reader, from seeds of its own
lsp=build-fuzz/run-lsp
rm -rf "$lsp"
mkdir -p "$lsp"
cp tests/fuzz/lsp-corpus/* "$lsp/"
build-fuzz/tests/fuzz/fuzz_kelmls -max_total_time="${KELM_FUZZ_LSP_SECONDS:-20}" -timeout=30 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build-fuzz/findings/ "$lsp" ||
    status=$?

found=$(ls build-fuzz/findings)
if [ "$status" -ne 0 ] || [ -n "$found" ]; then
    echo "fuzzing found a fault (status $status): ${found:-no input kept}"
    exit 1
fi
echo "fuzzing: no finding in ${seconds}s"
