#!/bin/sh
# Magicka-style: the host runs a door or its external editor as a script
# with the node as its first argument (and its socket as the second, which
# the door does not use: the host relays the caller on the script's pty).
case $1 in
  ''|*[!0-9]*) echo "selvane.sh: the node must be a number" >&2; exit 1 ;;
esac
cd /srv/bbs/doors/selvane || exit 1
exec selvane "/N$1" "/D/srv/magicka/node$1"
