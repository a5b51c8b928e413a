#!/usr/bin/env bash
# Whole-process figures of a slow caller: the caller on a pty as COM1, read
# no faster than a line of the drop file's rate carries bytes (ten bits a
# byte; a line that was idle saves nothing up).  For 2400, 9600 and 33600
# bps: the menu's bytes and the time from the door's start to the whole
# menu (the spinner's first character), beside the floor: the fewest bytes
# known to give the same cells (the 2400 bps caller's) at that rate.  And at
# 2400 bps, key A at the menu to the About page's clear, beside what the
# line needs for one spinner step and the clear.
# Prints rows: figure <TAB> goal <TAB> measured <TAB> reference.
set -eu
build=${1:-build/default}
bin="$(cd "$build" && pwd)/selvane"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=bench/tools/door_files.sh
. "$(dirname "$0")/tools/door_files.sh"
bench_menu_config "$work"

python3 - "$bin" "$work" "${BENCH_SLOW_KEYS:-5}" <<'PY'
import os, pty, random, select, signal, statistics, subprocess, sys, time, tty
bin, work, keys = sys.argv[1], sys.argv[2], int(sys.argv[3])
PROMPT = b"Make your selection: "
SPIN = (0xB3, ord("/"), 0xC4, ord("\\"))

def door_sys(rate):
    lines = ["COM1:", str(rate), "8", "1", str(rate), "Y", "N", "Y", "Y", "Jane Doe", "Town", "555", "555",
             "X", "50", "27", "06/14/26", "3600", "60", "GR"]
    with open(os.path.join(work, "DOOR.SYS"), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode())

class Line:
    """The caller's end of a pty, read at the line's rate."""
    def __init__(self, master, bps):
        self.master, self.rate = master, bps / 10.0
        self.got = b""
        self.since, self.read = time.perf_counter(), 0
    def pump_until(self, done, timeout):
        end = time.perf_counter() + timeout
        while not done(self.got):
            now = time.perf_counter()
            if now > end:
                raise SystemExit(f"timed out; got {len(self.got)} bytes")
            allowed = int((now - self.since) * self.rate) - self.read
            if allowed <= 0:
                time.sleep(0.002)
                continue
            r, _, _ = select.select([self.master], [], [], 0.005)
            if not r:
                self.since, self.read = time.perf_counter(), 0   # idle: nothing saved up
                continue
            chunk = os.read(self.master, allowed)
            self.read += len(chunk)
            self.got += chunk
        return time.perf_counter()

def menu_done(got):
    at = got.rfind(PROMPT)
    return at >= 0 and any(b in SPIN for b in got[at + len(PROMPT):])

def start(rate):
    door_sys(rate)
    master, slave = pty.openpty()
    if master == 3:   # fd 3 is the door's end
        master, old = os.dup(master), master
        os.close(old)
    tty.setraw(master)
    env = dict(os.environ, KAVREL_PORTS="COM1=fd:3", COMSPEC="/bin/true", KAVREL_CONSOLE="none")
    if slave != 3:
        os.dup2(slave, 3)
        os.close(slave)
    t0 = time.perf_counter()
    p = subprocess.Popen([bin, "/N3"], cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, pass_fds=(3,))
    os.close(3)
    return p, Line(master, rate), t0

def stop(p, line):
    p.send_signal(signal.SIGTERM)
    try:
        p.wait(5)
    except subprocess.TimeoutExpired:
        p.kill(); p.wait()
    os.close(line.master)

def menu(rate):
    p, line, t0 = start(rate)
    t1 = line.pump_until(menu_done, 60)
    return p, line, len(line.got), t1 - t0

results = {}
for rate in (2400, 9600, 33600):
    p, line, nbytes, secs = menu(rate)
    results[rate] = (nbytes, secs)
    if rate == 2400:
        # Key A once the menu is whole, after a random wait; the About page's
        # clear is its first byte.  Enter brings the menu back for the next.
        lat = []
        for _ in range(keys):
            wait_end = time.perf_counter() + random.uniform(0.2, 1.0)
            line.pump_until(lambda g: time.perf_counter() >= wait_end, 5)
            mark = len(line.got)
            t = time.perf_counter()
            os.write(line.master, b"a")
            t2 = line.pump_until(lambda g: b"\x1b[2J" in g[mark:], 30)
            lat.append(t2 - t)
            line.pump_until(lambda g: b"continue." in g[mark:], 30)
            mark = len(line.got)
            os.write(line.master, b"\r")
            line.pump_until(lambda g: menu_done(g[mark:]), 60)
    stop(p, line)

floor = results[2400][0]
for rate in (2400, 9600, 33600):
    nbytes, secs = results[rate]
    fsecs = floor * 10.0 / rate
    note = "fewest-bytes writer" if rate <= 19200 else "today's bytes: above 19200 bps"
    print(f"menu to a {rate} bps caller on a pty, start to the whole menu ({note})\t"
          f"~ the floor\t{nbytes} bytes, {secs:.2f} s ({secs / fsecs:.2f}x)\t"
          f"fewest bytes known for the same cells: {floor} bytes, {fsecs:.2f} s at {rate} bps")
med, worst = statistics.median(lat), max(lat)
step = 6 * 10.0 / 2400   # one spinner step (2 bytes) and the clear (4 bytes) at the line's rate
print(f"key A at the menu to the About page's clear, 2400 bps pty, median (max) of {len(lat)}\t< 1 s\t"
      f"{med * 1e3:.0f} ms (max {worst * 1e3:.0f} ms)\tone spinner step and the clear at 2400 bps: {step * 1e3:.0f} ms")
PY
