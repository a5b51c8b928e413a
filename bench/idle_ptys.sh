#!/usr/bin/env bash
# Idle doors on ptys, as most Linux hosts hand a native door its caller, with
# the scheduler free (nothing pinned): BENCH_PTY_DOORS (default 50) doors at
# the menu beside as many C programs doing a spinner step's work
# (bench/tools/ticker.c) on ptys of their own, all running at once.  The CPU
# of both groups is read over BENCH_PTY_ROUNDS (default 6) rounds of
# BENCH_PTY_ROUND_SECONDS (default 5): a change in the host's load falls on
# both sides of each round's ratio alike.  The row gives the median ratio and
# the lowest and highest round.  Then PSS per door beside the C program's.
# Prints rows: figure <TAB> goal <TAB> measured <TAB> reference.
# shellcheck source=bench/tools/opening.sh
. "$(dirname "$0")/tools/opening.sh"
cc -O2 -o "$work/ticker" "$here/tools/ticker.c"

# shellcheck source=bench/tools/door_files.sh
. "$(dirname "$0")/tools/door_files.sh"
bench_menu_files "$work"

PYTHONPATH="$here/tools" python3 - "$bin" "$work" "${BENCH_PTY_DOORS:-50}" "${BENCH_PTY_ROUNDS:-6}" \
    "${BENCH_PTY_ROUND_SECONDS:-5}" <<'PY'
import os, pty, select, signal, statistics, subprocess, sys, time, tty
from nodes import cpu_ns, pss_kb, raise_fd_limit
bin, work, n, rounds, span = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
ticker = os.path.join(work, "ticker")
raise_fd_limit()

def on_pty(argv, env=None):
    master, slave = pty.openpty()
    tty.setraw(master)
    os.set_blocking(master, False)
    args = [a.replace("{fd}", str(slave)) for a in argv]
    e = None if env is None else {k: v.replace("{fd}", str(slave)) for k, v in env.items()}
    p = subprocess.Popen(args, cwd=work, env=e, pass_fds=[slave], stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(slave)
    return p, master

def drain(masters):
    for m in masters:
        try:
            while os.read(m, 65536):
                pass
        except (BlockingIOError, OSError):
            pass

env = dict(os.environ, KAVREL_PORTS="COM1=fd:{fd}", KAVREL_CONSOLE="none", KAVREL_MONITOR_DIR="none",
           COMSPEC="/bin/true")
doors, tickers = [], []
for _ in range(n):   # started in turns, so neither side has the machine to itself
    doors.append(on_pty([bin, "/N3"], env))
    tickers.append(on_pty([ticker, "{fd}"]))
masters = [m for _, m in doors + tickers]
try:
    settle = time.monotonic() + 3.0   # every menu drawn; from now on they only wait
    while time.monotonic() < settle:
        drain(masters); time.sleep(0.05)
    alive = sum(1 for p, _ in doors if p.poll() is None)
    if alive != n:
        sys.exit(f"only {alive} of {n} doors were still waiting")
    ratios, dshare, tshare = [], [], []
    for _ in range(rounds):
        t0 = time.monotonic()
        d0, k0 = sum(cpu_ns(p.pid) for p, _ in doors), sum(cpu_ns(p.pid) for p, _ in tickers)
        while time.monotonic() < t0 + span:
            select.select(masters, [], [], 0.2)
            drain(masters)
        t1 = time.monotonic()
        d1, k1 = sum(cpu_ns(p.pid) for p, _ in doors), sum(cpu_ns(p.pid) for p, _ in tickers)
        dshare.append(100.0 * (d1 - d0) / 1e9 / (t1 - t0))
        tshare.append(100.0 * (k1 - k0) / 1e9 / (t1 - t0))
        ratios.append(dshare[-1] / tshare[-1])
    dpss = [pss_kb(p.pid) for p, _ in doors]
    tpss = [pss_kb(p.pid) for p, _ in tickers]
finally:
    for p, _ in doors + tickers:
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
    for p, _ in doors + tickers:
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill(); p.wait()
    for m in masters:
        os.close(m)
print(f"CPU of {n} idle doors on ptys, unpinned ({rounds} rounds of {span:.0f} s)\t< 1.15x as many C programs\t"
      f"{statistics.median(dshare):.2f} % of a core ({statistics.median(ratios):.2f}x; rounds {min(ratios):.2f}x to {max(ratios):.2f}x)\t"
      f"{n} C programs on ptys doing a step's work, at the same time: {statistics.median(tshare):.2f} %")
# A door's PSS moves with the pages it happens to share (its stack's start is
# placed at random, and each page of the C library is divided among however
# many programs on the machine have it), so the spread goes beside the mean.
def pss_text(kbs):
    return f"{statistics.mean(kbs):.1f} kB (doors {min(kbs)} to {max(kbs)} kB)"
print(f"PSS per idle door on ptys, {n} doors at the menu\t<= 110 kB\t{pss_text(dpss)}\t"
      f"{n} C programs on ptys in the same run: {pss_text(tpss).replace('doors', 'programs')}; "
      f"the door {statistics.mean(dpss) / statistics.mean(tpss):.2f}x")
PY
