#include "platform/multitasker.h"

#include "platform/clock.h"
#include "platform/pump.h"

// When the last release came back; 0 before the first.
static uint64_t g_lastReleaseEnd;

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

static void releaseSlice()
{
    uint64_t now = clockMonotonicMs();
    bool idle = g_lastReleaseEnd != 0 && now - g_lastReleaseEnd < static_cast<uint64_t>(kBackToBackMs);
    pumpWait(idle ? kIdleSliceMs : 0, true);
    g_lastReleaseEnd = clockMonotonicMs();
}

void desqviewPause()
{
    releaseSlice();
}

void multiplexReleaseSlice()
{
    releaseSlice();
}
