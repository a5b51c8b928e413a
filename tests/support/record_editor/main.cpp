// A stand-in message editor for the tests: it records how it was started and
// what it found (its arguments, its terminal, its signals, the caller's link),
// then behaves as the environment asks: says something, reads a line, holds
// until released, exits with a code or dies by a signal.
//
//   SELVANE_RECORD=path     where the record goes (one "key=value" per line)
//   RECORD_LINK_FD=n        the caller's link when it is not stdin/stdout
//   RECORD_SAY=text         written to the link before anything else
//   RECORD_READ=1           reads one line from the link and records it
//   RECORD_KILL=sig         sends sig to RECORD_KILL_PID (default: the parent) once recorded
//   RECORD_HOLD=path        waits (at most 60 s) until path exists
//   RECORD_EXIT=n           exit code (default 0)
//   RECORD_SIGNAL=sig       dies by this signal instead of exiting
//
// fd0, fd1, fd2, fd3 and fdlink record which file each descriptor is (see
// fileIdentity in editor_record.h), so a test can tell the caller's line from
// the door's terminal.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

static FILE* g_out;

static int envInt(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

static void recordTermios(const char* key, int fd)
{
    struct termios t;
    if (tcgetattr(fd, &t) != 0) {
        std::fprintf(g_out, "%s=none\n", key);
        return;
    }
    // The same form as the harness's PtyProcess::sttyState().
    std::fprintf(g_out, "%s=%x:%x:%x:%x:%x:%x\n", key, t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag, t.c_cc[VMIN],
                 t.c_cc[VTIME]);
}

// The same form as fileIdentity() in the harness.
static void recordIdentity(const char* key, int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        std::fprintf(g_out, "%s=closed\n", key);
        return;
    }
    std::fprintf(g_out, "%s=%lx:%lx:%lx\n", key, static_cast<unsigned long>(st.st_dev),
                 static_cast<unsigned long>(st.st_ino), static_cast<unsigned long>(st.st_rdev));
}

static void recordSignals()
{
    const int sigs[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGTTOU};
    bool allDefault = true;
    for (int s : sigs) {
        struct sigaction sa;
        sigaction(s, nullptr, &sa);
        allDefault = allDefault && sa.sa_handler == SIG_DFL;
    }
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    bool noneBlocked = true;
    for (int s = 1; s < 32; s++)
        noneBlocked = noneBlocked && !sigismember(&mask, s);
    std::fprintf(g_out, "signals=%s\n", allDefault && noneBlocked ? "default" : "changed");
}

static void recordLinkLine(int fd)
{
    char line[256];
    size_t n = 0;
    char c;
    while (n < sizeof line - 1 && read(fd, &c, 1) == 1 && c != '\r' && c != '\n')
        line[n++] = c;
    line[n] = '\0';
    std::fprintf(g_out, "read=%s\n", line);
}

static void hold(const char* path)
{
    struct stat st;
    for (int i = 0; i < 6000 && stat(path, &st) != 0; i++)
        usleep(10000);
}

int main(int argc, char** argv)
{
    const char* path = std::getenv("SELVANE_RECORD");
    g_out = std::fopen(path ? path : "record.txt", "w");
    if (g_out == nullptr)
        return 99;
    int link = envInt("RECORD_LINK_FD", 0);
    std::fprintf(g_out, "pid=%d\n", static_cast<int>(getpid()));
    std::fprintf(g_out, "argc=%d\n", argc);
    for (int i = 1; i < argc; i++)
        std::fprintf(g_out, "arg=%s\n", argv[i]);
    std::fprintf(g_out, "foreground=%d\n", tcgetpgrp(0) == getpgrp() ? 1 : 0);
    std::fprintf(g_out, "pgid=%d\n", static_cast<int>(getpgrp()));
    int tty = open("/dev/tty", O_RDONLY | O_NOCTTY);
    std::fprintf(g_out, "ttyforeground=%d\n", tty >= 0 && tcgetpgrp(tty) == getpgrp() ? 1 : 0);
    if (tty >= 0)
        close(tty);
    std::fprintf(g_out, "linkopen=%d\n", fcntl(link, F_GETFD) >= 0 ? 1 : 0);
    recordTermios("stdin", 0);
    recordTermios("link", link);
    recordSignals();
    recordIdentity("fd0", 0);
    recordIdentity("fd1", 1);
    recordIdentity("fd2", 2);
    recordIdentity("fd3", 3);
    recordIdentity("fdlink", link);
    struct winsize ws;
    if (ioctl(0, TIOCGWINSZ, &ws) == 0)
        std::fprintf(g_out, "winsize=%ux%u\n", ws.ws_col, ws.ws_row);
    std::fprintf(g_out, "sessionleader=%d\n", getsid(0) == getpid() ? 1 : 0);
    for (const char* var : {"TERM", "LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        std::fprintf(g_out, "env%s=%s\n", var, v != nullptr ? v : "(unset)");
    }
    if (const char* say = std::getenv("RECORD_SAY")) {
        ssize_t w = write(link == 0 ? 1 : link, say, std::strlen(say));
        (void)w;
    }
    if (envInt("RECORD_READ", 0))
        recordLinkLine(link);
    std::fprintf(g_out, "done=1\n");
    std::fclose(g_out);
    if (int sig = envInt("RECORD_KILL", 0))
        kill(static_cast<pid_t>(envInt("RECORD_KILL_PID", static_cast<int>(getppid()))), sig);
    if (const char* h = std::getenv("RECORD_HOLD"))
        hold(h);
    if (int sig = envInt("RECORD_SIGNAL", 0)) {
        signal(sig, SIG_DFL);
        raise(sig);
    }
    return envInt("RECORD_EXIT", 0);
}
