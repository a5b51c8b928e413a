#include "platform/dos/multitasker.h"

#include "platform/dos/clock.h"
#include "platform/dos/pump.h"
#include "platform/dos/runtime.h"

// When the last release came back; 0 before the first.
static uint64_t g_lastReleaseEnd;
// The kit's next moment and its stop test (multitaskerIdleUntil); 0: none.
static uint64_t g_wakeAt;
static bool (*g_stop)();

uint8_t dosSetDateProbe(uint16_t, uint16_t)
{
    return 0xFF;  // DOS refuses the date: no DESQview here
}

uint8_t multiplexProbe1600()
{
    return 0x04;  // "enhanced mode, version 4": the idle call is there
}

uint16_t dosVersion()
{
    return 0x0005;  // DOS 5.0: AL major, AH minor
}

void multitaskerIdleUntil(uint64_t wakeAtMs, bool (*stop)())
{
    g_wakeAt = wakeAtMs;
    g_stop = stop;
}

void multitaskerIdleEnd()
{
    g_wakeAt = 0;
    g_stop = nullptr;
}

// Ctrl-Break is acted on here as at a keyboard read: a long block must not hold it.
static bool keyOrStop(void*)
{
    runtimeCheckBreak();
    return pumpInputWaiting() || (g_stop != nullptr && g_stop());
}

static void blockUntilWake(uint64_t now)
{
    uint64_t left = g_wakeAt > now ? g_wakeAt - now : 0;
    if (left > static_cast<uint64_t>(kLongestSliceMs))
        left = kLongestSliceMs;
    clockPumpUntil(static_cast<int>(left), keyOrStop, nullptr);
}

static void releaseSlice()
{
    uint64_t now = clockMonotonicMs();
    bool idle = g_lastReleaseEnd != 0 && now - g_lastReleaseEnd < static_cast<uint64_t>(kBackToBackMs);
    // The first release comes while the door starts, before any wait: what it
    // queued goes out with its first wait, in the same write.
    bool justWaited = clockLastPumpEndMs() == 0 ||
                      now - clockLastPumpEndMs() < static_cast<uint64_t>(kBackToBackMs);
    // Back from a wait with a key to act on (the spinner's step cut short):
    // that key ends an idle release at once anyway, and what the door queued
    // goes out with its next wait, in the same write as its reaction.  Asked
    // only of an idle release: the others do not depend on it.
    bool pumped = true;
    if (g_wakeAt != 0)
        blockUntilWake(now);
    else if (idle && !(justWaited && pumpInputWaiting()))
        clockPump(kIdleSliceMs, true);
    else if (!justWaited)
        clockPump(0, true);
    else
        pumped = false;
    // No wait, no time passed worth a reading of the clock.
    g_lastReleaseEnd = pumped ? clockLastPumpEndMs() : now;
}

void desqviewPause()
{
    releaseSlice();
}

void multiplexReleaseSlice()
{
    releaseSlice();
}
