#include "platform/dos/runtime.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/screen/console.h"
#include "platform/dos/log.h"
#include "platform/dos/idle_memory.h"

static int g_argc;
static char** g_argv;
static ExitProc g_exitProc;
static bool g_ending;

constexpr int kMaxFinalizers = 8;
static void (*g_finalizers[kMaxFinalizers])();
static int g_finalizerCount;

// Set by the handlers only; acted on at the next poll.
static volatile sig_atomic_t g_sigint;
static volatile sig_atomic_t g_sigterm;
static volatile sig_atomic_t g_sighup;
volatile std::sig_atomic_t g_signalRaised;
static bool g_hangupClaimed;
static int g_signalPipe[2] = {-1, -1};

// The exit code of a run whose terminal hung up before any link claimed the hang-up.
constexpr int kHangupExitCode = 129;

static void onSignal(int sig)
{
    int saved = errno;
    if (sig == SIGINT)
        g_sigint = 1;
    else if (sig == SIGTERM)
        g_sigterm = 1;
    else if (sig == SIGHUP)
        g_sighup = 1;
    g_signalRaised = 1;
    if (g_signalPipe[1] >= 0) {
        char b = 1;
        ssize_t r = write(g_signalPipe[1], &b, 1);  // a full pipe already wakes the poll
        (void)r;
    }
    errno = saved;
}

static void installSignal(int sig, void (*fn)(int))
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = fn;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocked wait must come back to act on the flag
    sigaction(sig, &sa, nullptr);
}

void runtimeInit(int argc, char** argv)
{
    idleMemoryPrepare();
    g_argc = argc;
    g_argv = argv;
    if (g_signalPipe[0] < 0 && pipe2(g_signalPipe, O_NONBLOCK | O_CLOEXEC) != 0)
        g_signalPipe[0] = g_signalPipe[1] = -1;
    installSignal(SIGINT, onSignal);
    installSignal(SIGTERM, onSignal);
    installSignal(SIGHUP, onSignal);
    installSignal(SIGPIPE, SIG_IGN);
    // A file-size limit (ulimit -f) would otherwise kill the door at its next
    // log line, the caller's line left raw; ignored, the write fails (EFBIG),
    // the line is lost and the caller is served.
    installSignal(SIGXFSZ, SIG_IGN);
}

int paramCount()
{
    return g_argc > 0 ? g_argc - 1 : 0;
}

const char* paramStr(int i)
{
    if (i < 0 || i >= g_argc || g_argv == nullptr)
        return "";
    return g_argv[i];
}

ExitProc exitProc()
{
    return g_exitProc;
}

void setExitProc(ExitProc p)
{
    g_exitProc = p;
}

void runtimeAddFinalizer(void (*fn)())
{
    for (int i = 0; i < g_finalizerCount; i++)
        if (g_finalizers[i] == fn)
            return;
    if (g_finalizerCount < kMaxFinalizers)
        g_finalizers[g_finalizerCount++] = fn;
}

bool runtimeEnding()
{
    return g_ending;
}

// A halt from inside a handler (a run-time error while cleaning up) lands here
// too and simply carries the rest of the chain on: each handler is taken off
// the chain before it runs, so none runs twice.
void halt(int code)
{
    if (!g_ending)
        logExit(code);
    g_ending = true;
    while (g_exitProc != nullptr) {
        ExitProc p = g_exitProc;
        g_exitProc = nullptr;
        p();
    }
    while (g_finalizerCount > 0) {
        void (*fn)() = g_finalizers[--g_finalizerCount];
        fn();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(code);
}

void runtimeError(int code, const char* what)
{
    logRuntimeError(code, what ? what : "");
    char line[320];
    int n = std::snprintf(line, sizeof line, "Runtime error %d: %s", code, what ? what : "");
    if (n < 0)
        n = 0;
    if (n >= static_cast<int>(sizeof line))
        n = sizeof line - 1;
    consoleEndLine(line, static_cast<size_t>(n));
    halt(code);
}

void runtimeCheckTermination()
{
    if (g_ending)
        return;
    if (g_sigterm) {
        g_sigterm = 0;
        logEvent("SIGTERM: the run ends");
        halt(kTerminatedExitCode);
    }
    if (g_sighup && !g_hangupClaimed) {
        logEvent("SIGHUP before any link was open: the run ends");
        halt(kHangupExitCode);
    }
}

void runtimeActOnSignals()
{
    if (g_ending)
        return;
    if (g_sigint) {
        g_sigint = 0;
        logEvent("Ctrl-Break at the sysop's keyboard: the run ends");
        halt(kBreakExitCode);
    }
    runtimeCheckTermination();
}

void runtimeClaimHangup(bool claimed)
{
    g_hangupClaimed = claimed;
}

bool runtimeSighupArrived()
{
    return g_sighup != 0;
}

int runtimeSignalFd()
{
    return g_signalPipe[0];
}

void runtimeDrainSignalFd()
{
    char buf[64];
    if (g_signalPipe[0] >= 0)
        while (read(g_signalPipe[0], buf, sizeof buf) > 0) {
        }
}

void runtimeRequestBreak()
{
    g_sigint = 1;
    g_signalRaised = 1;
}
