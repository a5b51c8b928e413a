"""What the whole-process benchmarks share about the doors they start: reading
away what the doors sent, and ending them (SIGTERM, then SIGKILL for one that
does not go) with their callers' sockets, their CPU and PSS, and the
descriptor limit so many links need."""
import resource
import select
import signal
import subprocess
import threading
import time


def drain(socks):
    """Reads away what is waiting on each non-blocking socket."""
    for s in socks:
        try:
            while s.recv(65536):
                pass
        except (BlockingIOError, OSError):
            pass


class Reader(threading.Thread):
    """Reads every link it is given as soon as something waits on it, as a
    caller's terminal would.  A spinner step goes out only once the one before
    has left the link's queue, so a reader that only drains now and then makes
    the doors skip their steps and look cheaper than they are.  One epoll for
    all links: thousands of them are past what select() takes, and one poll
    returns every link ready (Python's default stops at 1023, which at 4,000
    links leaves the rest for the next round).  It wakes at most every PACE
    seconds so each wake-up reads many links at once."""

    PACE = 0.005

    def __init__(self):
        super().__init__(daemon=True)
        self.epoll = select.epoll()
        self.socks = {}
        self.received = 0   # bytes, all links together
        self.closed = 0     # links the other end has closed
        self.halt = threading.Event()

    def add(self, sock):
        sock.setblocking(False)
        self.socks[sock.fileno()] = sock
        self.epoll.register(sock.fileno(), select.EPOLLIN)

    def run(self):
        while not self.halt.is_set():
            for fd, _ in self.epoll.poll(0.1, max(1, len(self.socks))):
                sock = self.socks.get(fd)
                if sock is None:
                    continue
                try:
                    data = sock.recv(65536)
                except BlockingIOError:
                    continue
                except OSError:
                    data = b""
                if data:
                    self.received += len(data)
                else:
                    self.epoll.unregister(fd)
                    del self.socks[fd]
                    self.closed += 1
            time.sleep(self.PACE)

    def stop(self):
        """Stops reading; the sockets stay open for the caller to close."""
        self.halt.set()
        if self.is_alive():
            self.join()
        self.epoll.close()


def end(procs, socks, grace=10.0):
    """Ends every process still running and closes the sockets: SIGTERM to all,
    then SIGKILL to any still there GRACE seconds later, so thousands of them
    take seconds, not seconds each."""
    for p in procs:
        if p.poll() is None:
            try:
                p.send_signal(signal.SIGTERM)
            except ProcessLookupError:
                pass
    deadline = time.monotonic() + grace
    for p in procs:
        try:
            p.wait(max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
    for s in socks:
        s.close()


def cpu_ns(pid):
    """Nanoseconds a process has run, from /proc/PID/schedstat: exact where the
    clock-tick counts of /proc/PID/stat miss processes that run a few
    microseconds at a time."""
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0])


def pss_kb(pid):
    """A process's proportional share of the memory it maps, in kB."""
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    return 0


def raise_fd_limit():
    """Every descriptor the hard limit allows, for the many links a run holds;
    the limit, for a script to check against what it needs."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    return hard
