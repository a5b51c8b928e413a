#!/usr/bin/env bash
# Draws the README's pictures from a real run (what `make screenshots` runs):
# the caller's menu, the About page, the sysop's screen with its status line
# and kavrel-monitor attached to the node, each an 80 x 25 screen in the PC's
# font and colours.  tests/support/screenshots captures the screens as
# libvterm shows them; ansilove draws them.
#
#   scripts/screenshots.sh [--build DIR] [--out DIR]   defaults: build/default, docs/pictures
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/default"
out="$top/docs/pictures"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--out DIR]" >&2; exit 2 ;;
  esac
done
command -v ansilove >/dev/null || { echo "screenshots: ansilove is missing (scripts/deps.sh installs it)" >&2; exit 1; }
mkdir -p "$out"
screens=$(mktemp -d)
trap 'rm -rf "$screens"' EXIT
"$build/screenshot_capture" "$screens" >/dev/null
for name in menu about sysop monitor; do
  ansilove -q -t bin -c 80 -o "$out/$name.png" "$screens/$name.bin" >/dev/null
  # A PNG of 640 x 400: the signature, then the header's width and height.
  head=$(od -An -tx1 -N24 "$out/$name.png" | tr -d ' \n')
  if [ "${head:0:16}" != 89504e470d0a1a0a ] || [ "${head:32:16}" != 0000028000000190 ]; then
    echo "screenshots: $out/$name.png is not the 640 x 400 picture it should be" >&2
    exit 1
  fi
  echo "$out/$name.png"
done
