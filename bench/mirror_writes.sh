#!/usr/bin/env bash
# Write calls on the sysop's terminal while the menu's spinner turns: the door
# with its caller on a socket as COM1 and the sysop's terminal on a pty,
# traced by strace for a few seconds at the menu.  The goal is at most one
# write per spinner step (40 ms); the reference is the caller's link, traced
# in the same run, which gets the same steps.
# Prints rows: figure <TAB> goal <TAB> measured <TAB> reference.
# shellcheck source=bench/tools/opening.sh
. "$(dirname "$0")/tools/opening.sh"
command -v strace >/dev/null || { echo "mirror_writes: strace is missing (scripts/deps.sh brings it)" >&2; exit 1; }

# shellcheck source=bench/tools/door_files.sh
. "$(dirname "$0")/tools/door_files.sh"
bench_door_files "$work" slot1

python3 - "$bin" "$work" <<'PY'
import os, pty, re, select, signal, socket, subprocess, sys, time
bin, work = sys.argv[1:3]
SECONDS = 4.0
STEP = 0.040
MENU = b"Make your selection: \x1b[1;32m"

door_end, caller = socket.socketpair()
master, slave = pty.openpty()
slave_name = os.ttyname(slave)
fd = door_end.detach()
if fd != 3:
    os.dup2(fd, 3)
    os.close(fd)
env = dict(os.environ, KAVREL_PORTS="COM1=fd:3", COMSPEC="/bin/true", KAVREL_MONITOR_DIR="none", TERM="xterm")
env.pop("KAVREL_CONSOLE", None)
env.pop("KAVREL_LOG", None)
trace = os.path.join(work, "trace")
p = subprocess.Popen(["strace", "-f", "-qq", "-y", "-ttt", "-e", "trace=write,writev,sendto,sendmsg", "-o", trace,
                      bin, "/N3"], cwd=work, env=env, stdin=slave, stdout=slave, stderr=subprocess.DEVNULL, pass_fds=(3,),
                     start_new_session=True)
os.close(3)
os.close(slave)

got = b""
def drain(until):
    global got
    while True:
        left = until - time.time()
        if left <= 0:
            return
        r, _, _ = select.select([master, caller], [], [], left)
        for f in r:
            try:
                data = os.read(master, 65536) if f == master else caller.recv(65536)
            except OSError:
                data = b""
            if f == caller:
                got += data

deadline = time.time() + 20
while MENU not in got and time.time() < deadline:
    drain(time.time() + 0.05)
if MENU not in got:
    p.kill()
    sys.exit("mirror_writes: the menu never came")
drain(time.time() + 0.5)      # the first frames settle
t0 = time.time()
drain(t0 + SECONDS)
t1 = time.time()
p.send_signal(signal.SIGTERM)
try:
    p.wait(10)
except subprocess.TimeoutExpired:
    p.kill()

line = re.compile(r"^\d+\s+(\d+\.\d+) (?:writev?|sendto|sendmsg)\((\d+)<([^>]*)>")
term = link = 0
for l in open(trace):
    m = line.match(l)
    if not m or not (t0 <= float(m.group(1)) < t1):
        continue
    if m.group(3) == slave_name:
        term += 1
    elif m.group(3).startswith("socket:"):
        link += 1
steps = (t1 - t0) / STEP
print(f"sysop terminal write calls per spinner step (strace, {SECONDS:.0f} s at the menu)\t<= 1\t"
      f"{term / steps:.2f} ({term} writes, {steps:.0f} steps of 40 ms)\t"
      f"the caller's link in the same run: {link / steps:.2f} ({link} writes)")
PY
