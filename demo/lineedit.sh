#!/bin/sh
# A small line editor for trying Selvane.  The door starts it with the node
# number as its last argument; the message goes to MSG<node>.TXT in the
# current folder.  It talks on stdin and stdout, as a door's editor does.
for node in "$@"; do :; done
case $node in
  ''|*[!0-9]*) node=1 ;;
esac
file="MSG$node.TXT"
cr=$(printf '\r')

# A clear screen first, then CR LF throughout: on a raw link a bare LF would
# not return the cursor.
printf '\033[0m\033[2J\033[H'
printf '  Selvane demo line editor - node %s\r\n' "$node"
printf '  A line with only a dot (.) saves the message; /q quits without saving.\r\n\r\n'
: > "$file.tmp" || exit 1
n=0
while printf '%3d: ' $((n + 1)) && IFS= read -r line; do
  line=${line%"$cr"}
  case $line in
    .) break ;;
    /q) rm -f "$file.tmp"; printf '\r\n  Message abandoned.\r\n'; exit 1 ;;
  esac
  printf '%s\r\n' "$line" >> "$file.tmp"
  n=$((n + 1))
done
mv "$file.tmp" "$file"
printf '\r\n  Saved %d line(s) to %s.\r\n' "$n" "$file"
