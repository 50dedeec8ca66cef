#!/usr/bin/env bash
# Builds the MS-DOS programs alone: KESTRUM.EXE and KSCAN.EXE in build-dos/ (or the folder
# given), with their code and data sizes.  The host build makes them too, in build/dos/.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build-dos}"
cmake -S platform/dos -B "$out" -G Ninja >/dev/null
cmake --build "$out" -j6
