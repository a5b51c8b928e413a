#include "platform/dos/clock.h"

#include <ctime>

#include "platform/screen/console.h"
#include "platform/dos/pump.h"
#include "platform/dos/runtime.h"
#include "platform/dos/vdso_clock.h"

static void (*g_toneHook)(unsigned, unsigned);
static void (*g_bellHook)();
static void (*g_pauseHook)(unsigned);
static uint64_t (*g_patienceHook)(uint64_t);

// localtime_r is costly and the kit reads the time on every poll, so the
// broken-down time is worked out once per second.
static time_t g_cachedSecond = -1;
static struct tm g_cachedTm;

TimeOfDay clockTimeOfDay()
{
    struct timespec ts;
    vdsoClockGettime(CLOCK_REALTIME, &ts);
    if (ts.tv_sec != g_cachedSecond) {
        localtime_r(&ts.tv_sec, &g_cachedTm);
        g_cachedSecond = ts.tv_sec;
    }
    TimeOfDay t;
    t.hour = static_cast<uint16_t>(g_cachedTm.tm_hour);
    t.minute = static_cast<uint16_t>(g_cachedTm.tm_min);
    t.second = static_cast<uint16_t>(g_cachedTm.tm_sec > 59 ? 59 : g_cachedTm.tm_sec);  // leap second
    t.hundredths = static_cast<uint16_t>(ts.tv_nsec / 10000000);
    return t;
}

uint64_t clockMonotonicMs()
{
    struct timespec ts;
    vdsoClockGettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec / 1000000);
}

int64_t clockMonotonicSeconds()
{
    return static_cast<int64_t>(clockMonotonicMs() / 1000u);
}

// When the last of the waits below came back; 0 before the first.
static uint64_t g_lastPumpEnd;

void clockPump(int ms, bool returnOnInput)
{
    pumpWait(ms, returnOnInput);
    g_lastPumpEnd = clockMonotonicMs();
}

void clockPumpUntil(int ms, bool (*done)(void* context), void* context)
{
    pumpWaitUntil(ms, done, context);
    g_lastPumpEnd = clockMonotonicMs();
}

uint64_t clockLastPumpEndMs()
{
    return g_lastPumpEnd;
}

// The rounds of a delay up to its deadline; a zero delay still polls once, so
// it moves bytes and flushes the mirrors.
static bool delayRounds(unsigned ms, bool returnOnInput)
{
    uint64_t deadline = clockMonotonicMs() + ms;
    bool waited = false;
    for (;;) {
        if (returnOnInput && waited && pumpInputWaiting())
            return true;
        uint64_t now = clockMonotonicMs();
        if (now >= deadline && waited)
            return false;
        clockPump(now >= deadline ? 0 : static_cast<int>(deadline - now), returnOnInput);
        waited = true;
    }
}

void clockDelay(unsigned ms)
{
    delayRounds(ms, false);
}

bool clockWaitForKey(unsigned ms)
{
    return delayRounds(ms, true);
}

void clockPause(unsigned ms)
{
    if (g_pauseHook == nullptr) {
        clockDelay(ms);
        return;
    }
    g_pauseHook(ms);
    clockDelay(0);
}

void clockSetPauseHook(void (*pause)(unsigned))
{
    g_pauseHook = pause;
}

uint64_t clockPatience(uint64_t ms)
{
    return g_patienceHook == nullptr ? ms : g_patienceHook(ms);
}

void clockSetPatienceHook(uint64_t (*patience)(uint64_t))
{
    g_patienceHook = patience;
}

void clockSetSoundHooks(void (*tone)(unsigned, unsigned), void (*bell)())
{
    g_toneHook = tone;
    g_bellHook = bell;
}

void clockTone(unsigned hz, unsigned ms)
{
    if (g_toneHook != nullptr)
        g_toneHook(hz, ms);
    clockPause(ms);
}

void clockBell()
{
    if (g_bellHook != nullptr)
        g_bellHook();
}
