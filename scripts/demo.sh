#!/usr/bin/env bash
# Runs the door locally in demo/run with a configuration made now from the
# editors this machine has: the line editor the repo ships, your $EDITOR,
# nano and vi when they are installed; the other slots stay empty.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
run="$top/demo/run"
mkdir -p "$run"
rm -f "$run"/MSG*.TXT "$run"/MSG*.TXT.tmp  # messages of an earlier try

names=()
commands=()
offer() {  # offer NAME COMMAND-LINE
  [ ${#names[@]} -lt 5 ] || return 0
  names+=("$1")
  commands+=("$2")
}
have() { command -v "$1" >/dev/null 2>&1; }

offer "Demo line editor |08(ships with Selvane)" "\"$top/demo/lineedit.sh\""
seen=" "
editor=${VISUAL:-${EDITOR:-}}
if [ -n "$editor" ] && have "${editor%% *}" && [ "${editor#*[\'\"]}" = "$editor" ]; then
  offer "Your editor: $editor" "\"$top/demo/fullscreen.sh\" '$editor'"
  seen=" $(basename "${editor%% *}") "
fi
for e in nano vi; do
  if have "$e" && [ "${seen#* "$e" }" = "$seen" ]; then
    offer "$e" "\"$top/demo/fullscreen.sh\" $e"
  fi
done
while [ ${#names[@]} -lt 5 ]; do
  names+=("-NONE-")
  commands+=("-NONE-")
done

{
  printf '%s\r\n' "Selvane Demo BBS" "Demo Sysop" "LOCAL" "0"
  printf '%s\r\n' "${names[@]}" "${commands[@]}"
} > "$run/selvane.cfg"

cd "$run"
code=0
"$top/build/default/selvane" /L || code=$?
echo
echo "selvane ended with exit code $code."
for f in MSG*.TXT; do
  [ -e "$f" ] && echo "Your message is in demo/run/$f."
done
exit "$code"
