#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need, when missing.
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config libgtest-dev libncurses-dev ncurses-term
  libsdl2-dev tmux yara)
# The DOS programs' tests: DOSBox under an X server of their own, keys typed by xdotool.
packages+=(dosbox xvfb xdotool python3)
# The DOS tests' FAT floppy images: made by mkfs.fat, filled and read back by mtools.
packages+=(dosfstools)
packages+=(mtools)
# kestrum-scan's archives: libarchive's header to build (the library is loaded at run time), and
# the archivers the tests make their archives with (bsdtar, zip, 7-Zip, ARJ, gcab, ISO 9660).
packages+=(libarchive-dev)
packages+=(libarchive-tools)
packages+=(zip)
packages+=(7zip)
packages+=(arj)
packages+=(lhasa)
packages+=(gcab)
packages+=(xorriso)
packages+=(genisoimage)
missing=()
# The Debian package (dpkg-shlibdeps reads the programs' libraries, lintian checks it) and the
# manual pages.
packages+=(dpkg-dev file lintian man-db groff-base)
# The package test checks the programs' hardening with hardening-check.
packages+=(devscripts)
# SHA-256 for the backups kept before repairs.
packages+=(nettle-dev)
# The tests check every JSON record kestrum-scan writes against its JSON Schema.
packages+=(python3-jsonschema)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
