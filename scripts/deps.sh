#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when one is missing.
# `deps.sh fuzz` also brings what the fuzz targets are built with (clang and its libFuzzer).
set -eu
# groff-base lints the manual pages; dpkg-dev and file are what CPack's .deb generator runs;
# telnet is the real client the telnet-listen tests dial in with; strace counts the
# door's name lookups for the figures table and the sysop terminal's writes in
# bench/mirror_writes.sh; lintian checks the .deb as Debian checks its own;
# nano is the editor the package ships a wrapper for, run for real by its test;
# libinih reads selvane.ini; ansilove draws the README's pictures (make
# screenshots) in the PC's font.
need="ansilove cmake ninja-build g++ pkg-config googletest libgtest-dev libbenchmark-dev libvterm-dev libtelnet-dev zlib1g-dev faketime libfaketime time python3 groff-base dpkg-dev file telnet strace lintian nano libinih-dev"
for group in "$@"; do
  case "$group" in
    fuzz) need="$need clang libclang-rt-dev" ;;
    *) echo "deps: unknown group $group" >&2; exit 2 ;;
  esac
done
missing=""
for p in $need; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "deps: installing$missing"
sudo=""
[ "$(id -u)" = 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# shellcheck disable=SC2086
$sudo apt-get install -y -qq $missing
