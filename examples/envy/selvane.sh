#!/bin/sh
# Envy-style: the host runs this script with the node as its only argument,
# on a 24 x 80 raw pty, stderr to its log, and writes dorinfo1.def for every
# node in the node's own folder <board>/tmp/<node>.  Naming the file itself
# (not the folder) works on every node.
case $1 in
  ''|*[!0-9]*) echo "selvane.sh: the node must be a number" >&2; exit 1 ;;
esac
cd /srv/bbs/doors/selvane || exit 1
exec selvane "/N$1" "/D/srv/envy/tmp/$1/dorinfo1.def"
