#!/usr/bin/env bash
# Builds everything and runs every test: the host's, then the DOS programs' in DOSBox.  With
# --sanitize, the host's tests in a separate build tree under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
build=build
flags=()
# CI makes every warning an error (KESTRUM_WERROR=ON in the environment does the same here).
werror=OFF
if [ "${CI:-}" = true ] || [ "${KESTRUM_WERROR:-}" = ON ]; then werror=ON; fi
flags+=(-DKESTRUM_WERROR="$werror")
if [ "${1:-}" = "--sanitize" ]; then
  build=build-sanitize
  flags+=(-DKESTRUM_SANITIZE=ON -DKESTRUM_BENCH=OFF)
fi
cmake -S . -B "$build" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -LE dos
if [ "$build" = build ]; then tools/test-dos.sh; fi
