#include "platform/dos/dos_exec.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/dos/child_end.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/exec_env.h"
#include "platform/dos/exec_relay.h"
#include "platform/dos/fd_owner.h"
#include "platform/dos/idle_memory.h"
#include "platform/dos/log.h"
#include "platform/dos/pump.h"
#include "platform/dos/runtime.h"
#include "platform/fossil/fossil_driver.h"
#include "platform/fossil/link_io.h"
#include "platform/screen/terminal.h"

// The rows of the caller's terminal a relay gives the child when its client
// has not said: every BBS terminal has at least these, and a program drawn
// for more would scroll.
constexpr int kRelayRows = 24;
// Without the SIGCHLD pipe the wait looks at the child this often; a serial
// line's carrier (which has no event) is looked at as often.
constexpr int kChildPollMs = 100;
// The longest single wait: the loop looks at the child again at least this often.
constexpr int kWaitStepMs = 1000;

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

// --- the command line as it is run, for the log ---

// argv as a shell would take it back: a word with a space or a quote in it
// (or none at all) in single quotes.
static void logCommandLine(char* const argv[])
{
    char line[1024];
    size_t n = 0;
    for (int i = 0; argv[i] != nullptr && n + 4 < sizeof line; i++) {
        const char* a = argv[i];
        bool quote = a[0] == '\0' || std::strpbrk(a, " \t'\"\\$") != nullptr;
        if (i > 0)
            line[n++] = ' ';
        if (quote)
            line[n++] = '\'';
        for (; *a != '\0' && n + 6 < sizeof line; a++) {
            if (*a == '\'' && quote) {
                std::memcpy(line + n, "'\\''", 4);
                n += 4;
            } else {
                line[n++] = *a;
            }
        }
        if (quote)
            line[n++] = '\'';
    }
    line[n] = '\0';
    logEvent("editor starts: %s", line);
}

// The program a shell's 126 or 127 is about: the first word of its command.
static void logUnrunnable(char* const argv[], int status)
{
    if (status != 126 && status != 127)
        return;
    const char* what = argv[0];
    char word[300];
    if (argv[1] != nullptr && std::strcmp(argv[1], "-c") == 0 && argv[2] != nullptr) {
        const char* w = argv[2];
        while (*w == ' ' || *w == '\t')
            w++;
        size_t len = std::strcspn(w, " \t");
        if (len >= sizeof word)
            len = sizeof word - 1;
        std::memcpy(word, w, len);
        word[len] = '\0';
        what = word;
    }
    logEvent(status == 127 ? "the editor's program was not found: %.300s"
                           : "the editor's program cannot be run: %.300s",
             what);
}

// --- the terminal's foreground ---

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

// --- how the child gets the caller's line ---

static ExecTerminal g_execTerminal = execTerminalAuto;

void dosExecSetTerminal(ExecTerminal how)
{
    g_execTerminal = how;
}

// The caller's line, or -1 each way for a local run: the child keeps the
// door's own stdin and stdout then.  slave is the relay's terminal, or -1.
struct ChildLine {
    int in, out;
    int slave;
    bool stderrToo;  // the door's stderr is the caller's line itself: on a relay, the terminal instead
};

static bool lineIsTerminal(const ChildLine& line)
{
    return isatty(line.in) && isatty(line.out);
}

static bool wantsRelay(const ChildLine& line)
{
    if (line.in < 0 || g_execTerminal == execTerminalLine)
        return false;
    return g_execTerminal == execTerminalPty || !lineIsTerminal(line);
}

// --- watching a line handed over as it is ---

// The caller's line while the child has it: a socket tells of the caller's
// end (POLLRDHUP), a pipe or a pty of its other end's (POLLHUP); a serial line
// has no event for its carrier and is looked at every kChildPollMs.
struct LineWatch {
    int fd;
    bool socket;
    bool modem;
    bool gone;
};
static LineWatch g_watch[2] = {{-1, false, false, false}, {-1, false, false, false}};

static void watchPrepare(void* c, struct pollfd* pfd, int* timeoutMs)
{
    LineWatch& w = *static_cast<LineWatch*>(c);
    pfd->fd = w.gone ? -1 : w.fd;
    pfd->events = w.socket ? POLLRDHUP : 0;
    if (w.modem && *timeoutMs > kChildPollMs)
        *timeoutMs = kChildPollMs;
}

static void watchReady(void* c, short revents)
{
    LineWatch& w = *static_cast<LineWatch*>(c);
    if (w.fd < 0 || w.gone)
        return;
    if (revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))
        w.gone = true;
    if (w.modem && (linkModemLines(w.fd) & TIOCM_CAR) == 0)
        w.gone = true;
}

static const PumpSource g_watchSources[2] = {{watchPrepare, watchReady, nullptr, &g_watch[0]},
                                             {watchPrepare, watchReady, nullptr, &g_watch[1]}};

// DCD is looked at only where the driver takes carrier from it: a line whose
// modem does not raise it would seem hung up at once.
static void watchOne(int i, int fd, bool carrierLine)
{
    LinkFd probe;
    if (fd < 0 || !linkFdProbe(probe, fd))
        return;
    g_watch[i] = {fd, probe.socket, carrierLine && probe.tty && linkModemLines(fd) >= 0, false};
    pumpRegister(&g_watchSources[i]);
}

static void watchLine(const ChildLine& line)
{
    if (line.in < 0 || line.slave >= 0)
        return;
    bool carrierLine = fossilDriverChildLineHasCarrierLine();
    watchOne(0, line.in, carrierLine);
    if (line.out != line.in && !fdSameOpenFile(line.in, line.out))
        watchOne(1, line.out, carrierLine);
}

static void unwatchLine()
{
    for (int i = 0; i < 2; i++) {
        pumpUnregister(&g_watchSources[i]);
        g_watch[i] = {-1, false, false, false};
    }
}

static bool lineGone()
{
    return g_watch[0].gone || g_watch[1].gone;
}

// --- the running child ---

// The running child; the exit chain ends it when the door ends meanwhile.
struct Child {
    pid_t pid;          // also its process group
    int tty;            // the controlling terminal handed to the child, or -1
    bool relayed;       // on the relay's terminal
    ExitProc prevExit;  // the exit handler before ours
};
static Child g_child = {-1, -1, false, nullptr};

static void handOver(bool relay)
{
    pumpFlushMirrors();  // the sysop sees the last screen before the editor's
    if (!relay)
        fossilDriverSuspend();
    terminalSuspend();
}

static void takeBack(Child& c)
{
    takeTerminalBack(c.tty);  // first: a background group may not set tty modes
    if (c.relayed)
        relayClose();
    c.pid = -1;
    c.tty = -1;
    c.relayed = false;
    unwatchLine();
    fossilDriverResume();
    terminalResume();
}

// On the exit chain while the child runs: the door is ending, so the editor
// ends too, and the link and the terminal are taken back for the kit's own
// exit handler and the terminal's restore.
static void childExitProc()
{
    if (g_child.pid > 0) {
        childEndGroup(g_child.pid, runtimeHangupSeen() ? SIGHUP : SIGTERM, kStatusUnknown);
        childEndAdopted();
        takeBack(g_child);
        childSignalsRestore();
    }
    setExitProc(g_child.prevExit);
}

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

// On the relay's terminal the child leads a session of its own with that
// terminal as its controlling one, so the terminal's end is a hang-up for it
// as on any line.  The caller's own line is the door's alone: nothing the
// child leaves running can hold the caller's connection open.
static void relayOntoStdio(ChildLine line)
{
    setsid();
    ioctl(line.slave, TIOCSCTTY, 0);
    dup2(line.slave, 0);
    dup2(line.slave, 1);
    if (line.stderrToo)
        dup2(line.slave, 2);  // raw bytes on a telnet or code-page line would garble the caller's screen
    if (line.in > 2)
        close(line.in);
    if (line.out > 2 && line.out != line.in)
        close(line.out);
}

// In the child, between vfork and exec: only system calls, nothing of the
// door's memory touched.  It leads a group of its own (so that it can be ended
// whole), takes the terminal's foreground before it runs (so that it never
// finds itself in the background), and runs with default signal handlers and
// nothing blocked.  An exec failure is reported through the pipe.
[[noreturn]] static void startChild(const char* program, char* argv[], char** envp, int tty, ChildLine line,
                                    int failPipe)
{
    if (line.slave >= 0) {
        relayOntoStdio(line);
    } else {
        setpgid(0, 0);
        if (tty >= 0)
            tcsetpgrp(tty, getpid());  // SIGTTOU is blocked: the door blocked everything
        lineOntoStdio(line);
    }
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; sig++)
        if (sig != SIGKILL && sig != SIGSTOP)  // those two cannot be changed
            sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvpe(program, argv, envp);
    int err = errno;
    ssize_t w = write(failPipe, &err, sizeof err);
    (void)w;
    _exit(127);
}

// vfork, not fork: the door's memory is not copied, and the parent waits until
// the child has run exec.  (posix_spawn could hand over the terminal only
// through a file action, which takes heap.)  Every signal stays blocked across
// it, so that none of the door's handlers runs in the child.
static pid_t spawnChild(const char* program, char* argv[], char** envp, int tty, ChildLine line)
{
    int failPipe[2];
    if (pipe2(failPipe, O_CLOEXEC) != 0)
        return -1;
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &old);
    pid_t pid = vfork();
    if (pid == 0)
        startChild(program, argv, envp, tty, line, failPipe[1]);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    close(failPipe[1]);
    int err = 0;
    bool failed = pid < 0 || read(failPipe[0], &err, sizeof err) == static_cast<ssize_t>(sizeof err);
    close(failPipe[0]);
    if (failed && pid > 0)
        childReap(pid);
    if (failed)
        logEvent("editor could not be started: %.300s: %s", program, std::strerror(pid < 0 ? errno : err));
    return failed ? -1 : pid;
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

// The caller has gone: SIGHUP to the door, the line's end, or the relay's port.
static bool callerGone(const Child& c)
{
    return runtimeHangupSeen() || lineGone() || (c.relayed && !relayCallerThere());
}

static bool somethingHappened(void* c)
{
    return childSignalled() || callerGone(*static_cast<Child*>(c));
}

// Waits for the child's end, moving the relay meanwhile; the caller's end
// (a hang-up) ends it.
static int waitForChild(Child& c)
{
    for (;;) {
        if (childEnded(c.pid)) {
            int status = childReap(c.pid);
            childEndLeftovers(c.pid);
            return status;
        }
        continueIfStopped(c);
        runtimeCheckTermination();  // SIGTERM: the exit chain ends the child
        if (callerGone(c)) {
            logEvent("the caller hung up while the editor ran");
            return childEndGroup(c.pid, SIGHUP, kStatusUnknown);
        }
        pumpWaitUntil(kWaitStepMs, somethingHappened, &c);
    }
}

static void logTerminal(const ChildLine& line)
{
    if (line.slave >= 0)
        logEvent("the editor runs on a terminal of the door's own (%dx%d, TERM=%s), relayed to the caller",
                 kRelayColumns, relayRows(), execEnvironmentTerm());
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
    ChildLine line = {-1, -1, -1, false};
    fossilDriverChildLine(&line.in, &line.out);
    line.stderrToo = fdIsCallersLine(2);
    bool relay = wantsRelay(line) && relayOpen(kRelayRows, &line.slave);
    handOver(relay);
    int tty = relay ? -1 : foregroundTty();
    char** envp = execEnvironment(relay ? ExecEnvTerminal::Relay : ExecEnvTerminal::Line);
    childEndAdoptOrphans();
    childSignalsWatch();
    logCommandLine(argv);
    logTerminal(line);
    pid_t pid = spawnChild(program, argv, envp, tty, line);
    if (relay)
        relayChildStarted(line.slave);
    int status = -1;
    if (pid < 0) {
        Child none = {-1, tty, relay, nullptr};
        takeBack(none);
    } else {
        g_child = {pid, tty, relay, exitProc()};
        setExitProc(childExitProc);
        watchLine(line);
        status = waitForChild(g_child);
        childEndAdopted();
        logEvent("editor ended with exit status %d", status);
        logUnrunnable(argv, status);
        setExitProc(g_child.prevExit);
        takeBack(g_child);
    }
    childSignalsRestore();
    return status;
}
