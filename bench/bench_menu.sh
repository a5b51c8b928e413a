#!/usr/bin/env bash
# Whole-process figures of the menu, the caller on a socket as COM1 (as a
# Linux BBS host hands a native door its caller), no sysop terminal unless
# said: door start to the complete menu on the caller's link (median, and as
# a ratio to a static hello-world started in the same run), the bytes of the
# menu, resident memory and CPU while the spinner turns, and heap allocations
# from main to exit in a run that starts an editor.
# Prints rows: figure <TAB> goal <TAB> measured <TAB> reference.
# shellcheck source=bench/tools/opening.sh
. "$(dirname "$0")/tools/opening.sh"
counter="$(cd "$build" && pwd)/alloc_counter.so"

printf '#include <unistd.h>\nint main(void){write(1,"hello\\n",6);return 0;}\n' > "$work/hello.c"
hello_kind=static
cc -O2 -static -o "$work/hello" "$work/hello.c" 2>/dev/null || { cc -O2 -o "$work/hello" "$work/hello.c"; hello_kind=dynamic; }

# shellcheck source=bench/tools/door_files.sh
. "$(dirname "$0")/tools/door_files.sh"
bench_menu_files "$work"

PYTHONPATH="$(cd "$(dirname "$0")" && pwd)/tools" python3 - "$bin" "$work" "$counter" "$hello_kind" <<'PY'
import os, pty, select, signal, socket, statistics, subprocess, sys, threading, time
from nodes import cpu_ns
bin, work, counter, hello_kind = sys.argv[1:5]
END = b"Make your selection: \x1b[1;32m"   # the menu is complete with its last colour
SPIN = (b"\xb3", b"/", b"\xc4", b"\\")

def start(extra_env=None, tty=False, program=None):
    door_end, ours = socket.socketpair()
    env = dict(os.environ, KAVREL_PORTS="COM1=fd:3", COMSPEC="/bin/true")
    env.pop("KAVREL_CONSOLE", None)
    env.update(extra_env or {})
    master = None
    out = subprocess.DEVNULL
    if tty:
        master, slave = pty.openpty()
        out = slave
    # The door's end of the link as fd 3, set up here: a preexec_fn would make
    # Python fork instead of vfork and charge the door for copying Python.
    fd = door_end.detach()
    if fd != 3:
        os.dup2(fd, 3)
        os.close(fd)
    t0 = time.perf_counter()
    p = subprocess.Popen([program] if program else [bin, "/N3"], cwd=work, env=env, stdin=subprocess.DEVNULL if not tty else out,
                         stdout=out, stderr=subprocess.DEVNULL, pass_fds=(3,), start_new_session=tty)
    os.close(3)
    if tty:
        os.close(slave)
    return p, ours, master, t0

def read_menu(sock, timeout=5.0):
    got = b""
    sock.settimeout(timeout)
    while END not in got:
        chunk = sock.recv(65536)
        if not chunk:
            break
        got += chunk
    return got, time.perf_counter()

def stop(p, sock, master=None):
    p.send_signal(signal.SIGTERM)
    try:
        p.wait(5)
    except subprocess.TimeoutExpired:
        p.kill(); p.wait()
    sock.close()
    if master is not None:
        os.close(master)

# The same way as the door: started, and timed until its output has arrived.
def hello_time():
    t0 = time.perf_counter()
    p = subprocess.Popen([os.path.join(work, "hello")], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    p.stdout.read(6)
    t1 = time.perf_counter()
    p.wait()
    p.stdout.close()
    return t1 - t0

def door_time():
    p, sock, _, t0 = start()
    got, t1 = read_menu(sock)
    stop(p, sock)
    return t1 - t0, got

# What the door's start costs beyond its output: a dynamic C program (the
# door is dynamic too) that writes the very bytes of the menu onto the same
# kind of link in one write, started and timed the same way.
def writer_source(menu):
    body = ",".join(str(b) for b in menu)
    return ("#include <unistd.h>\nstatic const unsigned char m[] = {" + body + "};\n"
            "int main(void){return write(3, m, sizeof m) == (ssize_t)sizeof m ? 0 : 1;}\n")

def writer_time(writer):
    p, sock, _, t0 = start(program=writer)
    _, t1 = read_menu(sock)
    p.wait()
    sock.close()
    return t1 - t0

menu = b""
for _ in range(5):
    _, menu = door_time(); hello_time()
menu = menu[:menu.index(END) + len(END)]
writer = os.path.join(work, "menu_writer")
with open(writer + ".c", "w") as f:
    f.write(writer_source(menu))
subprocess.run(["cc", "-O2", "-o", writer, writer + ".c"], check=True)
for _ in range(5):
    writer_time(writer)
doors, hellos, writers = [], [], []
for _ in range(60):   # interleaved, so that load falls on all three alike
    d, menu = door_time()
    doors.append(d)
    hellos.append(hello_time())
    writers.append(writer_time(writer))
d, h, w = statistics.median(doors), statistics.median(hellos), statistics.median(writers)
q = lambda xs: (sorted(xs)[len(xs) // 4], sorted(xs)[3 * len(xs) // 4])
(dlo, dhi), (wlo, whi) = q(doors), q(writers)
print(f"door start to complete menu on the link (median of {len(doors)})\t< 5 ms\t{d*1e3:.2f} ms ({d/h:.1f}x hello)\t{hello_kind} hello-world {h*1e3:.2f} ms")
print(f"door start to complete menu, beside a program writing the same bytes (median of {len(doors)})\t-\t"
      f"{d*1e3:.2f} ms ({d/w:.2f}x; quartiles {dlo*1e3:.2f} to {dhi*1e3:.2f} ms)\t"
      f"dynamic C program writing the menu's {len(menu)} bytes in one write: {w*1e3:.2f} ms (quartiles {wlo*1e3:.2f} to {whi*1e3:.2f} ms)")
print(f"bytes sent to the caller for the menu\t-\t{menu.index(END) + len(END)} bytes\tfrom the first byte to the prompt's colour")

def rss_kb(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return -1

def drain(master, stop_flag):
    while not stop_flag.is_set():
        r, _, _ = select.select([master], [], [], 0.1)
        if r:
            try:
                os.read(master, 65536)
            except OSError:
                return

def spinner_figures(tty, seconds=10.0):
    p, sock, master, _ = start(tty=tty)
    stop_flag = threading.Event()
    th = None
    if master is not None:
        th = threading.Thread(target=drain, args=(master, stop_flag), daemon=True); th.start()
    read_menu(sock)
    sock.setblocking(False)
    time.sleep(0.5)
    rss = rss_kb(p.pid)
    c0, t0 = cpu_ns(p.pid), time.perf_counter()
    end = t0 + seconds
    while time.perf_counter() < end:   # keep the link drained, as a caller would
        try:
            sock.recv(65536)
        except BlockingIOError:
            time.sleep(0.05)
    c1, t1 = cpu_ns(p.pid), time.perf_counter()
    stop_flag.set()
    stop(p, sock, master)
    if th: th.join(1)
    cpu = (c1 - c0) / 1e9 / (t1 - t0) * 100
    return rss, cpu

rss, cpu = spinner_figures(False)
print(f"resident memory while the menu waits\t<= 2 MB\t{rss/1024:.2f} MB\tVmRSS, no sysop terminal")
print(f"CPU while the spinner turns (10 s)\t<= 0.5% of a core\t{cpu:.2f}%\tCPU time from /proc/PID/schedstat, no sysop terminal")
rss, cpu = spinner_figures(True)
print(f"resident memory while the menu waits\t<= 2 MB\t{rss/1024:.2f} MB\tVmRSS, sysop terminal on a pty")
print(f"CPU while the spinner turns (10 s)\t<= 0.5% of a core\t{cpu:.2f}%\tsysop terminal on a pty")

# Heap allocations: the counter (preloaded) counts from main to exit; the
# door exits right after the editor (/bin/true) ends, so this covers the start
# to the editor's launch and a little more.
count_file = os.path.join(work, "count")
p, sock, _, _ = start({"LD_PRELOAD": counter, "ALLOC_COUNT_FILE": count_file})
read_menu(sock)
sock.sendall(b"\r")
try:
    p.wait(10)
except subprocess.TimeoutExpired:
    p.kill(); p.wait()
    sys.exit("the door did not start the editor on Enter")
sock.close()
all_, own = open(count_file).read().split()
print(f"heap allocations, main to exit through an editor's launch\t0 by our code\t{own} by our code\t{all_} in all")
PY
