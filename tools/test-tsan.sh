#!/usr/bin/env bash
# kestrum-scan's worker threads under ThreadSanitizer: a build tree of its own (build-tsan), the
# tests of the jobs (their repairs included), then scans of a larger generated tree at several
# -j.  A report ends the program with status 66.  About a minute; by hand, not in CI.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-tsan
cmake -S . -B "$build" -G Ninja -DKESTRUM_TSAN=ON -DKESTRUM_HARDENING=OFF -DKESTRUM_DOS=OFF \
  -DKESTRUM_BENCH=ON >/dev/null
cmake --build "$build" --target kestrum-scan kestrum_tests kestrum-gentree
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}"
"$build/tests/kestrum_tests" --gtest_filter='KestrumScanJobs.*'
tree=$(mktemp -d /tmp/kestrum-tsan-XXXXXX)
trap 'rm -rf "$tree"' EXIT
"$build/bench/kestrum-gentree" "$tree/t" --files 20000 >/dev/null
for j in 2 8 15; do
  status=0
  "$build/kestrum-scan" -j "$j" --masks '*.COM,*.EXE,*.SYS,*.BIN,*.OBJ' "$tree/t" >/dev/null || status=$?
  [ "$status" -le 2 ] || { echo "kestrum-scan -j $j: status $status"; exit 1; }
done
echo "ThreadSanitizer: no report"
