#!/usr/bin/env bash
# Whole-process figure of the editor launch: key 1 sent at the menu to the
# editor's first instruction, both sides timed from the send (the door's
# wake-up counts as the reference's does), beside posix_spawn of the same
# `sh -c` from a small C program, in the same run (bench/tools/launch_client.c
# says how each is timed).  The caller is on a socket as COM1, no sysop
# terminal, COMSPEC=/bin/sh.
# Prints rows: figure <TAB> goal <TAB> measured <TAB> reference.
# shellcheck source=bench/tools/opening.sh
. "$(dirname "$0")/tools/opening.sh"
samples=${LAUNCH_SAMPLES:-60}

cc -O2 -Wall -Wextra -o "$work/launch_client" "$here/tools/launch_client.c"
# Static when the machine can: the editor's own loading is then the least of it.
editor_kind=static
cc -O2 -static -o "$work/first" "$here/tools/first_instruction.c" 2>/dev/null ||
    { cc -O2 -o "$work/first" "$here/tools/first_instruction.c"; editor_kind=dynamic; }

printf '%s\r\n' "Bench BBS" "Alpha Beta" "DOOR.SYS" "0" "One" "-NONE-" "-NONE-" "-NONE-" "-NONE-" \
    "$work/first" "-NONE-" "-NONE-" "-NONE-" "-NONE-" > "$work/selvane.cfg"
printf '%s\r\n' "COM1:" "38400" "8" "1" "38400" "Y" "N" "Y" "Y" "Jane Doe" "Town" "555" "555" "X" \
    "50" "27" "06/14/26" "3600" "60" "GR" > "$work/DOOR.SYS"

read -r door spawn sent hot < <(cd "$work" && ./launch_client "$bin" "$work/first" "$samples")
awk -v d="$door" -v s="$spawn" -v t="$sent" -v h="$hot" -v n="$samples" -v k="$editor_kind" 'BEGIN {
    printf "key 1 sent at the menu to the editor'"'"'s first instruction (median of %d)\t<= posix_spawn of sh -c + 10%%\t%.0f us (%.2fx; from the door'"'"'s first byte after the key: %.0f us)\tposix_spawn of the same sh -c from a C program woken by the key, timed from the send as well, %s editor: %.0f us (from a running one: %.0f us)\n", n, t, t / s, d, k, s, h
}'
