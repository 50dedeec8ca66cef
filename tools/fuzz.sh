#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs the locator's target, starting from a few seed files.
#
#   tools/fuzz.sh [SECONDS]      run for SECONDS seconds (default 60); CI runs tools/fuzz.sh 20
#   tools/fuzz.sh --runs N       run N inputs (a long campaign: tools/fuzz.sh --runs 10000000)
#   tools/fuzz.sh --time SECONDS the same as the first form
#
# -jobs and the rest of libFuzzer's options can follow after --, for example
#   tools/fuzz.sh --runs 10000000 -- -jobs=4 -workers=4
set -euo pipefail
cd "$(dirname "$0")/.."
limit=(-max_total_time=60)
case "${1:-}" in
  --runs) limit=(-runs="${2:?--runs needs a count}"); shift 2 ;;
  --time) limit=(-max_total_time="${2:?--time needs seconds}"); shift 2 ;;
  '' | --) ;;
  *) limit=(-max_total_time="$1"); shift ;;
esac
[ "${1:-}" = "--" ] && shift
tools/install-deps.sh
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DKESTRUM_FUZZ=ON -DKESTRUM_SANITIZE=ON \
  -DKESTRUM_TESTS=OFF -DKESTRUM_BENCH=OFF >/dev/null
cmake --build "$build" --target entrypoint_fuzz

corpus="$build/corpus/entrypoint"
mkdir -p "$corpus"
seed() { printf "$2" >"$corpus/$1"; }
seed near '\xe9\x00\x01'
seed call '\xe8\x34\x12'
seed short '\xeb\x10\x90'
seed exe 'MZ\x00\x00\x00\x00\x00\x00\x20\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x10\x00\x00\x00\x00\x00'
seed obj '\x80\x02\x00ab\xa0\x03\x00xyz\x8a\x00\x00'
seed driver '\xff\xff\xff\xff\x00\x80\x12\x00\x23\x01abcdefghijklmnopqrst'
if [ -d samples/demo/infected ]; then
  for f in samples/demo/infected/*; do [ -f "$f" ] && cp "$f" "$corpus/"; done
fi

# -max_len leaves room for a whole virus body (or two) behind a small program.
"$build/tests/fuzz/entrypoint_fuzz" "${limit[@]}" -max_len=8192 -timeout=10 \
  -print_final_stats=1 -dict=tests/fuzz/entrypoint.dict "$@" "$corpus"
