#!/usr/bin/env bash
# The speed guard: the instructions that assembling the 10,000-line typical benchmark program
# takes, counted by callgrind, must stay within the budget in bench/callgrind-budget. A count
# of instructions does not depend on the machine's load, so the guard cannot flake; it is
# stable for a given compiler and C library, and the budget keeps 10% of headroom.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v valgrind >/dev/null; then
    echo "installing: valgrind"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq valgrind
fi

build=build-guard
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELM_TESTS=OFF >/dev/null
cmake --build "$build" -j6 --target kelm >/dev/null

work="$build/guard"
rm -rf "$work"
python3 bench/gen.py typical 10000 "$work"
out="$PWD/$build/callgrind.out"
(cd "$work" && SOURCE_DATE_EPOCH=0 valgrind --tool=callgrind --dump-instr=no \
    --callgrind-out-file="$out" "$PWD/../kelm" prog >/dev/null 2>callgrind.log) || {
    cat "$work/callgrind.log"
    echo "guard: the benchmark program did not assemble"
    exit 1
}
count=$(awk '/^summary:/ {print $2}' "$out")
budget=$(grep -v '^#' bench/callgrind-budget | awk 'NF {print $1; exit}')
echo "guard: $count instructions, budget $budget"
if [ "$count" -gt "$budget" ]; then
    echo "guard: over budget by $(( (count - budget) * 100 / budget ))%"
    exit 1
fi
