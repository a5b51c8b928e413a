#!/usr/bin/env bash
# What a node costs while its caller sits at the menu, each figure beside a C
# reference measured in the same run:
# - the caller's key A to the first byte of the About page (its clear), on a
#   pty and on TCP, beside a C echo program's one-byte round trip on the same
#   kind of link after the same random wait (bench/tools/key_latency.c, the
#   client in C; it says why the wait);
# - system calls per spinner step and writes to the caller for the whole menu
#   (strace), with and without a sysop terminal;
# - CPU of one idle door beside a C program that wakes 25 times a second and
#   asks its socket's send queue and writes a 2-byte step (bench/tools/ticker.c): BENCH_IDLE_PAIRS (default 5) pairs
#   at once over BENCH_IDLE_CPU_SECONDS (default 30), each pair on one CPU,
#   the median of the per-pair ratios; and the user-space instructions per
#   spinner step of both under callgrind (BENCH_CALLGRIND_SECONDS, default 5;
#   0 leaves it out), which are exact where CPU time is noisy;
# - BENCH_MANY_DOORS (default "250 1000") doors at once beside as many of
#   those C programs: CPU, and memory as PSS (what a node really costs when
#   hundreds share the same pages).
# CPU is read from /proc/PID/schedstat (nanoseconds on the CPU), fine enough
# for processes that use a few milliseconds a second.
# Prints rows: figure <TAB> goal <TAB> measured <TAB> reference.
# shellcheck source=bench/tools/opening.sh
. "$(dirname "$0")/tools/opening.sh"

cc -O2 -o "$work/key_latency" "$here/tools/key_latency.c" -lutil
cc -O2 -o "$work/ticker" "$here/tools/ticker.c"
# shellcheck source=bench/tools/door_files.sh
. "$(dirname "$0")/tools/door_files.sh"
bench_menu_files "$work"

samples=${BENCH_KEY_SAMPLES:-200}
for kind in pty tcp; do
  read -r dm dp em ep wm wp < <("$work/key_latency" "$bin" "$work" "$kind" "$samples")
  python3 -c 'import sys; k,dm,dp,em,ep,wm,wp,n=sys.argv[1:9]; dm,dp,em,ep,wm,wp=map(float,(dm,dp,em,ep,wm,wp))
print(f"key A at the menu to the About page'"'"'s clear, {k} link, median (p99) of {n}\t<= 1.5x the bare round trip\t{dm:.0f} us ({dm/em:.2f}x), p99 {dp:.0f} us ({dp/ep:.2f}x)\tC echo program, one-byte round trip on a {k} after the same random wait as the key: {em:.0f} us, p99 {ep:.0f} us (straight after that one, still awake: {wm:.0f} us, p99 {wp:.0f} us; the door {dm/wm:.2f}x)")' \
    "$kind" "$dm" "$dp" "$em" "$ep" "$wm" "$wp" "$samples"
done

PYTHONPATH="$here/tools" python3 - "$bin" "$work" "${BENCH_IDLE_SECONDS:-10}" "${BENCH_MANY_DOORS:-250 1000}" \
    "${BENCH_IDLE_CPU_SECONDS:-30}" "${BENCH_IDLE_PAIRS:-5}" "${BENCH_CALLGRIND_SECONDS:-5}" <<'PY'
import collections, os, pty, re, select, shutil, signal, socket, statistics, subprocess, sys, time
from nodes import Reader, cpu_ns, drain, end, pss_kb, raise_fd_limit
bin, work, seconds, many = sys.argv[1], sys.argv[2], float(sys.argv[3]), [int(x) for x in sys.argv[4].split()]
idle_seconds, idle_pairs, callgrind_seconds = float(sys.argv[5]), int(sys.argv[6]), float(sys.argv[7])
ticker = os.path.join(work, "ticker")
END = b"Make your selection: \x1b[1;32m"
raise_fd_limit()

def door(console="none", prefix=()):
    ours, theirs = socket.socketpair()
    env = dict(os.environ, KAVREL_PORTS=f"COM1=fd:{theirs.fileno()}", KAVREL_CONSOLE=console,
               KAVREL_MONITOR_DIR="none", COMSPEC="/bin/true")
    p = subprocess.Popen([*prefix, bin, "/N3"], cwd=work, env=env, pass_fds=[theirs.fileno()],
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    theirs.close()
    ours.setblocking(False)
    return p, ours

def tick(prefix=()):
    ours, theirs = socket.socketpair()
    p = subprocess.Popen([*prefix, ticker, str(theirs.fileno())], pass_fds=[theirs.fileno()],
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    theirs.close()
    ours.setblocking(False)
    return p, ours

def read_menu(sock, timeout=5):
    got = b""
    sock.setblocking(True)
    sock.settimeout(timeout)
    while END not in got:
        c = sock.recv(65536)
        if not c:
            break
        got += c
    sock.setblocking(False)
    return got

# Bytes read away from a non-blocking socket.
def drained(sock):
    got = 0
    try:
        while c := sock.recv(65536):
            got += len(c)
    except (BlockingIOError, OSError):
        pass
    return got

# CPU of each group over the same seconds, as a share of a core; the links
# in socks are read as soon as they have bytes, as a caller's terminal would:
# a step goes out only once the last one has left, so links drained only now
# and then would have the doors skip most of their steps.
def cpu_of(groups, span=None, socks=()):
    reader = Reader()
    for s in socks:
        reader.add(s)
    reader.start()
    try:
        t0, c0 = time.monotonic(), [sum(cpu_ns(p.pid) for p in g) for g in groups]
        time.sleep(span or seconds)
        t1, c1 = time.monotonic(), [sum(cpu_ns(p.pid) for p in g) for g in groups]
    finally:
        reader.stop()
    return [100.0 * (b - a) / 1e9 / (t1 - t0) for a, b in zip(c0, c1)]

# --- system calls per spinner step, and writes for the whole menu ---
def traced(console):
    master = None
    name = "none"
    if console:
        master, slave = pty.openpty()
        name = os.ttyname(slave)
    trace = os.path.join(work, "trace")
    ours, theirs = socket.socketpair()
    link = theirs.fileno()
    env = dict(os.environ, KAVREL_PORTS=f"COM1=fd:{link}", KAVREL_CONSOLE=name, KAVREL_MONITOR_DIR="none")
    p = subprocess.Popen(["strace", "-qq", "-o", trace, "-e", "trace=all", bin, "/N3"], cwd=work, env=env,
                         pass_fds=[link], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    theirs.close()
    read_menu(ours)
    end_at = time.monotonic() + seconds
    while time.monotonic() < end_at:  # read what comes when it comes, as a caller would
        select.select([ours], [], [], 0.2)
        drain([ours])
    door_pid = int(open(f"/proc/{p.pid}/task/{p.pid}/children").read().split()[0])
    os.kill(door_pid, signal.SIGTERM)
    p.wait(10)
    ours.close()
    if master is not None:
        os.close(master); os.close(slave)
    # Up to the SIGTERM that ends the run: what follows is the way out.
    lines = []
    for l in open(trace):
        if l.startswith("--- SIGTERM"):
            break
        if not l.startswith("+++") and not l.startswith("---"):
            lines.append(l)
    fdcall = re.compile(r"^(\w+)\((\d+),")
    writes = ("write", "writev", "sendmsg", "sendto")
    # The menu: every write to the link up to the first wait with the spinner's step.
    first_step = next(i for i, l in enumerate(lines) if re.match(r"^poll\(.*\], \d+, 40\)", l))
    menu_writes = sum(1 for l in lines[:first_step + 1]
                      if (m := fdcall.match(l)) and m.group(1) in writes and int(m.group(2)) == link)
    # The steps: from the first step's wait to the SIGTERM.
    steps = lines[first_step + 1:]
    count = collections.Counter(m.group(1) for l in steps if (m := re.match(r"^(\w+)\(", l)))
    link_writes = sum(1 for l in steps if (m := fdcall.match(l)) and m.group(1) in writes and int(m.group(2)) == link)
    other_writes = sum(1 for l in steps if (m := fdcall.match(l)) and m.group(1) in writes and int(m.group(2)) != link)
    biggest = max((int(l.rsplit("=", 1)[1]) for l in steps
                   if (m := fdcall.match(l)) and m.group(1) in writes and int(m.group(2)) == link), default=0)
    return menu_writes, len(steps), link_writes, other_writes, count, biggest

for console in (False, True):
    menu_writes, calls, steps, term_writes, count, biggest = traced(console)
    where = "sysop terminal on a pty" if console else "no sysop terminal"
    detail = ", ".join(f"{k} {v / steps:.2f}" for k, v in count.most_common())
    # On a socket a step asks the send queue first, so as never to queue a step behind the caller.
    goal = "3 (1 wait, 1 queue question, 1 write of <= 2 bytes)" + ("; terminal <= 1 write" if console else "")
    extra = f"; terminal {term_writes / steps:.2f} writes" if console else ""
    print(f"system calls per spinner step ({seconds:.0f} s, {where})\t{goal}\t"
          f"{calls / steps:.2f} ({detail}; link writes of <= {biggest} bytes{extra})\tstrace over {steps} steps")
    if not console:
        print(f"writes to the caller for one whole menu\t1\t{menu_writes}\tstrace, from the start to the first step's wait")

# --- one idle door beside the C program ---
# A few microseconds of CPU per wake-up is at the mercy of where and when each
# process happens to run, so one pair over 10 s swings widely.  Several pairs
# run at once over the same longer window, and the figure is the median of the
# per-pair ratios with their spread.  Each pair shares one CPU, so door and
# C program meet the same caches, clock and neighbours.
cpus = sorted(os.sched_getaffinity(0))
pairs = [(door(), tick()) for _ in range(idle_pairs)]
try:
    for i, ((d, _), (t, _)) in enumerate(pairs):
        for p in (d, t):
            os.sched_setaffinity(p.pid, {cpus[i % len(cpus)]})
    for (d, ds), _ in pairs:
        read_menu(ds)
    time.sleep(1.0)
    socks = [s for (_, ds), (_, ts) in pairs for s in (ds, ts)]
    shares = cpu_of([[p] for (d, _), (t, _) in pairs for p in (d, t)], idle_seconds, socks)
finally:
    end([p for (d, _), (t, _) in pairs for p in (d, t)], [s for (_, ds), (_, ts) in pairs for s in (ds, ts)])
ratios = sorted(shares[2 * i] / shares[2 * i + 1] for i in range(idle_pairs))
dc, tc = statistics.median(shares[0::2]), statistics.median(shares[1::2])
print(f"CPU of a door idle at the menu ({idle_seconds:.0f} s, median of {idle_pairs} pairs at once)"
      f"\t<= 1.2x the C program\t{dc:.3f} % of a core ({statistics.median(ratios):.2f}x;"
      f" pairs {ratios[0]:.2f}x to {ratios[-1]:.2f}x)"
      f"\tC program waking 25 times a second, asking its send queue and writing 2 bytes, beside each door: {tc:.3f} %")

# Instructions per step do not depend on the machine's other load: callgrind
# counts them exactly, in user space only (the kernel's share of each wake-up
# is the same poll and write for both).
def instructions_per_step(start, menu):
    out = os.path.join(work, "callgrind.out")
    p, sock = start(["valgrind", "--tool=callgrind", "-q", f"--callgrind-out-file={out}"])
    try:
        if menu:
            read_menu(sock, 60)
        time.sleep(2.0)
        drain([sock])
        subprocess.run(["callgrind_control", "-z", str(p.pid)], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        drain([sock])
        got, end_at = 0, time.monotonic() + callgrind_seconds
        while time.monotonic() < end_at:  # a step goes out only once the last one is read
            select.select([sock], [], [], 0.2)
            got += drained(sock)
        subprocess.run(["callgrind_control", "-d", str(p.pid)], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        got += drained(sock)
    finally:
        end([p], [sock])
    dumps = sorted(f for f in os.listdir(work) if f.startswith("callgrind.out."))
    total = 0
    for line in open(os.path.join(work, dumps[-1])):
        if line.startswith("summary:") or line.startswith("totals:"):
            total = int(line.split()[1])
    for f in os.listdir(work):
        if f.startswith("callgrind.out"):
            os.unlink(os.path.join(work, f))
    steps = got // 2
    return total / steps, steps

if callgrind_seconds > 0 and not shutil.which("callgrind_control"):
    print(f"instructions per spinner step at the menu (callgrind)\t- (what the CPU row spends in user space)"
          f"\tnot measured: valgrind is not installed\t-")
elif callgrind_seconds > 0:
    di, dsteps = instructions_per_step(lambda pre: door(prefix=pre), True)
    ti, tsteps = instructions_per_step(lambda pre: tick(prefix=pre), False)
    print(f"instructions per spinner step at the menu (callgrind, {callgrind_seconds:.0f} s)\t- (what the CPU row spends in user space)"
          f"\t{di:.0f} ({di / ti:.2f}x; over {dsteps} steps)"
          f"\tC program waking 25 times a second, asking its send queue and writing 2 bytes: {ti:.0f} (over {tsteps} steps); user space only")

# --- many at once ---
for n in many:
    doors, tickers = [door() for _ in range(n)], [tick() for _ in range(n)]
    try:
        time.sleep(3.0)  # every menu drawn; from now on they only wait
        drain([s for _, s in doors] + [s for _, s in tickers])
        alive = sum(1 for p, _ in doors if p.poll() is None)
        if alive != n:
            sys.exit(f"only {alive} of {n} doors were still waiting")
        dc, tc = cpu_of([[p for p, _ in doors], [p for p, _ in tickers]],
                        socks=[s for _, s in doors] + [s for _, s in tickers])
        dpss = sum(pss_kb(p.pid) for p, _ in doors) / n
        tpss = sum(pss_kb(p.pid) for p, _ in tickers) / n
    finally:
        end([p for p, _ in doors] + [p for p, _ in tickers], [s for _, s in doors] + [s for _, s in tickers])
    print(f"CPU of {n} idle doors at the menu\t<= 1.3x as many C programs\t{dc:.2f} % of a core ({dc / tc:.2f}x)"
          f"\t{n} C programs waking 25 times a second: {tc:.2f} %")
    if n == many[0]:
        print(f"PSS per idle door, {n} doors at the menu\t<= 110 kB\t{dpss:.1f} kB"
              f"\t{n} C programs in the same run: {tpss:.1f} kB each")
PY
