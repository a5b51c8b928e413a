#!/bin/sh
# An editor for selvane.cfg: nano on the message file the BBS keeps in the
# node's folder.
#
#   nano.sh NODE-FOLDER-PREFIX NODE
#
# The door appends the node, so the command line names only the prefix, the
# node folders' path without the number (as lumbrel takes it):
#
#   /usr/share/selvane/editors/nano.sh /srv/bbs/node
#
# edits /srv/bbs/node3/MSGTMP on node 3: the BBS writes the quoted text
# there and reads the message back from it.  nano runs restricted, since
# the person typing is a caller: no other file can be read or written, no
# command run, and nano cannot be suspended.
prog=${0##*/}

fail() {
  printf '%s: %s\n' "$prog" "$1" >&2
  exit "$2"
}

[ $# -eq 2 ] || fail "usage: $prog node-folder-prefix node" 2
prefix=$1
node=$2
case $node in
  ''|*[!0-9]*) fail "the node must be a number, not \"$node\"" 2 ;;
esac
folder=$prefix$node
[ -d "$folder" ] || fail "no node folder $folder" 1

# DOS hosts write the name in any letter case; the exact name wins, as the
# door finds its own files.
file=$folder/MSGTMP
if [ ! -e "$file" ]; then
  for f in "$folder"/[Mm][Ss][Gg][Tt][Mm][Pp]; do
    [ -e "$f" ] && file=$f && break
  done
fi
# A FIFO or a device there would hold the caller in an editor that cannot
# load it; the BBS only ever leaves a regular file (or none, for a new message).
if [ -e "$file" ] && [ ! -f "$file" ]; then
  fail "$file is not a regular file" 1
fi
# nano reads a leading + as a line number.
case $file in
  /*) ;;
  *) file=./$file ;;
esac

command -v nano >/dev/null 2>&1 || fail "nano is not installed" 127
# BBS hosts often start doors with no TERM; their callers' terminals are ANSI.
TERM=${TERM:-ansi}
export TERM
exec nano --restricted "$file"
