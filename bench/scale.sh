#!/usr/bin/env bash
# What many idle doors on sockets cost a host, per door, so a sysop can scale
# it up: BENCH_SCALE_DOORS (default 1000) doors at the menu, each with a caller
# on a socket of its own (as a host hands one over), over BENCH_SCALE_SECONDS
# (default 10): CPU, PSS, MemAvailable taken from the machine, descriptors and
# processes, beside as many C programs doing a spinner step's work
# (bench/tools/ticker.c) measured the same way after them.  bench/README.md
# says what a host meets at 10,000.
# Prints rows: figure <TAB> goal <TAB> measured <TAB> reference.
# shellcheck source=bench/tools/opening.sh
. "$(dirname "$0")/tools/opening.sh"
cc -O2 -o "$work/ticker" "$here/tools/ticker.c"

# shellcheck source=bench/tools/door_files.sh
. "$(dirname "$0")/tools/door_files.sh"
bench_menu_files "$work"

PYTHONPATH="$here/tools" python3 - "$bin" "$work" "${BENCH_SCALE_DOORS:-1000}" "${BENCH_SCALE_SECONDS:-10}" <<'PY'
import os, resource, socket, subprocess, sys, time
from nodes import cpu_ns, drain, end
bin, work, n, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
ticker = os.path.join(work, "ticker")
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

def mem_available_kb():
    for line in open("/proc/meminfo"):
        if line.startswith("MemAvailable:"):
            return int(line.split()[1])

def pss_kb(pid):
    for line in open(f"/proc/{pid}/smaps_rollup"):
        if line.startswith("Pss:"):
            return int(line.split()[1])
    return 0

def spawn(argv, env=None):
    ours, theirs = socket.socketpair()
    args = [a.replace("{fd}", str(theirs.fileno())) for a in argv]
    e = None if env is None else {k: v.replace("{fd}", str(theirs.fileno())) for k, v in env.items()}
    p = subprocess.Popen(args, cwd=work, env=e, pass_fds=[theirs.fileno()], stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    theirs.close()
    ours.setblocking(False)
    return p, ours

def measure(argv, env=None):
    before = mem_available_kb()
    group = [spawn(argv, env) for _ in range(n)]
    procs, socks = [p for p, _ in group], [s for _, s in group]
    try:
        settle = time.monotonic() + 3.0
        while time.monotonic() < settle:
            drain(socks); time.sleep(0.1)
        if any(p.poll() is not None for p in procs):
            sys.exit("a process ended while idle")
        t0, c0 = time.monotonic(), sum(cpu_ns(p.pid) for p in procs)
        while time.monotonic() < t0 + seconds:
            time.sleep(0.5); drain(socks)
        t1, c1 = time.monotonic(), sum(cpu_ns(p.pid) for p in procs)
        cpu = 100.0 * (c1 - c0) / 1e9 / (t1 - t0)
        pss = sum(pss_kb(p.pid) for p in procs) / n
        taken = (before - mem_available_kb()) / n
        fds = sum(len(os.listdir(f"/proc/{p.pid}/fd")) for p in procs) / n
        # What the kernel keeps for each besides its pages: page tables and a 16 kB kernel stack.
        kernel = sum(int(next(l for l in open(f"/proc/{p.pid}/status") if l.startswith("VmPTE:")).split()[1])
                     for p in procs) / n + 16
        threads = sum(int(next(l for l in open(f"/proc/{p.pid}/status") if l.startswith("Threads:")).split()[1])
                      for p in procs) / n
    finally:
        end(procs, socks)
    return cpu, pss, taken, fds, threads, kernel

env = dict(os.environ, KAVREL_PORTS="COM1=fd:{fd}", KAVREL_CONSOLE="none", KAVREL_MONITOR_DIR="none",
           COMSPEC="/bin/true")
d = measure([bin, "/N3"], env)
t = measure([ticker, "{fd}"])
print(f"{n} idle doors on sockets: CPU\t- (per door, for a host's sums)\t{d[0]:.1f} % of a core, {d[0] / n:.3f} % a door ({d[0] / t[0]:.2f}x)"
      f"\t{n} C programs doing a step's work: {t[0]:.1f} %")
print(f"{n} idle doors on sockets: memory per door\t- (per door, for a host's sums)\tPSS {d[1]:.0f} kB + kernel {d[5]:.0f} kB; MemAvailable fell {d[2]:.0f} kB a door"
      f"\tC program: PSS {t[1]:.0f} kB + kernel {t[5]:.0f} kB; MemAvailable fell {t[2]:.0f} kB (it moves with whatever else the machine does)")
print(f"{n} idle doors on sockets: descriptors and processes per door\t- (per door, for a host's sums)\t{d[3]:.1f} descriptors, {d[4]:.0f} thread, 1 process"
      f"\tC program: {t[3]:.1f} descriptors, {t[4]:.0f} thread")
PY
