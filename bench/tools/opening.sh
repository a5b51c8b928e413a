# The opening every bench script shares, sourced right after its comment:
# strict mode, the build folder (the first argument, build/default unless
# given), the door in it, the bench folder, and a work folder removed on exit.
# shellcheck shell=bash
set -eu
build=${1:-build/default}
bin="$(cd "$build" && pwd)/selvane"
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
