#!/usr/bin/env python3
"""Writes picker/idle_text.ld: the functions a door idle at its menu runs on
every spinner step, laid out together at the front of the program's code.

A thousand idle nodes wake 25 times a second each, and every wake-up finds
its caches and TLB cold: scattered over the program, one step's few
kilobytes of code touched eighteen pages, together they touch four.

    python3 bench/tools/idle_text.py [BUILD-DIR]     default build/default

Runs BUILD-DIR/selvane at its menu under callgrind (as bench/idle_node.sh
counts a step's instructions), once on a socket and once on a pty, takes every function of the program that ran
during the steps, and names their sections (the door is built with
-ffunction-sections).  Run it again when the spinner's path changes: a
function that is renamed or new only goes back to its place among the rest
until then; the program links and runs the same either way.
"""
import glob, os, pty, re, select, shutil, socket, subprocess, sys, tempfile, time, tty

top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(top, "build", "default")
door = os.path.abspath(os.path.join(build, "selvane"))
out_path = os.path.join(top, "picker", "idle_text.ld")
END = b"Make your selection: \x1b[1;32m"

HEADER = """/* The functions a door idle at its menu runs on every spinner step, together
 * in front of the rest of the code, so that a wake-up touches few pages of it
 * (a thousand idle nodes each wake 25 times a second with cold caches).
 * Written by bench/tools/idle_text.py from a callgrind run; a name that is
 * gone only means that function keeps its usual place. */
SECTIONS
{
  .text.idle :
  {
    *(.text.idle.*)
"""
FOOTER = """  }
}
INSERT BEFORE .text;
"""


def drain(sock):
    got = b""
    try:
        while c := sock.recv(65536):
            got += c
    except (BlockingIOError, OSError):
        pass
    return got


def caller_line(kind):
    """The door's end and ours of a caller's line: a socket, or a pty as most
    hosts hand a native door its caller (its path asks the line other things)."""
    if kind == "socket":
        ours, theirs = socket.socketpair()
        return ours, theirs
    master, slave = pty.openpty()
    tty.setraw(master)
    return PtyEnd(master), PtyEnd(slave)


class PtyEnd:
    """Just what step_functions asks of a socket, on a pty's descriptor."""
    def __init__(self, fd):
        self.fd = fd
        self.timeout = None

    def fileno(self):
        return self.fd

    def settimeout(self, seconds):
        self.timeout = seconds

    def setblocking(self, flag):
        os.set_blocking(self.fd, flag)
        self.timeout = None if flag else 0

    def recv(self, n):
        if self.timeout:
            if not select.select([self.fd], [], [], self.timeout)[0]:
                raise TimeoutError("no output from the door")
        try:
            return os.read(self.fd, n)
        except BlockingIOError:
            raise
        except OSError:
            return b""

    def close(self):
        os.close(self.fd)


def functions_in(dump):
    """Every function that has cost lines of its own in a callgrind dump."""
    names, ran, current, after_call = {}, set(), None, False
    for line in open(dump):
        m = re.match(r"^(c?)fn=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
        if m:
            if m.group(3):
                names[m.group(2)] = m.group(3)
            if not m.group(1):
                current = names[m.group(2)]
            continue
        if line.startswith("calls="):
            after_call = True
        elif re.match(r"^[+\-*]?\d", line) and current is not None:
            if not after_call:
                ran.add(current)
            after_call = False
    return ran


def step_functions(work, kind):
    """Demangled names of the functions that ran during the spinner's steps."""
    for name, lines in (("selvane.cfg", ["Bench BBS", "Alpha Beta", "DOOR.SYS", "0", "One", "Two", "Three",
                                         "Four", "Five", "slot1", "slot2", "slot3", "slot4", "slot5"]),
                        ("DOOR.SYS", ["COM1:", "38400", "8", "1", "38400", "Y", "N", "Y", "Y", "Jane Doe",
                                      "Town", "555", "555", "X", "50", "27", "06/14/26", "3600", "60", "GR"])):
        with open(os.path.join(work, name), "w", newline="") as f:
            f.write("".join(l + "\r\n" for l in lines))
    ours, theirs = caller_line(kind)
    env = dict(os.environ, KAVREL_PORTS=f"COM1=fd:{theirs.fileno()}", KAVREL_CONSOLE="none",
               KAVREL_MONITOR_DIR="none", COMSPEC="/bin/true")
    out = os.path.join(work, f"callgrind-{kind}.out")
    # A dump each time the give-back returns, the first sleep's and every
    # later wake-up's: the first holds start-up, the others everything after
    # the first sleep let go of the program's code, the steps and what runs
    # once after it (the link asked what it can count) alike.
    p = subprocess.Popen(["valgrind", "--tool=callgrind", "-q", f"--callgrind-out-file={out}",
                          "--dump-after=idleMemoryGiveBack()", door, "/N3"],
                         cwd=work, env=env, pass_fds=[theirs.fileno()], stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    theirs.close()
    try:
        ours.settimeout(60)
        got = b""
        while END not in got:
            c = ours.recv(65536)
            if not c:
                sys.exit("the door ended before its menu was drawn")
            got += c
        ours.setblocking(False)
        end_at = time.monotonic() + 5
        while time.monotonic() < end_at:
            time.sleep(0.2)
            drain(ours)
        numbered = glob.glob(out + ".*")  # the way out is no wake-up's
    finally:
        p.terminate()
        p.wait()
        ours.close()
    dumps = sorted(numbered, key=lambda d: int(d.rsplit(".", 1)[1]))[1:]
    if len(dumps) < 25:
        sys.exit(f"only {len(dumps)} wake-ups were seen")
    ran = set()
    for dump in dumps:
        ran |= functions_in(dump)
    return ran


def sections(ran):
    """The program's code sections of those functions, most of the path first."""
    nm = subprocess.run(["nm", door], check=True, capture_output=True, text=True).stdout.split("\n")
    symbols = [f.split()[2] for f in nm if len(f.split()) == 3 and f.split()[1] in "tTW"]
    demangled = subprocess.run(["c++filt"], input="\n".join(symbols), check=True, capture_output=True,
                               text=True).stdout.split("\n")
    return sorted(s for s, d in zip(symbols, demangled) if d in ran and not s.startswith("_start"))


def main():
    for tool in ("valgrind", "callgrind_control", "nm", "c++filt"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is needed")
    work = tempfile.mkdtemp(prefix="selvane-idle-text-")
    try:
        found = sections(step_functions(work, "socket") | step_functions(work, "pty"))
    finally:
        shutil.rmtree(work)
    with open(out_path, "w") as f:
        f.write(HEADER + "".join(f"    *(.text.{s})\n" for s in found) + FOOTER)
    print(f"{out_path}: {len(found)} functions", file=sys.stderr)


main()
