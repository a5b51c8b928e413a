#!/usr/bin/env bash
# Whole-process figure of the door's name lookups: the stat calls from start
# to the complete menu, for selvane.cfg, the selvane.ini looked for beside it
# (there is none), and a DOOR.SYS in a /D folder written in capitals, as
# hosts write it (so every folder is found in another letter case).  The
# reference is one stat per path component, what a walk that finds each
# component once costs.
# Prints rows: figure <TAB> goal <TAB> measured <TAB> reference.
# shellcheck source=bench/tools/opening.sh
. "$(dirname "$0")/tools/opening.sh"
if ! command -v strace >/dev/null; then
    printf 'stat calls of name lookups, start to menu\t-\tstrace not installed\t-\n'
    exit 0
fi
mkdir -p "$work/bbs/node1"
node="$work/bbs/node1"
printf '%s\r\n' "Bench BBS" "Alpha Beta" "DOOR.SYS" "0" "One" "-NONE-" "-NONE-" "-NONE-" "-NONE-" \
    "/bin/true" "-NONE-" "-NONE-" "-NONE-" "-NONE-" > "$node/selvane.cfg"
printf '%s\r\n' "COM1:" "38400" "8" "1" "38400" "Y" "N" "Y" "Y" "Jane Doe" "Town" "555" "555" "X" \
    "50" "27" "06/14/26" "3600" "60" "GR" > "$node/door.sys"

python3 - "$bin" "$node" "$work/trace" <<'PY'
import os, signal, socket, subprocess, sys, time
bin, node, trace = sys.argv[1:4]
door_end, ours = socket.socketpair()
fd = door_end.detach()
if fd != 3:
    os.dup2(fd, 3); os.close(fd)
env = dict(os.environ, KAVREL_PORTS="COM1=fd:3", KAVREL_MONITOR_DIR="none", KAVREL_CONSOLE="none")
# /D in capitals, as DOS hosts pass it: the walk meets another letter case in every folder.
p = subprocess.Popen(["strace", "-f", "-qq", "-o", trace, "-e", "trace=newfstatat,stat,lstat,statx", bin, "/N1", "/D" + node.upper()],
                     cwd=node, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL, pass_fds=(3,))
os.close(3)
got, end = b"", time.time() + 20
ours.settimeout(1)
while b"Make your selection" not in got and time.time() < end:
    try:
        got += ours.recv(65536)
    except socket.timeout:
        pass
# The door itself is told to end (strace would only let go of it).
door = open(f"/proc/{p.pid}/task/{p.pid}/children").read().split()
for pid in door:
    os.kill(int(pid), signal.SIGTERM)
p.wait(10)
if b"Make your selection" not in got:
    sys.exit("the door did not reach its menu")
# Stats of names only: a stat of an open descriptor (fstat, AT_EMPTY_PATH) is no lookup.
names = [l for l in open(trace) if "stat" in l and "AT_EMPTY_PATH" not in l and 'fstat(' not in l]
folders = [c for c in node.split("/") if c]
components = 2 + len(folders) + 1   # selvane.cfg, selvane.ini, the folders of /D, DOOR.SYS
print(f"stat calls of name lookups, start to menu\t<= one per component\t{len(names)}\t"
      f"{components} components (selvane.cfg, selvane.ini, /D with {len(folders)} folders, DOOR.SYS)")
PY
