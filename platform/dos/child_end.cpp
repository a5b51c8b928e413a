#include "platform/dos/child_end.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos/clock.h"
#include "platform/dos/idle_memory.h"
#include "platform/dos/log.h"
#include "platform/dos/pump.h"
#include "platform/dos/runtime.h"

// How long a group told to end may take to save its work and go: an editor
// given SIGHUP saves or drops its buffer and removes its lock file in a few
// milliseconds, and a node is held no more than this.  SIGTERM's grace is
// shorter once SIGHUP has had its own.
constexpr int kFirstGraceMs = 2000;
constexpr int kTermGraceMs = 500;
constexpr int kKillWaitMs = 1000;
// How often a group is looked at while it ends: its members that are not the
// door's children send no SIGCHLD.
constexpr int kGroupPollMs = 20;
// A child's daemons, rounds of them (a daemon's own children are adopted in
// turn when it ends).
constexpr int kAdoptedMax = 64;
constexpr int kAdoptedRounds = 3;

void childEndAdoptOrphans()
{
    static bool done = false;
    if (!done && prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0)
        logEvent("processes the editor leaves cannot be adopted: %s", std::strerror(errno));
    done = true;
}

// --- SIGCHLD ---

static int g_pipe[2] = {-1, -1};
static bool g_signalled;
static struct sigaction g_oldAction IDLE_COLD;  // only the end of the run reads it

static void onChildSignal(int)
{
    int saved = errno;
    char b = 1;
    ssize_t w = write(g_pipe[1], &b, 1);  // a full pipe already wakes the poll
    (void)w;
    errno = saved;
}

static void signalPrepare(void*, struct pollfd* pfd, int* timeoutMs)
{
    pfd->fd = g_pipe[0];
    pfd->events = POLLIN;
    if (g_pipe[0] < 0 && *timeoutMs > 100)
        *timeoutMs = 100;  // no pipe: the child is looked at this often
}

static void signalReady(void*, short revents)
{
    if ((revents & POLLIN) == 0 && g_pipe[0] >= 0)
        return;
    char junk[64];
    while (g_pipe[0] >= 0 && read(g_pipe[0], junk, sizeof junk) > 0) {
    }
    g_signalled = true;
}

static const PumpSource g_signalSource = {signalPrepare, signalReady, nullptr, nullptr};

void childSignalsWatch()
{
    if (g_pipe[0] < 0 && pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
        g_pipe[0] = g_pipe[1] = -1;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = g_pipe[1] >= 0 ? onChildSignal : SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // SA_NOCLDSTOP left out: a stop is what it is for
    sigaction(SIGCHLD, &sa, &g_oldAction);
    g_signalled = false;
    pumpRegister(&g_signalSource);
}

void childSignalsRestore()
{
    pumpUnregister(&g_signalSource);
    sigaction(SIGCHLD, &g_oldAction, nullptr);
}

bool childSignalled()
{
    bool s = g_signalled;
    g_signalled = false;
    return s;
}

// --- a child's status ---

static int decodeStatus(int st)
{
    if (WIFEXITED(st))
        return WEXITSTATUS(st);
    if (WIFSIGNALED(st))
        return 128 + WTERMSIG(st);
    return -1;
}

bool childEnded(pid_t pid)
{
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

int childReap(pid_t pid)
{
    int st = 0;
    while (waitpid(pid, &st, 0) < 0)
        if (errno != EINTR)
            return -1;
    return decodeStatus(st);
}

// --- ending a group ---

// Members the door adopted are its children: their zombies would keep the
// group in being.
static void reapMembers(pid_t group)
{
    int st;
    while (waitpid(-group, &st, WNOHANG) > 0) {
    }
}

static bool signalledAgain(void*)
{
    return g_signalled;
}

// True once the leader has ended (its status in *status) and no member is left.
static bool groupGoneWithin(pid_t group, int* status, int ms)
{
    uint64_t until = clockMonotonicMs() + static_cast<uint64_t>(ms);
    for (;;) {
        if (*status == kStatusUnknown && childEnded(group))
            *status = childReap(group);
        reapMembers(group);
        if (*status != kStatusUnknown && kill(-group, 0) != 0)
            return true;
        uint64_t now = clockMonotonicMs();
        if (now >= until)
            return false;
        uint64_t left = until - now;
        g_signalled = false;
        pumpWaitUntil(left < kGroupPollMs ? static_cast<int>(left) : kGroupPollMs, signalledAgain, nullptr);
    }
}

static const char* signalName(int sig)
{
    switch (sig) {
    case SIGHUP: return "SIGHUP";
    case SIGTERM: return "SIGTERM";
    case SIGKILL: return "SIGKILL";
    default: return "a signal";
    }
}

// The signals in turn from first; the name of the one the group ended at.
static const char* endInTurn(pid_t group, int first, int* status)
{
    const int turns[3] = {first, SIGTERM, SIGKILL};
    for (int i = 0; i < 3; i++) {
        int sig = turns[i];
        if (i > 0 && sig == turns[i - 1])
            continue;
        kill(-group, sig);
        if (sig != SIGKILL)
            kill(-group, SIGCONT);  // a stopped editor could not act on it
        int grace = sig == SIGKILL ? kKillWaitMs : i == 0 ? kFirstGraceMs : kTermGraceMs;
        if (groupGoneWithin(group, status, grace))
            return signalName(sig);
    }
    return nullptr;
}

int childEndGroup(pid_t pid, int sig, int status)
{
    const char* by = endInTurn(pid, sig, &status);
    if (status == kStatusUnknown)
        status = childReap(pid);
    if (by != nullptr)
        logEvent("the editor's processes ended at %s", by);
    else
        logEvent("the editor's processes did not end at SIGKILL");
    return status;
}

void childEndLeftovers(pid_t group)
{
    reapMembers(group);
    if (kill(-group, 0) != 0)
        return;  // nothing left
    int reaped = 0;
    const char* by = endInTurn(group, SIGTERM, &reaped);
    logEvent("what the editor left running ended at %s", by != nullptr ? by : "no signal (still there)");
}

// --- adopted processes ---

// The door's children, from the kernel's list for its main thread.
static int adoptedChildren(pid_t* out, int cap)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/children", static_cast<int>(getpid()));
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[1024];
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0)
        return 0;
    text[got] = '\0';
    int n = 0;
    long v = 0;
    bool in = false;
    for (ssize_t i = 0; i <= got && n < cap; i++) {
        if (text[i] >= '0' && text[i] <= '9') {
            v = v * 10 + (text[i] - '0');
            in = true;
        } else if (in) {
            out[n++] = static_cast<pid_t>(v);
            v = 0;
            in = false;
        }
    }
    return n;
}

static void reapAny()
{
    int st;
    while (waitpid(-1, &st, WNOHANG) > 0) {
    }
}

static void signalAdopted(const pid_t* kids, int n, int sig)
{
    for (int i = 0; i < n; i++) {
        if (getpgid(kids[i]) == kids[i])
            kill(-kids[i], sig);  // a daemon leads a group of its own, its helpers in it
        kill(kids[i], sig);
    }
}

static bool anyAlive(const pid_t* kids, int n)
{
    reapAny();
    for (int i = 0; i < n; i++)
        if (kill(kids[i], 0) == 0)
            return true;
    return false;
}

static void waitAdopted(const pid_t* kids, int n, int ms)
{
    for (int waited = 0; waited < ms && anyAlive(kids, n); waited += kGroupPollMs) {
        g_signalled = false;
        pumpWaitUntil(kGroupPollMs, signalledAgain, nullptr);
    }
}

void childEndAdopted()
{
    for (int round = 0; round < kAdoptedRounds; round++) {
        reapAny();
        pid_t kids[kAdoptedMax];
        int n = adoptedChildren(kids, kAdoptedMax);
        if (n == 0)
            return;
        signalAdopted(kids, n, SIGTERM);
        waitAdopted(kids, n, kTermGraceMs);
        const char* by = "SIGTERM";
        if (anyAlive(kids, n)) {
            signalAdopted(kids, n, SIGKILL);
            waitAdopted(kids, n, kKillWaitMs);
            by = "SIGKILL";
        }
        logEvent("%d process%s the editor started in a session of its own ended at %s (pid %d)", n,
                 n == 1 ? "" : "es", by, static_cast<int>(kids[0]));
    }
}
