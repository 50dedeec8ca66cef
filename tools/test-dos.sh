#!/usr/bin/env bash
# The DOS programs in DOSBox (headless), against the host build in build/: builds both, then
# runs tests/dos/.  Skips with a message when DOSBox is not installed.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v dosbox >/dev/null; then
  echo "test-dos: DOSBox is not installed (tools/install-deps.sh installs it): DOS tests skipped"
  exit 0
fi
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j6
KESTRUM_DOS_BUILD="$PWD/build/dos" KESTRUM_HOST_BUILD="$PWD/build" \
  timeout 600 python3 tests/dos/test_dos.py "$@"
