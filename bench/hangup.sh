#!/usr/bin/env bash
# Whole-process figures of a caller who hangs up at the menu: the time from
# the hang-up to the door's exit, for a pty link whose far side closes, a TCP
# connection the caller closes and SIGHUP from the host; beside it, in the same
# run, the time from SIGTERM to the exit at the same wait (the door's own
# quickest end there).  And a caller who stays connected but reads nothing:
# once the door's output waits on his full line, the wall clock steps past his
# time (libfaketime, the clock read from a file); measured is the time from the
# step to the exit, beside the same step with a caller who reads.  No sysop
# terminal, the caller as COM1=fd:3.
# Prints rows: figure <TAB> goal <TAB> measured <TAB> reference.
# shellcheck source=bench/tools/opening.sh
. "$(dirname "$0")/tools/opening.sh"

printf '%s\r\n' "Bench BBS" "Alpha Beta" "DOOR.SYS" "0" "One" "-NONE-" "-NONE-" "-NONE-" "-NONE-" \
    "true" "-NONE-" "-NONE-" "-NONE-" "-NONE-" > "$work/selvane.cfg"
printf '%s\r\n' "COM1:" "38400" "8" "1" "38400" "Y" "N" "Y" "Y" "Jane Doe" "Town" "555" "555" "X" \
    "50" "27" "06/14/26" "3600" "60" "GR" > "$work/DOOR.SYS"

python3 - "$bin" "$work" <<'PY'
import os, pty, random, select, signal, socket, statistics, subprocess, sys, time
bin, work = sys.argv[1:3]
FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
clock = os.path.join(work, "faketime.rc")
END = b"Make your selection: \x1b[1;32m"
ROUNDS = 21
NULL = os.open("/dev/null", os.O_RDWR)
os.dup2(NULL, 3)   # fd 3 stays taken here, so no link of ours lands on it

def tcp_pair():
    ls = socket.socket(); ls.bind(("127.0.0.1", 0)); ls.listen(1)
    ours = socket.create_connection(ls.getsockname())
    door_end, _ = ls.accept(); ls.close()
    return door_end.detach(), ours

def start(door_fd, extra_env=None):
    env = dict(os.environ, KAVREL_PORTS="COM1=fd:3", COMSPEC="/bin/true", KAVREL_MONITOR_DIR="none")
    env.pop("KAVREL_CONSOLE", None)
    env.update(extra_env or {})
    os.dup2(door_fd, 3); os.close(door_fd)
    p = subprocess.Popen([bin, "/N1"], cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, pass_fds=(3,))
    os.dup2(NULL, 3)
    return p

def read_menu(fd):
    got = b""
    end = time.monotonic() + 10
    while END not in got and time.monotonic() < end:
        r, _, _ = select.select([fd], [], [], 0.5)
        if r:
            chunk = os.read(fd, 65536)
            if not chunk:
                break
            got += chunk
    if END not in got:
        sys.exit("the door never showed its menu")
    time.sleep(0.05 + random.uniform(0, 0.04))   # into the spinner's wait, anywhere in its 40 ms step

# Popen.wait polls with growing sleeps; a pidfd says at once when the door is gone.
def ended_after(p, pidfd, t0):
    select.select([pidfd], [], [], 330)
    took = time.perf_counter() - t0
    os.close(pidfd)
    p.wait(5)
    return took

# One run: the caller reaches the menu, then the fault; seconds to the exit.
def one(kind):
    if kind == "tcp":
        door_fd, ours = tcp_pair()
        fd, close = ours.fileno(), ours.close
    else:
        master, slave = pty.openpty()
        door_fd, fd = slave, master
        close = lambda: os.close(master)
    p = start(door_fd)
    pidfd = os.pidfd_open(p.pid)
    read_menu(fd)
    t0 = time.perf_counter()
    if kind in ("pty", "tcp"):
        close()
    else:
        p.send_signal(signal.SIGHUP if kind == "sighup" else signal.SIGTERM)
    took = ended_after(p, pidfd, t0)
    if kind in ("sighup", "sigterm"):
        close()
    expect = 143 if kind == "sigterm" else 0
    if p.returncode != expect:
        sys.exit(f"{kind}: exit code {p.returncode}, not {expect}")
    return took

times = {k: [] for k in ("pty", "tcp", "sighup", "sigterm")}
for _ in range(ROUNDS):
    for k in times:
        times[k].append(one(k))
ref = statistics.median(times["sigterm"])
names = {"pty": "the caller's pty closes", "tcp": "the caller closes the TCP connection", "sighup": "SIGHUP from the host"}
for k, what in names.items():
    m = statistics.median(times[k])
    print(f"hang-up at the menu to the door's exit: {what} (median of {ROUNDS})\t< 100 ms\t"
          f"{m*1e3:.1f} ms ({m/ref:.1f}x SIGTERM; max {max(times[k])*1e3:.1f} ms)\tSIGTERM at the menu to the exit {ref*1e3:.1f} ms")

# --- a caller who reads nothing, at the time limit ---

def set_clock(when):
    with open(clock + ".tmp", "w") as f:
        f.write(when + "\n")
    os.rename(clock + ".tmp", clock)

# The time limit is time gone by, which the door measures on the monotonic
# clock: the step moves both clocks.
FAKED = {"LD_PRELOAD": FAKETIME_LIB, "FAKETIME_TIMESTAMP_FILE": clock, "FAKETIME_NO_CACHE": "1", "TZ": "UTC"}

# Keys until the door stops taking them: its output waits on the full line.
def stall(ours):
    quiet = None
    end = time.monotonic() + 30
    while time.monotonic() < end:
        try:
            ours.send(b"a\r")   # About, then the menu again: screenfuls nobody reads
            quiet = None
        except BlockingIOError:
            quiet = quiet or time.monotonic()
            if time.monotonic() - quiet > 0.5:
                return
        time.sleep(0.002)
    sys.exit("the door's output never stalled")

def time_limit(reads):
    set_clock("+0")
    door_end, ours = socket.socketpair()
    door_end.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
    p = start(door_end.detach(), FAKED)
    pidfd = os.pidfd_open(p.pid)
    if reads:
        read_menu(ours.fileno())
    ours.setblocking(False)
    if not reads:
        stall(ours)
    t0 = time.perf_counter()
    set_clock("+61m")   # an hour to go when the door started
    while not select.select([pidfd], [], [], 0.01)[0]:
        if reads:
            try:
                ours.recv(65536)
            except (BlockingIOError, ConnectionError):
                pass
        if time.perf_counter() - t0 > 60:
            p.kill()
            sys.exit("the door outlasted its time limit by a minute")
    took = time.perf_counter() - t0
    os.close(pidfd)
    p.wait(5)
    ours.close()
    if p.returncode != 0:
        sys.exit(f"time limit: exit code {p.returncode}, not 0")
    return took

if not os.access(FAKETIME_LIB, os.R_OK):
    print("time limit to the door's exit, caller who reads nothing\t-\tskipped: libfaketime is not installed\t-")
    sys.exit(0)
held = [time_limit(False) for _ in range(5)]
read = [time_limit(True) for _ in range(5)]
m, r = statistics.median(held), statistics.median(read)
print(f"time limit to the door's exit, caller who reads nothing (median of {len(held)})\tends (held for good before)\t"
      f"{m*1e3:.0f} ms ({m/r:.0f}x; max {max(held)*1e3:.0f} ms)\ta caller who reads, at the menu: {r*1e3:.1f} ms")
PY
