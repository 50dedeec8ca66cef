#!/usr/bin/env bash
# Builds both programs (build/kestrum and build/kestrum-scan) and runs kestrum on the path given,
# or on a fresh copy of the demo tree.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/tools/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja >/dev/null
cmake --build "$top/build" --target kestrum kestrum-scan >/dev/null
if [ $# -eq 0 ]; then
  demo="$(mktemp -d /tmp/kestrum-demo-XXXXXX)"
  trap 'rm -rf "$demo"' EXIT
  cp -a "$top/samples/demo/." "$demo/"
  set -- "$demo"
fi
status=0
"$top/build/kestrum" "$@" || status=$?
exit $status
