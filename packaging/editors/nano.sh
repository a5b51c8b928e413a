#!/bin/sh
# An editor for selvane.cfg: nano on the message file the BBS keeps in the
# node's folder.
#
#   nano.sh [--charset=cp437|utf8] NODE-FOLDER NODE
#
# The door adds the node as the last word, so the command line names only
# the node folders: either a pattern in which {node} stands for the number,
#
#   /usr/share/selvane/editors/nano.sh /srv/bbs/e/{node}/temp
#
# or, without {node}, the folders' path without the number, to which the
# node is appended (as lumbrel takes it):
#
#   /usr/share/selvane/editors/nano.sh /srv/bbs/node
#
# The second edits /srv/bbs/node3/MSGTMP on node 3.  The BBS writes the
# message information (MSGINF) and, for a reply, the quoted text (MSGTMP)
# there, and reads the message back from MSGTMP:
#
# - the message file has the letter case of the MSGINF beside it (msginf
#   gives msgtmp), else of a message file already there, else MSGTMP;
# - a reply's quoted lines are shown marked " JD> " with the initials of the
#   person written to (MSGINF line 2); lines with a mark keep theirs; the
#   quoted tear and origin lines are left out;
# - what the caller saves is written as CR LF text, with a time stamp that
#   differs from the host's in whole seconds;
# - leaving nano without saving (or hanging up) leaves no message file: the
#   message is abandoned and the host posts nothing.
#
# The message file is DOS text in code page 437, as QuickBBS-style hosts
# keep it (--charset=cp437, the default), or UTF-8 for a host that keeps
# UTF-8 (--charset=utf8: its bytes pass as they are).  nano runs in UTF-8,
# so a code-page-437 file is shown converted and written back in the page:
# a character the page lacks becomes '?', and bytes that are no UTF-8 at all
# (a terminal that sent the page's own) are written as they came.  Without
# an iconv that knows the page, a note says so and the bytes pass as they are.
#
# nano works on a copy in a private folder, so its lock and backup files
# never reach the node folder, and the title bar shows only the file's name.
# It runs restricted, since the person typing is a caller: no other file
# can be read or written, no command run, and nano cannot be suspended.
#
# Notes go to the door's log (KAVREL_LOG), else to stderr when that is a
# file or the sysop's terminal, else to the system log: never to a stderr
# that may be the caller's line.
prog=${0##*/}
charset=cp437
case ${1-} in
  --charset=*) charset=${1#--charset=}; shift ;;
esac
node=${2-}

say() {
  if [ -n "${KAVREL_LOG-}" ]; then
    printf '%s %s[%s] node %s: %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$prog" "$$" "$(printable "${node:--}")" "$1" \
      >>"$KAVREL_LOG" 2>/dev/null && return
  fi
  if [ -f /dev/fd/2 ] ||
    { [ -t 2 ] && ! [ /dev/fd/2 -ef /dev/fd/0 ] && ! [ /dev/fd/2 -ef /dev/fd/1 ]; }; then
    printf '%s: %s\n' "$prog" "$1" >&2
  elif command -v logger >/dev/null 2>&1; then
    logger -t "$prog" -- "$1" 2>/dev/null
  fi
}

fail() {
  say "$1"
  exit "$2"
}

# Outside input in a note: one line, with no control bytes.
printable() {
  printf '%s' "$1" | LC_ALL=C tr -c '[:print:]' '?'
}

[ $# -eq 2 ] || fail "usage: $prog [--charset=cp437|utf8] node-folder node" 2
case $node in
  ''|*[!0-9]*) fail "the node must be a number, not \"$(printable "$node")\"" 2 ;;
esac
case $charset in
  cp437|utf8) ;;
  *) fail "the message file's character set must be cp437 or utf8, not \"$(printable "$charset")\"" 2 ;;
esac

# The folder: every {node} replaced, or the node appended.
folder=
rest=$1
case $rest in
  *"{node}"*)
    while :; do
      case $rest in
        *"{node}"*)
          folder=$folder${rest%%"{node}"*}$node
          rest=${rest#*"{node}"}
          ;;
        *) folder=$folder$rest; break ;;
      esac
    done
    ;;
  *) folder=$rest$node ;;
esac
[ -d "$folder" ] || fail "no node folder $folder" 1
case $folder in
  /*) ;;
  *) folder=$PWD/$folder ;;
esac

# MSGTMP in the letter case of an msginf name, letter for letter.
case_of() {
  out=
  rest=$1
  for up in M S G T M P; do
    c=${rest%"${rest#?}"}
    rest=${rest#?}
    case $c in
      [msginf]) out=$out$(printf '%s' "$up" | tr MSGTP msgtp) ;;
      *) out=$out$up ;;
    esac
  done
  printf '%s' "$out"
}

# The first that exists of the exact upper-case name and the others.
find_any_case() {
  for f in "$folder/$1" "$folder"/$2; do
    if [ -e "$f" ]; then
      printf '%s' "$f"
      return
    fi
  done
}

inf=$(find_any_case MSGINF '[Mm][Ss][Gg][Ii][Nn][Ff]')
if [ -n "$inf" ]; then
  file=$folder/$(case_of "${inf##*/}")
else
  file=$(find_any_case MSGTMP '[Mm][Ss][Gg][Tt][Mm][Pp]')
  [ -n "$file" ] || file=$folder/MSGTMP
fi
# A FIFO or a device there would hold the caller in an editor that cannot
# load it; the BBS only ever leaves a regular file (or none, for a new message).
if [ -e "$file" ] && [ ! -f "$file" ]; then
  fail "$file is not a regular file" 1
fi
[ -z "$inf" ] || [ -f "$inf" ] || inf=

command -v nano >/dev/null 2>&1 || fail "nano is not installed" 127
# BBS hosts often start doors with no TERM, or with one this machine has no
# entry for; their callers' terminals are ANSI.
TERM=${TERM:-ansi}
if command -v infocmp >/dev/null 2>&1 && ! infocmp -- "$TERM" >/dev/null 2>&1; then
  say "no terminal description for TERM=$(printable "$TERM") here; nano runs with TERM=ansi"
  TERM=ansi
fi
export TERM

page=
if [ "$charset" = cp437 ]; then
  if printf 'A' | iconv -f CP437 -t UTF-8 >/dev/null 2>&1; then
    page=1
  else
    say "iconv cannot convert code page 437 here; the message file keeps the bytes nano reads and writes"
  fi
fi

# nano's folder holds the copy alone; the page's table lies beside it.
work=$(mktemp -d "${TMPDIR:-/tmp}/selvane-nano.XXXXXX") || fail "cannot make a folder for the copy" 1
trap '[ -z "$work" ] || rm -rf -- "$work"' EXIT
trap 'hung=1' HUP TERM
hung=
mkdir -- "$work/edit" || fail "cannot make a folder for the copy" 1
name=${file##*/}
copy=$work/edit/$name
table=$work/page

# The initials of the person written to: each word's first letter or digit.
initials=
if [ -n "$inf" ]; then
  initials=$(LC_ALL=C awk 'BEGIN { RS = "\r\n|\n|\r" }
    NR == 2 {
      s = ""
      for (i = 1; i <= NF && length(s) < 3; i++) {
        c = substr($i, 1, 1)
        if (c ~ /[A-Za-z0-9]/) s = s toupper(c)
      }
      print s; exit
    }' "$inf")
fi

# The host's text as LF lines; a reply's quote marked.  Hosts end lines
# with CR LF, LF or a lone CR, and a DOS file may end at Ctrl-Z.
if [ -f "$file" ]; then
  LC_ALL=C awk -v quote="$inf" -v mark=" $initials> " '
    BEGIN { RS = "\r\n|\n|\r" }
    {
      if (z = index($0, "\032")) { $0 = substr($0, 1, z - 1); last = 1 }
      if (quote != "") {
        if ($0 ~ /^ ?---( |$)/ || $0 ~ /^ \* Origin: /) { if (last) exit; next }
        if ($0 ~ /^[ \t]*$/) $0 = ""
        else if ($0 !~ /^ *[A-Za-z]?[A-Za-z]?[A-Za-z]?[A-Za-z]?>/) $0 = mark $0
      }
      if (!last || $0 != "") print
      if (last) exit
    }' "$file" >"$work/host" || fail "cannot read $file" 1
  if [ -n "$page" ]; then
    iconv -f CP437 -t UTF-8 <"$work/host" >"$copy" || fail "cannot convert $file from code page 437" 1
  else
    mv -f -- "$work/host" "$copy" || fail "cannot read $file" 1
  fi
  before=$(stat -c %Y -- "$file")
  mode=$(stat -c %a -- "$file")
else
  : >"$copy"
  before=
  mode=$(printf '%o' $((0666 & ~$(umask))))
fi
# nano writing the copy moves its time stamp off this mark: that is a save.
touch -d @0 -- "$copy"
# While the caller writes, the host has no message file: one comes back only
# when the caller saves, so a run cut short at any point (a hang-up, a kill)
# leaves the message abandoned, never the bare quote to post.
rm -f -- "$file"
# A lock an earlier nano, killed on the file itself, left beside it.
[ ! -f "$folder/.$name.swp" ] || rm -f -- "$folder/.$name.swp"

(cd "$work/edit" && exec nano --restricted -- "$name")
status=$?

# What the caller saved is written back, even if the line dropped after.
saved=$(stat -c %Y -- "$copy" 2>/dev/null)
if [ "${saved:-0}" = 0 ]; then
  [ -n "$hung" ] || [ "$status" -eq 0 ] || fail "nano ended with status $status; the message is abandoned" "$status"
  exit 0
fi

# The saved text beside the host's file's place, then renamed into it: the
# host never reads half a message.  What cannot be written stays in the copy.
kept() {
  [ -z "${new-}" ] || rm -f -- "$new"
  work=
  fail "cannot write $file: the message is kept in $copy" 1
}
new=$(mktemp "$folder/.$name.XXXXXX") || kept
# The page's bytes 80h to FFh as UTF-8, one a line, for the way back.
if [ -n "$page" ]; then
  LC_ALL=C awk 'BEGIN { for (i = 128; i < 256; i++) printf "%c\n", i }' |
    iconv -f CP437 -t UTF-8 >"$table" || kept
fi
LC_ALL=C awk -v table="$table" -v page="$page" '
  function inpage(s,   out, i, j, c, n) {
    out = ""
    for (i = 1; i <= length(s); i++) {
      c = ord[substr(s, i, 1)]
      n = c >= 245 ? 1 : c >= 240 ? 4 : c >= 224 ? 3 : c >= 194 ? 2 : 1
      for (j = 1; j < n; j++)
        if (ord[substr(s, i + j, 1)] < 128 || ord[substr(s, i + j, 1)] >= 192) n = 1
      if (n == 1) { out = out substr(s, i, 1); continue }
      out = out (substr(s, i, n) in byte ? byte[substr(s, i, n)] : "?")
      i += n - 1
    }
    return out
  }
  BEGIN {
    for (i = 1; i < 256; i++) ord[sprintf("%c", i)] = i
    if (page) for (b = 128; (getline u <table) > 0; b++) byte[u] = sprintf("%c", b)
  }
  { sub(/\r+$/, ""); printf "%s\r\n", page ? inpage($0) : $0 }' "$copy" >"$new" || kept
chmod "$mode" -- "$new" 2>/dev/null
mv -f -- "$new" "$file" || kept
# A host that sees a changed file only by its time stamp in whole seconds.
if [ -n "$before" ] && [ "$(stat -c %Y -- "$file")" -le "$before" ]; then
  touch -d "@$((before + 1))" -- "$file"
fi
exit 0
