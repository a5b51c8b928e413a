#!/usr/bin/env python3
"""Which pages of its own data a door idle at its menu keeps resident, and
the variables on each.

    python3 bench/tools/idle_pages.py [BUILD-DIR]     default build/default

Starts BUILD-DIR/selvane on a socket with five editors (as bench/idle_node.sh
does), reads its menu away, waits two seconds of spinner steps and reads
/proc/PID/pagemap for the program's writable mappings.  A page is listed when
the door has written it ("own"); a page it has only read is the kernel's one
zero page, shared by everyone, and is listed as "zero" (it costs no memory).
Beside each page are the largest variables on it, from nm.  A variable that
start-up writes keeps its page resident for the whole run: it belongs with
the state every wake-up touches (or in StartupPages), never alone on a cold
page; one no idle door writes belongs after that state (IDLE_COLD).
"""
import os, socket, struct, subprocess, sys, tempfile, time

top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(top, "build", "default")
door = os.path.abspath(os.path.join(build, "selvane"))
PAGE = 4096


def variables(path):
    found = []
    nm = subprocess.run(["nm", "-S", "-C", "--numeric-sort", path], capture_output=True, text=True, check=True)
    for line in nm.stdout.splitlines():
        f = line.split(None, 3)
        if len(f) == 4 and f[2] in "bBdD":
            found.append((int(f[0], 16), int(f[1], 16), f[3]))
    return found


def writable_ranges(pid):
    base, ranges = None, []
    with open(f"/proc/{pid}/maps") as f:
        for line in f:
            f = line.split()
            lo, hi = (int(x, 16) for x in f[0].split("-"))
            named = len(f) > 5
            if named and f[5] == door and base is None:
                base = lo
            if base is not None and "w" in f[1] and (not named or f[5] == door):
                ranges.append((lo, hi))
            if named and f[5] == "[heap]":
                break
    return base, ranges


def show(pid):
    base, ranges = writable_ranges(pid)
    found = variables(door)
    with open(f"/proc/{pid}/pagemap", "rb") as pm:
        for lo, hi in ranges:
            for a in range(lo, hi, PAGE):
                pm.seek(a // PAGE * 8)
                entry = struct.unpack("<Q", pm.read(8))[0]
                if not entry >> 63 & 1:
                    continue
                off = a - base
                on = [(max(s, off), min(s + max(z, 1), off + PAGE), n) for s, z, n in found
                      if s < off + PAGE and s + max(z, 1) > off]
                on.sort(key=lambda v: v[0] - v[1])
                kind = "own " if entry >> 56 & 1 else "zero"
                print(f"{off:#8x} {kind} " + ", ".join(f"{n} ({b - a_})" for a_, b, n in on[:10]))


with tempfile.TemporaryDirectory() as work:
    with open(os.path.join(work, "selvane.cfg"), "w", newline="") as f:
        f.write("".join(l + "\r\n" for l in ["Bench BBS", "Alpha Beta", "DOOR.SYS", "0", "One", "Two", "Three",
                                             "Four", "Five", "slot1", "slot2", "slot3", "slot4", "slot5"]))
    with open(os.path.join(work, "DOOR.SYS"), "w", newline="") as f:
        f.write("".join(l + "\r\n" for l in ["COM1:", "38400", "8", "1", "38400", "Y", "N", "Y", "Y", "Jane Doe",
                                             "Town", "555", "555", "X", "50", "27", "06/14/26", "3600", "60", "GR"]))
    ours, theirs = socket.socketpair()
    env = dict(os.environ, KAVREL_PORTS=f"COM1=fd:{theirs.fileno()}", KAVREL_CONSOLE="none",
               KAVREL_MONITOR_DIR="none", COMSPEC="/bin/true")
    p = subprocess.Popen([door, "/N3"], cwd=work, env=env, pass_fds=[theirs.fileno()], stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    theirs.close()
    ours.setblocking(False)
    try:
        until = time.monotonic() + 3.0
        while time.monotonic() < until:
            try:
                while ours.recv(65536):
                    pass
            except BlockingIOError:
                pass
            time.sleep(0.05)
        if p.poll() is not None:
            sys.exit("the door did not wait at its menu")
        show(p.pid)
    finally:
        p.terminate()
        p.wait(10)
        ours.close()
