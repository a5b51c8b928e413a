#!/bin/sh
# Runs a full-screen editor on the node's message file for the demo:
#   fullscreen.sh EDITOR NODE     (EDITOR may carry its own arguments)
# A real BBS editor reads its node's message files itself; nano or vi only
# need a file name.
editor=$1
node=${2:-1}
case $node in
  ''|*[!0-9]*) node=1 ;;
esac
# shellcheck disable=SC2086  # EDITOR may be a command with arguments
exec $editor "MSG$node.TXT"
