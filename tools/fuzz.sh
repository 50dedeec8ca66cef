#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs each for SECONDS seconds (default 60), starting from a few seed files.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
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

# -max_len leaves room for a whole virus body behind a small program.
"$build/tests/fuzz/entrypoint_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
  -print_final_stats=1 -dict=tests/fuzz/entrypoint.dict "$corpus"
