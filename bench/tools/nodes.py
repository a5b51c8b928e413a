"""What the whole-process benchmarks share about the doors they start: reading
away what the doors sent, and ending them (SIGTERM, then SIGKILL for one that
does not go) with their callers' sockets."""
import signal
import subprocess


def drain(socks):
    """Reads away what is waiting on each non-blocking socket."""
    for s in socks:
        try:
            while s.recv(65536):
                pass
        except (BlockingIOError, OSError):
            pass


def end(procs, socks):
    """Ends every process still running and closes the sockets."""
    for p in procs:
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
    for p in procs:
        try:
            p.wait(10)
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
