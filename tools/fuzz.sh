#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs them in turn, each starting from a few seed files: the locator's target (the
# locator, detection and repair), then the disk images' (boot sectors, partition tables, FATs
# and directories, mounted and walked; seeds made by mkfs.fat and mtools), then the container
# reader's (archives made here by bsdtar, where it is).
#
#   tools/fuzz.sh [SECONDS]      run for SECONDS seconds, shared by the targets (default 60);
#                                CI runs tools/fuzz.sh 20
#   tools/fuzz.sh --runs N       run N inputs in each (a long campaign: tools/fuzz.sh --runs 10000000)
#   tools/fuzz.sh --time SECONDS the same as the first form
#
# -jobs and the rest of libFuzzer's options can follow after --, for example
#   tools/fuzz.sh --runs 10000000 -- -jobs=4 -workers=4
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=60
runs=
case "${1:-}" in
  --runs) runs="${2:?--runs needs a count}"; shift 2 ;;
  --time) seconds="${2:?--time needs seconds}"; shift 2 ;;
  '' | --) ;;
  *) seconds="$1"; shift ;;
esac
# The time is shared: a third for each target (at least a second each).
half=$(( seconds / 3 > 0 ? seconds / 3 : 1 ))
if [ -n "$runs" ]; then limit=(-runs="$runs"); else limit=(-max_total_time="$half"); fi
[ "${1:-}" = "--" ] && shift
tools/install-deps.sh
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DKESTRUM_FUZZ=ON -DKESTRUM_SANITIZE=ON \
  -DKESTRUM_TESTS=OFF -DKESTRUM_BENCH=OFF >/dev/null
cmake --build "$build" --target entrypoint_fuzz image_fuzz container_fuzz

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

# Disk images: small FAT12 volumes with directories, a long name and an infected program, one
# of them behind a partition table and one as a DOS 1.x floppy without a parameter block.
images="$build/corpus/image"
mkdir -p "$images"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export MTOOLS_SKIP_CHECK=1
echo hello >"$scratch/h.txt"
fill() {
  mmd -i "$1" ::/D ::/D/E
  mcopy -i "$1" "$scratch/h.txt" "::/D/A long name.txt"
  mcopy -i "$1" "$scratch/h.txt" ::/D/E/F.TXT
  if [ -f samples/demo/infected/HELLO.COM ]; then mcopy -i "$1" samples/demo/infected/HELLO.COM ::/H.COM; fi
}
mkfs.fat -C "$scratch/fat12.img" 64 >/dev/null && fill "$scratch/fat12.img" && cp "$scratch/fat12.img" "$images/fat12"
mkfs.fat -C -s 1 -r 64 -R 1 -f 2 -M 0xFE -S 512 -g 1/8 "$scratch/dos1.img" 160 >/dev/null &&
  fill "$scratch/dos1.img" &&
  python3 - "$scratch/dos1.img" "$images/dos1" <<'PY'
import sys
b = bytearray(open(sys.argv[1], "rb").read())
b[0x0B:0x3E] = bytes(0x3E - 0x0B)
b[0x1FE:0x200] = b"\0\0"
open(sys.argv[2], "wb").write(b)
PY
python3 - "$images/fat12" "$images/mbr" <<'PY'
import struct, sys
volume = open(sys.argv[1], "rb").read()
mbr = bytearray(512)
mbr[0x1BE:0x1CE] = struct.pack("<B3sB3sII", 0x80, b"\0\0\0", 0x01, b"\0\0\0", 1, len(volume) // 512)
mbr[0x1FE:0x200] = b"\x55\xaa"
open(sys.argv[2], "wb").write(bytes(mbr) + volume)
PY
"$build/tests/fuzz/image_fuzz" "${limit[@]}" -max_len=200000 -timeout=10 -rss_limit_mb=4096 \
  -print_final_stats=1 "$@" "$images"

# The container reader: small archives of every format bsdtar writes, holding one infected
# sample and a clean one.
corpus="$build/corpus/container"
mkdir -p "$corpus"
if command -v bsdtar >/dev/null && [ -f samples/demo/infected/HELLO.COM ]; then
  seeds=$(mktemp -d)
  mkdir -p "$seeds/GAMES"
  cp samples/demo/infected/HELLO.COM "$seeds/GAMES/PAC.COM"
  head -c 2000 /dev/urandom >"$seeds/GAMES/CLEAN.EXE"
  for f in zip 7zip ustar iso9660 cpio; do
    bsdtar --format "$f" -cf "$corpus/seed.$f" -C "$seeds" GAMES 2>/dev/null || true
  done
  bsdtar -czf "$corpus/seed.tgz" -C "$seeds" GAMES
  bsdtar -cjf "$corpus/seed.tbz" -C "$seeds" GAMES
  gzip -c "$seeds/GAMES/PAC.COM" >"$corpus/seed.gz"
  # A small floppy inside a tar, whose bytes mutate as they are (a tar has no data checksum).
  if command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null; then
    mkfs.fat -C "$seeds/T.IMG" 56 >/dev/null &&
      MTOOLS_SKIP_CHECK=1 mcopy -s -i "$seeds/T.IMG" "$seeds/GAMES" ::/ &&
      bsdtar -cf "$corpus/seed-image.tar" -C "$seeds" T.IMG || true
  fi
  rm -rf "$seeds"
fi
"$build/tests/fuzz/container_fuzz" "${limit[@]}" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$@" "$corpus"
