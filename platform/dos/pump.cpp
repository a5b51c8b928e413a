#include "platform/dos/pump.h"

#include <cerrno>
#include <cstring>
#include <poll.h>

#include "platform/dos/clock.h"
#include "platform/dos/idle_memory.h"
#include "platform/dos/runtime.h"

static const PumpSource* g_sources[kPumpMaxSources];
static int g_sourceCount;

constexpr int kMaxFlushHooks = 8;
static void (*g_flushHooks[kMaxFlushHooks])();
static int g_flushHookCount;

void pumpRegister(const PumpSource* src)
{
    for (int i = 0; i < g_sourceCount; i++)
        if (g_sources[i] == src)
            return;
    // Never full: the owners' tables are checked against kPumpMaxSources's shares.
    if (g_sourceCount < kPumpMaxSources)
        g_sources[g_sourceCount++] = src;
}

void pumpUnregister(const PumpSource* src)
{
    for (int i = 0; i < g_sourceCount; i++) {
        if (g_sources[i] == src) {
            g_sources[i] = g_sources[--g_sourceCount];
            return;
        }
    }
}

void pumpAddFlushHook(void (*hook)())
{
    for (int i = 0; i < g_flushHookCount; i++)
        if (g_flushHooks[i] == hook)
            return;
    if (g_flushHookCount < kMaxFlushHooks)
        g_flushHooks[g_flushHookCount++] = hook;
}

void pumpRemoveFlushHook(void (*hook)())
{
    for (int i = 0; i < g_flushHookCount; i++) {
        if (g_flushHooks[i] == hook) {
            g_flushHooks[i] = g_flushHooks[--g_flushHookCount];
            return;
        }
    }
}

void pumpFlushMirrors()
{
    for (int i = 0; i < g_flushHookCount; i++)
        g_flushHooks[i]();
}

bool pumpInputWaiting()
{
    for (int i = 0; i < g_sourceCount; i++)
        if (g_sources[i]->inputWaiting != nullptr && g_sources[i]->inputWaiting(g_sources[i]->context))
            return true;
    return false;
}

// What a wait is for: done(context) true ends it (done null: only the
// deadline or a key does).
struct WaitCondition {
    bool (*done)(void* context);
    void* context;
};

static bool conditionMet(const WaitCondition& c)
{
    return c.done != nullptr && c.done(c.context);
}

// One poll over the signal pipe and every source, at most timeoutMs long.
// The arrays have room for Room sources; the caller has checked that there
// are no more.
template <int Room>
[[gnu::noinline]] static void pollRound(int timeoutMs, const WaitCondition& cond)
{
    struct pollfd fds[Room + 1];
    const PumpSource* polled[Room];
    int n = g_sourceCount;
    // A handler may unregister a source while we run.  The table is copied
    // whole: a fixed size is copied inline, a loop would become a memcpy call.
    std::memcpy(polled, g_sources, sizeof polled);
    fds[0].fd = runtimeSignalFd();
    fds[0].events = POLLIN;
    fds[0].revents = 0;
    for (int i = 0; i < n; i++) {
        fds[i + 1].fd = -1;
        fds[i + 1].events = 0;
        fds[i + 1].revents = 0;
        polled[i]->prepare(polled[i]->context, &fds[i + 1], &timeoutMs);
    }
    // A prepare may move bytes (a link writes what is queued before the poll):
    // a wait whose condition that met does not block.
    if (conditionMet(cond))
        timeoutMs = 0;
    // The first sleep: the prepares have put what start-up drew on the link,
    // and what start-up alone used can go.
    if (timeoutMs > 0)
        idleMemoryGiveBack();
    int r = poll(fds, static_cast<nfds_t>(n + 1), timeoutMs < 0 ? 0 : timeoutMs);
    if (r < 0 && errno != EINTR)
        r = 0;
    if (fds[0].revents != 0)
        runtimeDrainSignalFd();
    for (int i = 0; i < n; i++)
        polled[i]->ready(polled[i]->context, r > 0 ? fds[i + 1].revents : 0);
}

// A node at its menu polls two to five sources (its link, the keys, the
// sysop's terminal, the monitor socket).  Its round's frame lies under the
// deepest call of every wait (a link's write, inside its prepare), and every
// byte of stack that deep stays resident in every idle node: room for all the
// sources there could be would be two hundred bytes more.
constexpr int kFewSources = 5;

static void pollOnce(int timeoutMs, const WaitCondition& cond)
{
    if (g_sourceCount <= kFewSources)
        pollRound<kFewSources>(timeoutMs, cond);
    else
        pollRound<kPumpMaxSources>(timeoutMs, cond);
}

// The rounds of one wait: until the deadline, until a key waits (returnOnInput)
// or until the condition is met.
static void waitRounds(int timeoutMs, bool returnOnInput, const WaitCondition& cond)
{
    uint64_t deadline = clockMonotonicMs() + static_cast<uint64_t>(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        runtimeCheckTermination();
        pumpFlushMirrors();
        uint64_t now = clockMonotonicMs();
        int left = now >= deadline ? 0 : static_cast<int>(deadline - now);
        if ((returnOnInput && pumpInputWaiting()) || conditionMet(cond))
            left = 0;
        pollOnce(left, cond);
        runtimeCheckTermination();
        if (left == 0 || (returnOnInput && pumpInputWaiting()) || conditionMet(cond) ||
            clockMonotonicMs() >= deadline)
            return;
    }
}

void pumpWait(int timeoutMs, bool returnOnInput)
{
    waitRounds(timeoutMs, returnOnInput, WaitCondition{nullptr, nullptr});
}

void pumpWaitUntil(int timeoutMs, bool (*done)(void* context), void* context)
{
    waitRounds(timeoutMs, false, WaitCondition{done, context});
}
