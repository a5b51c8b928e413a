#!/usr/bin/env bash
# Runs the door locally in demo/run with the sample configuration.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
run="$top/demo/run"
mkdir -p "$run"
cp "$top/demo/selvane.cfg" "$run/selvane.cfg"
cd "$run"
exec "$top/build/default/selvane" /L
