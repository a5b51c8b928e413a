#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when one is missing.
set -eu
need="cmake ninja-build g++ pkg-config googletest libgtest-dev libbenchmark-dev libvterm-dev libtelnet-dev faketime libfaketime time python3"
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
