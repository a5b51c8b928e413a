#!/usr/bin/env bash
# Many real doors waiting at once: BENCH_DOORS (default 250) selvane processes,
# each with a caller on a socket of its own (as a host hands one over), all
# sitting in the editor menu while nobody types.  Measures, over
# BENCH_IDLE_SECONDS (default 10) after they have settled, the CPU they use
# together and their resident and proportional memory.
# Prints rows: figure <TAB> goal <TAB> measured <TAB> reference.
# shellcheck source=bench/tools/opening.sh
. "$(dirname "$0")/tools/opening.sh"

PYTHONPATH="$(cd "$(dirname "$0")" && pwd)/tools" python3 - "$bin" "${BENCH_DOORS:-250}" "${BENCH_IDLE_SECONDS:-10}" <<'PY'
import os, signal, socket, subprocess, sys, tempfile, time
from nodes import Reader, cpu_ns, drain, end

bin, doors, seconds = os.path.abspath(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
work = tempfile.mkdtemp(prefix="selvane-idle-")
with open(os.path.join(work, "selvane.cfg"), "w", newline="") as f:
    f.write("Board\r\nSys Op\r\nDOOR.SYS\r\n0\r\n"
            "Ed\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\ntrue\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n")
with open(os.path.join(work, "DOOR.SYS"), "w", newline="") as f:
    lines = ["COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "Alpha Beta", "Springfield",
             "555-0101", "555-0102", "PW", "50", "3", "01/01/99", "3600", "60", "GR"]
    f.write("".join(l + "\r\n" for l in lines))

def memory_kb(pid):
    rss = pss = 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Rss:"):
                rss = int(line.split()[1])
            elif line.startswith("Pss:"):
                pss = int(line.split()[1])
    return rss, pss

procs, callers = [], []
try:
    for i in range(doors):
        ours, theirs = socket.socketpair()
        env = dict(os.environ, KAVREL_PORTS=f"COM1=fd:{theirs.fileno()}", KAVREL_CONSOLE="none")
        procs.append(subprocess.Popen([bin, f"/N{1 + i % 250}"], cwd=work, env=env, pass_fds=[theirs.fileno()],
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL))
        theirs.close()
        ours.setblocking(False)
        callers.append(ours)
    time.sleep(2.0)  # drawn their menus; from now on they only wait
    drain(callers)  # what they drew, so no door waits on a full socket
    alive = [p for p in procs if p.poll() is None]
    if len(alive) != doors:
        sys.exit(f"only {len(alive)} of {doors} doors were still waiting")
    # Read as a caller's terminal would: a step goes out only once the last one has left.
    reader = Reader()
    for s in callers:
        reader.add(s)
    reader.start()
    try:
        t0, c0 = time.monotonic(), sum(cpu_ns(p.pid) for p in procs)
        time.sleep(seconds)
        t1, c1 = time.monotonic(), sum(cpu_ns(p.pid) for p in procs)
    finally:
        reader.stop()
    rss = pss = 0
    for p in procs:
        r, s = memory_kb(p.pid)
        rss, pss = rss + r, pss + s
finally:
    end(procs, callers)
    subprocess.run(["rm", "-rf", work])

cpu = 100.0 * (c1 - c0) / 1e9 / (t1 - t0)
print(f"{doors} selvane doors waiting in the menu, total CPU\t< 25 % of a core\t{cpu:.2f} %\t{cpu / doors:.3f} % per door")
print(f"{doors} selvane doors waiting, total memory\t-\tRSS {rss / 1024:.0f} MB, PSS {pss / 1024:.0f} MB"
      f"\t{rss / doors:.0f} kB RSS per door")
PY
