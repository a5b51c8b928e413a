#include "platform/fossil/link_backlog.h"

#include "platform/dos/clock.h"
#include "platform/fossil/link_port.h"

// Ten bits a byte on the line: a start bit, eight data bits, a stop bit.
static uint32_t bytesPerSecond(speed_t speed)
{
    switch (speed) {
    case B300: return 30;
    case B600: return 60;
    case B1200: return 120;
    case B2400: return 240;
    case B4800: return 480;
    case B9600: return 960;
    case B19200: return 1920;
    case B38400: return 3840;
    case B57600: return 5760;
    case B115200: return 11520;
    default: return 0;
    }
}

// Above this rate a spinner step is a few hundredths of the line and a
// screen goes in a fraction of a second: no pace is kept.
constexpr uint32_t kPacedUpTo = 1920;

void linkBacklogRate(LinkPort& p, speed_t speed)
{
    if (speed == B0)
        return;
    uint32_t rate = bytesPerSecond(speed);
    p.paceRate = rate <= kPacedUpTo ? rate : 0;
}

// What the line's rate has carried since the bytes were sent; a remainder of
// less than a byte stays on the clock, so slow rates lose no time to rounding.
static void paceDrain(LinkPort& p, uint64_t now)
{
    if (p.paceHeld == 0 || p.paceRate == 0) {
        p.paceHeld = 0;
        p.paceAtMs = now;
        return;
    }
    uint64_t gone = (now - p.paceAtMs) * p.paceRate / 1000;
    if (gone >= p.paceHeld) {
        p.paceHeld = 0;
        p.paceAtMs = now;
        return;
    }
    p.paceHeld -= static_cast<uint32_t>(gone);
    p.paceAtMs += gone * 1000 / p.paceRate;
}

// Whether the kernel can say what the line holds is looked at once.
static bool kernelCounts(LinkPort& p)
{
    if (p.kernelCounts == 0)
        p.kernelCounts = linkCountsOutput(p.out) ? 1 : -1;
    return p.kernelCounts > 0;
}

void linkBacklogSent(LinkPort& p, size_t n)
{
    if (n == 0)
        return;
    p.kernelMayHold = true;
    if (p.paceRate == 0 || kernelCounts(p))
        return;
    paceDrain(p, clockMonotonicMs());
    p.paceHeld += static_cast<uint32_t>(n);
}

bool linkBacklogHeld(LinkPort& p)
{
    if (linkPortOutputPending(p))
        return true;
    if (!p.kernelMayHold)
        return false;
    if (kernelCounts(p)) {
        // Asked once a millisecond: the status calls of one wake-up (the
        // carrier, a key, this) would otherwise each ask again.
        uint64_t now = clockMonotonicMs();
        if (p.kernelAskedMs == now)
            return p.kernelMayHold;
        p.kernelAskedMs = now;
        // A line that is gone holds nothing the caller will see.
        p.kernelMayHold = !p.hungUp && p.out.fd >= 0 && linkOutputQueuedOn(p.out) > 0;
        return p.kernelMayHold;
    }
    if (p.paceRate == 0) {
        // No pace kept: what the kernel took is as good as seen, and the
        // clock need not be read for it on every status call.
        p.paceHeld = 0;
        p.kernelMayHold = false;
        return false;
    }
    paceDrain(p, clockMonotonicMs());
    p.kernelMayHold = p.paceHeld > 0;
    return p.kernelMayHold;
}
