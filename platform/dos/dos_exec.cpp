#include "platform/dos/dos_exec.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/dos/dos_files.h"
#include "platform/fossil/fossil_driver.h"
#include "platform/dos/log.h"
#include "platform/dos/pump.h"
#include "platform/dos/runtime.h"
#include "platform/screen/terminal.h"
#include "platform/dos/idle_memory.h"

extern char** environ;

// How long an editor told to end (SIGTERM, SIGHUP) may take to save its work
// before its group is killed.
constexpr int kEndGraceMs = 2000;
// Without a pidfd (kernels before 5.3) the wait looks at the child this often.
constexpr int kChildPollMs = 100;
// How often the rest of an ended editor's group is looked at while it ends.
constexpr int kLeftoverPollMs = 20;

const char* dosGetEnv(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// --- the command line ---

// The program as found on disk; a name of the environment stays as it is.
static char g_programPath[kDosPathMax] IDLE_COLD;

// A program named with a folder (COMSPEC=C:\BIN\SH, /BIN/Sh) is a DOS name
// like every other: the drive map and the letter-case lookup apply.  A bare
// name is looked for on PATH; one that is not found is left to fail at exec.
static const char* findProgram(const char* program)
{
    bool drive = ((program[0] | 0x20) >= 'a' && (program[0] | 0x20) <= 'z') && program[1] == ':';
    bool backslash = std::strchr(program, '\\') != nullptr;
    if (!drive && !backslash && std::strchr(program, '/') == nullptr)
        return program;
    struct stat st;
    if (!drive && !backslash && stat(program, &st) == 0)
        return program;  // there as written: an exact match wins anyway
    return dosResolve(program, g_programPath, sizeof g_programPath, false) == 0 ? g_programPath : program;
}

static const char* const kPosixShells[] = {
    "sh", "ash", "bash", "dash", "ksh", "ksh93", "lksh", "mksh", "oksh", "pdksh", "posh", "yash", "zsh",
};

static bool isPosixShell(const char* program)
{
    const char* base = std::strrchr(program, '/');
    base = base ? base + 1 : program;
    for (const char* shell : kPosixShells)
        if (std::strcmp(base, shell) == 0)
            return true;
    return false;
}

// argv for the child; it points into program and tail, so nothing is copied.
static void buildArgv(const char* program, const char* tail, char* argv[4])
{
    bool slashC = (tail[0] == '/') && (tail[1] == 'C' || tail[1] == 'c') && (tail[2] == ' ' || tail[2] == '\0');
    argv[0] = const_cast<char*>(program);
    argv[3] = nullptr;
    if (!slashC) {
        argv[1] = const_cast<char*>(tail);
        argv[2] = nullptr;
        return;
    }
    argv[1] = const_cast<char*>(isPosixShell(program) ? "-c" : "/C");
    argv[2] = const_cast<char*>(tail[2] == ' ' ? tail + 3 : "");
}

// --- the child's process group and the terminal's foreground ---

// The running child; the exit chain ends it when the door ends meanwhile.
struct Child {
    pid_t pid;          // also its process group
    int pidfd;          // readable once it has ended; -1 without pidfd support
    int tty;            // the controlling terminal handed to the child, or -1
    ExitProc prevExit;  // the exit handler before ours
};
static Child g_child = {-1, -1, -1, nullptr};

// The controlling terminal when the door holds its foreground, else -1.
static int foregroundTty()
{
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (tcgetpgrp(fd) != getpgrp()) {
        close(fd);
        return -1;
    }
    return fd;
}

// The door is a background group by now, and tcsetpgrp from one raises
// SIGTTOU; it is blocked meanwhile.
static void takeTerminalBack(int tty)
{
    if (tty < 0)
        return;
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    tcsetpgrp(tty, getpgrp());
    sigprocmask(SIG_SETMASK, &old, nullptr);
    close(tty);
}

// --- waiting ---

static int decodeStatus(int st)
{
    if (WIFEXITED(st))
        return WEXITSTATUS(st);
    if (WIFSIGNALED(st))
        return 128 + WTERMSIG(st);
    return -1;
}

// True once the child has ended; it stays a zombie, so its process group id
// cannot be reused until it is reaped.
static bool childEnded(pid_t pid)
{
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

static int reap(pid_t pid)
{
    int st = 0;
    while (waitpid(pid, &st, 0) < 0)
        if (errno != EINTR)
            return -1;
    return decodeStatus(st);
}

// SIGCHLD wakes the wait while the child runs: a pidfd tells only of its end,
// and a stopped child must be seen too.
static int g_childSignalPipe[2] = {-1, -1};

static void onChildSignal(int)
{
    int saved = errno;
    char b = 1;
    ssize_t w = write(g_childSignalPipe[1], &b, 1);  // a full pipe already wakes the poll
    (void)w;
    errno = saved;
}

// Installs the SIGCHLD handler for one child's run; the old one is kept in old.
static void watchChildStops(struct sigaction* old)
{
    if (g_childSignalPipe[0] < 0 && pipe2(g_childSignalPipe, O_NONBLOCK | O_CLOEXEC) != 0)
        g_childSignalPipe[0] = g_childSignalPipe[1] = -1;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = g_childSignalPipe[1] >= 0 ? onChildSignal : SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // SA_NOCLDSTOP left out: a stop is what it is for
    sigaction(SIGCHLD, &sa, old);
}

static void drainChildSignals()
{
    char junk[64];
    while (g_childSignalPipe[0] >= 0 && read(g_childSignalPipe[0], junk, sizeof junk) > 0) {
    }
}

// An editor stopped by job control (the caller's Ctrl-Z on a cooked line the
// host handed over) has nobody else to continue it: the door would wait for
// ever.  Its whole group goes on.
static void continueIfStopped(const Child& c)
{
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    if (waitid(P_PID, static_cast<id_t>(c.pid), &info, WSTOPPED | WNOHANG) == 0 && info.si_pid == c.pid)
        kill(-c.pid, SIGCONT);
}

// Sleeps until the child ends or stops, a signal arrives at the door, or
// timeoutMs passes (-1: no limit).
static void waitForChildOrSignal(const Child& c, int timeoutMs)
{
    struct pollfd fds[3] = {
        {runtimeSignalFd(), POLLIN, 0}, {g_childSignalPipe[0], POLLIN, 0}, {c.pidfd, POLLIN, 0}};
    if ((c.pidfd < 0 || g_childSignalPipe[0] < 0) && (timeoutMs < 0 || timeoutMs > kChildPollMs))
        timeoutMs = kChildPollMs;
    if (poll(fds, 3, timeoutMs) > 0 && fds[0].revents != 0)
        runtimeDrainSignalFd();
    drainChildSignals();
}

// Tells the child's whole group to end, gives it the grace time, then kills
// what is left of the group (a shell's children too), and reaps the child.
static int endChildGroup(const Child& c, int sig)
{
    kill(-c.pid, sig);
    kill(-c.pid, SIGCONT);  // a stopped editor could not act on it
    int waited = 0;
    while (!childEnded(c.pid) && waited < kEndGraceMs) {
        struct pollfd p = {c.pidfd, POLLIN, 0};
        poll(&p, c.pidfd >= 0 ? 1 : 0, kChildPollMs);
        waited += kChildPollMs;
    }
    kill(-c.pid, SIGKILL);
    return reap(c.pid);
}

// What an editor leaves in its group when it ends (a helper it started, a
// background job that the sysop's Ctrl-C did not reach) would hold the
// caller's line open and outlive the door: it is told to end, given the grace
// time, then killed.  The group's id stays reserved while it has members, so
// only the editor's own processes are hit.
static void endLeftovers(pid_t group)
{
    if (kill(-group, SIGTERM) != 0)
        return;  // nothing left
    kill(-group, SIGCONT);
    for (int waited = 0; waited < kEndGraceMs && kill(-group, 0) == 0; waited += kLeftoverPollMs)
        poll(nullptr, 0, kLeftoverPollMs);
    kill(-group, SIGKILL);
}

static int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
#else
    (void)pid;
    return -1;
#endif
}

// --- around the child ---

static void handOver()
{
    pumpFlushMirrors();  // the sysop sees the last screen before the editor's
    fossilDriverSuspend();
    terminalSuspend();
}

static void takeBack(Child& c)
{
    takeTerminalBack(c.tty);  // first: a background group may not set tty modes
    if (c.pidfd >= 0)
        close(c.pidfd);
    c.pid = -1;
    c.pidfd = c.tty = -1;
    fossilDriverResume();
    terminalResume();
}

// On the exit chain while the child runs: the door is ending, so the editor
// ends too, and the link and the terminal are taken back for the kit's own
// exit handler and the terminal's restore.
static void childExitProc()
{
    if (g_child.pid > 0) {
        endChildGroup(g_child, runtimeHangupSeen() ? SIGHUP : SIGTERM);
        takeBack(g_child);
    }
    setExitProc(g_child.prevExit);
}

// The caller's line, or -1 each way for a local run: the child keeps the
// door's own stdin and stdout then.
struct ChildLine {
    int in, out;
};

// The caller's line becomes the child's stdin and stdout (stderr stays the
// door's, where hosts log it).  An inherited descriptor stays open under its
// own number too.
static void lineOntoStdio(ChildLine line)
{
    if (line.in < 0 || line.out < 0)
        return;
    if (line.out == 0 && line.in != 0)
        line.out = fcntl(line.out, F_DUPFD_CLOEXEC, 3);  // stdin is about to be replaced
    if (line.in != 0)
        dup2(line.in, 0);
    if (line.out != 1)
        dup2(line.out, 1);
}

// In the child, between vfork and exec: only system calls, nothing of the
// door's memory touched.  It leads a group of its own (so that it can be ended
// whole), takes the terminal's foreground before it runs (so that it never
// finds itself in the background), and runs with default signal handlers and
// nothing blocked.  An exec failure is reported through the pipe.
[[noreturn]] static void startChild(const char* program, char* argv[], int tty, ChildLine line, int failPipe)
{
    setpgid(0, 0);
    if (tty >= 0)
        tcsetpgrp(tty, getpid());  // SIGTTOU is blocked: the door blocked everything
    lineOntoStdio(line);
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; sig++)
        if (sig != SIGKILL && sig != SIGSTOP)  // those two cannot be changed
            sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvp(program, argv);
    int err = errno;
    ssize_t w = write(failPipe, &err, sizeof err);
    (void)w;
    _exit(127);
}

// vfork, not fork: the door's memory is not copied, and the parent waits until
// the child has run exec.  (posix_spawn could hand over the terminal only
// through a file action, which takes heap.)  Every signal stays blocked across
// it, so that none of the door's handlers runs in the child.
static pid_t spawnChild(const char* program, char* argv[], int tty, ChildLine line)
{
    int failPipe[2];
    if (pipe2(failPipe, O_CLOEXEC) != 0)
        return -1;
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &old);
    pid_t pid = vfork();
    if (pid == 0)
        startChild(program, argv, tty, line, failPipe[1]);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    close(failPipe[1]);
    int err = 0;
    bool failed = pid < 0 || read(failPipe[0], &err, sizeof err) == static_cast<ssize_t>(sizeof err);
    close(failPipe[0]);
    if (failed && pid > 0)
        reap(pid);
    return failed ? -1 : pid;
}

// Waits for the child's end; a claimed hang-up (the caller is gone) ends it.
static int waitForChild(Child& c)
{
    for (;;) {
        if (childEnded(c.pid)) {
            int status = reap(c.pid);
            endLeftovers(c.pid);
            return status;
        }
        continueIfStopped(c);
        runtimeCheckTermination();  // SIGTERM: the exit chain ends the child
        if (runtimeHangupSeen())
            return endChildGroup(c, SIGHUP);
        waitForChildOrSignal(c, -1);
    }
}

static ExecTerminal g_execTerminal = execTerminalAuto;

void dosExecSetTerminal(ExecTerminal how)
{
    g_execTerminal = how;
}

size_t dosExecCommandText(const char* program, const char* tail, char* out, size_t cap)
{
    if (program == nullptr || program[0] == '\0')
        program = "/bin/sh";
    program = findProgram(program);
    char* argv[4];
    buildArgv(program, tail ? tail : "", argv);
    int n = std::snprintf(out, cap, "%s", argv[0]);
    for (int i = 1; argv[i] != nullptr && n >= 0 && static_cast<size_t>(n) < cap; i++)
        n += i == 2 ? std::snprintf(out + n, cap - static_cast<size_t>(n), " \"%s\"", argv[i])
                    : std::snprintf(out + n, cap - static_cast<size_t>(n), " %s", argv[i]);
    return n < 0 ? 0 : static_cast<size_t>(n) < cap ? static_cast<size_t>(n) : cap - 1;
}

int dosExec(const char* program, const char* tail)
{
    if (program == nullptr || program[0] == '\0')
        program = "/bin/sh";
    program = findProgram(program);
    char* argv[4];
    buildArgv(program, tail ? tail : "", argv);
    handOver();
    ChildLine line = {-1, -1};
    fossilDriverChildLine(&line.in, &line.out);
    int tty = foregroundTty();
    struct sigaction oldChildSignal;
    watchChildStops(&oldChildSignal);
    logEvent("editor starts: %.300s %.400s", program, tail ? tail : "");
    pid_t pid = spawnChild(program, argv, tty, line);
    int status = -1;
    if (pid < 0) {
        logEvent("editor could not be started: %.300s", program);
        Child none = {-1, -1, tty, nullptr};
        takeBack(none);
    } else {
        g_child = {pid, openPidfd(pid), tty, exitProc()};
        setExitProc(childExitProc);
        status = waitForChild(g_child);
        logEvent("editor ended with exit status %d", status);
        setExitProc(g_child.prevExit);
        takeBack(g_child);
    }
    sigaction(SIGCHLD, &oldChildSignal, nullptr);
    return status;
}
