#!/usr/bin/env bash
# What many idle doors on sockets cost a host, per door, so a sysop can scale
# it up: BENCH_SCALE_DOORS (default 4000) doors at the menu, each with a caller
# on a socket of its own (as a host hands one over), over BENCH_SCALE_SECONDS
# (default 10): CPU, PSS, MemAvailable taken from the machine, descriptors and
# processes, beside as many C programs doing a spinner step's work
# (bench/tools/ticker.c) measured the same way after them.  bench/README.md
# says what a host meets at 10,000.  Every link is read as soon as something
# waits on it (a step goes out only once the one before has left), and the
# starts are paced at BENCH_SCALE_STARTS a second (default 400).
# Prints rows: figure <TAB> goal <TAB> measured <TAB> reference.
# shellcheck source=bench/tools/opening.sh
. "$(dirname "$0")/tools/opening.sh"
cc -O2 -o "$work/ticker" "$here/tools/ticker.c"

# shellcheck source=bench/tools/door_files.sh
. "$(dirname "$0")/tools/door_files.sh"
bench_menu_files "$work"

PYTHONPATH="$here/tools" python3 - "$bin" "$work" "${BENCH_SCALE_DOORS:-4000}" "${BENCH_SCALE_SECONDS:-10}" \
    "${BENCH_SCALE_STARTS:-400}" <<'PY'
import os, signal, socket, subprocess, sys, time
from nodes import Reader, cpu_ns, end, pss_kb, raise_fd_limit
bin, work, n, seconds, rate = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
ticker = os.path.join(work, "ticker")
hard = raise_fd_limit()
if hard < n + 100:
    sys.exit(f"scale: {n} links need {n + 100} descriptors here, and the limit is {hard} (ulimit -n)")

# A signal that ends the run ends it through the finally blocks, so no door is left behind.
def stop_run(signum, frame):
    sys.exit(f"scale: stopped by signal {signum}")
for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
    signal.signal(s, stop_run)

def meminfo_kb(key):
    for line in open("/proc/meminfo"):
        if line.startswith(key):
            return int(line.split()[1])

def mem_available_kb():
    return meminfo_kb("MemAvailable:")

def status_kb(pid, key):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(key):
            return int(line.split()[1])
    return 0

def spawn(argv, env=None):
    ours, theirs = socket.socketpair()
    try:
        args = [a.replace("{fd}", str(theirs.fileno())) for a in argv]
        e = None if env is None else {k: v.replace("{fd}", str(theirs.fileno())) for k, v in env.items()}
        p = subprocess.Popen(args, cwd=work, env=e, pass_fds=[theirs.fileno()], stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except BaseException:
        ours.close()
        raise
    finally:
        theirs.close()
    return p, ours

# Starts n of them, at most `rate` a second so the starts do not swamp the
# machine, with a reader on every link from its first byte; then lets them
# settle.  A start that fails says how far it got and why.
def start(argv, env, procs, socks, reader):
    began = time.monotonic()
    for i in range(n):
        try:
            p, s = spawn(argv, env)
        except OSError as e:
            sys.exit(f"scale: start {i + 1} of {n} failed: {e}")
        procs.append(p); socks.append(s); reader.add(s)
        lag = began + (i + 1) / rate - time.monotonic()
        if lag > 0:
            time.sleep(lag)
    time.sleep(3.0)
    gone = [p for p in procs if p.poll() is not None]
    if gone:
        sys.exit(f"scale: {len(gone)} of {n} ended while idle (exit {gone[0].returncode} the first)")
    if reader.closed:
        sys.exit(f"scale: {reader.closed} of {n} links closed while idle")

def measure(argv, env=None):
    before, slab_before = mem_available_kb(), meminfo_kb("Slab:")
    procs, socks, reader = [], [], Reader()
    reader.start()
    try:
        start(argv, env, procs, socks, reader)
        t0, b0, c0 = time.monotonic(), reader.received, sum(cpu_ns(p.pid) for p in procs)
        time.sleep(seconds)
        t1, b1, c1 = time.monotonic(), reader.received, sum(cpu_ns(p.pid) for p in procs)
        cpu = 100.0 * (c1 - c0) / 1e9 / (t1 - t0)
        steps = (b1 - b0) / 2 / n / (t1 - t0)   # a step is 2 bytes
        taken = (before - mem_available_kb()) / n
        # The kernel's own objects for them: tasks, files, sockets, memory maps.
        slab = (meminfo_kb("Slab:") - slab_before) / n
        pss = sum(pss_kb(p.pid) for p in procs) / n
        fds = sum(len(os.listdir(f"/proc/{p.pid}/fd")) for p in procs) / n
        # What the kernel keeps for each besides its pages: page tables and a 16 kB kernel stack.
        kernel = sum(status_kb(p.pid, "VmPTE:") for p in procs) / n + 16
        threads = sum(status_kb(p.pid, "Threads:") for p in procs) / n
    finally:
        end(procs, [])
        reader.stop()
        for s in socks:
            s.close()
    return cpu, pss, taken, fds, threads, kernel, steps, slab

env = dict(os.environ, KAVREL_PORTS="COM1=fd:{fd}", KAVREL_CONSOLE="none", KAVREL_MONITOR_DIR="none",
           COMSPEC="/bin/true")
d = measure([bin, "/N3"], env)
t = measure([ticker, "{fd}"])
print(f"{n} idle doors on sockets: CPU\t- (per door, for a host's sums)\t{d[0]:.1f} % of a core, {d[0] / n:.3f} % a door ({d[0] / t[0]:.2f}x), {d[6]:.1f} steps a second a door"
      f"\t{n} C programs doing a step's work: {t[0]:.1f} %, {t[6]:.1f} steps a second each")
print(f"{n} idle doors on sockets: memory per door\t- (per door, for a host's sums)\tPSS {d[1]:.0f} kB + kernel {d[5]:.0f} kB; the kernel's slab grew {d[7]:.0f} kB and MemAvailable fell {d[2]:.0f} kB a door"
      f"\tC program: PSS {t[1]:.0f} kB + kernel {t[5]:.0f} kB; slab {t[7]:.0f} kB, MemAvailable fell {t[2]:.0f} kB (both move with whatever else the machine does)")
print(f"{n} idle doors on sockets: descriptors and processes per door\t- (per door, for a host's sums)\t{d[3]:.1f} descriptors, {d[4]:.0f} thread, 1 process"
      f"\tC program: {t[3]:.1f} descriptors, {t[4]:.0f} thread")
PY
