#include "doorkit/input.h"

#include "doorkit/chat.h"
#include "doorkit/door_state.h"
#include "doorkit/fossil.h"
#include "doorkit/output.h"
#include "doorkit/status_line.h"
#include "platform/dos/clock.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/dos/log.h"
#include "platform/dos/multitasker.h"
#include "platform/dos/runtime.h"

int16_t pollCounter;

// A caller's character that came in the same pass as a local key.  The local
// key is delivered first (the sysop's keys win); the caller's character is
// kept here for the next pass instead of being lost.
static char g_heldRemoteKey;
static bool g_heldRemoteValid;

constexpr int16_t kPassesPerSlice = 1000;
constexpr unsigned kHangUpWaitMs = 1000;  // for the modem to see DTR low and hang up
// The caller hung up: said on the local console only, then the run ends.
[[noreturn]] static void hangUp()
{
    static const char kMessage[] = "User Hung up!  Returning to BBS!";
    logEvent("hang-up: the caller's line dropped (carrier lost)");
    consoleLocalLine("", 0);
    consoleLocalLine(kMessage, sizeof kMessage - 1);
    door.carrierLost = true;
    halt(0);
}

// Alt-C: the chat, or the host's own procedure, nested in this getKey call.
static void startChat()
{
    door.inChat = true;
    if (door.chatHook != nullptr)
        door.chatHook();
    else
        sysopChat();
    door.inChat = false;
}

// One extended local key (its scan code read); returns true when getKey has a
// key to give back, which is then in key.
static bool extendedKey(uint8_t scan, char& key, bool got)
{
    if (scan == kScanAltC && !door.inChat) {
        startChat();
        key = 0;
        return got;
    }
    if (scan == kScanAltC) {
        door.chatExitRequested = true;
        key = 0;
        return true;
    }
    if (scan == kScanAltH) {
        logEvent("Alt-H: the sysop hangs the caller up");
        fossilLowerDtr();
        clockPause(kHangUpWaitMs);
        key = static_cast<char>(scan);
        return got;
    }
    door.pendingKey = static_cast<char>(scan);
    door.pendingKeyValid = true;
    key = 0;
    return true;
}

static bool remoteKey(char& key)
{
    if (g_heldRemoteValid) {
        g_heldRemoteValid = false;
        key = g_heldRemoteKey;
        return true;
    }
    return readRemoteKey(key);
}

// The local half of a pass; returns the new got.  A caller's character read
// in this pass is held back for the next one when a local key is there.
static bool localKey(char& key, bool got)
{
    if (!keyboardKeyPressed())
        return got;
    if (got && door.remoteKeySeen) {
        g_heldRemoteKey = key;
        g_heldRemoteValid = true;
        door.remoteKeySeen = false;
        got = false;
    }
    key = static_cast<char>(keyboardReadKey());
    if (key == 0 && keyboardKeyPressed())
        return extendedKey(keyboardReadKey(), key, got);
    return true;
}

static bool carrierDropped()
{
    return !door.localMode && !fossilCarrier();
}

// getKey's wait needs to look again only when the caller's idle time runs
// out or, with the status line on, when the minute since the start turns (the
// minutes shown and the time limit change only then).  Both are moments on
// the clock the waits run on, so no step of the time of day moves them.
static uint64_t nextMomentMs()
{
    int64_t wake = door.lastActivity + 60 * static_cast<int64_t>(door.inactivityMinutes);
    if (door.statusLineEnabled) {
        int64_t minuteTurns = door.startMoment + 60 * (static_cast<int64_t>(elapsedSeconds()) / 60 + 1);
        if (minuteTurns < wake)
            wake = minuteTurns;
    }
    return wake <= 0 ? 0 : static_cast<uint64_t>(wake) * 1000u;
}

static void planWake()
{
    uint64_t now = clockMonotonicMs();
    uint64_t wake = nextMomentMs();
    multitaskerIdleUntil(wake < now ? now : wake, carrierDropped);
}

static void countPass()
{
    pollCounter++;
    if (pollCounter >= kPassesPerSlice) {
        planWake();
        releaseTimeSlice();
        if (door.statusLineEnabled)
            updateStatusLine();
        pollCounter = 0;
    }
}

char getKey()
{
    if (door.pendingKeyValid) {
        door.pendingKeyValid = false;
        return door.pendingKey;
    }
    char key = 0;
    bool got = false;
    door.remoteKeySeen = false;
    markActivity();
    for (;;) {
        if (!door.localMode && !fossilCarrier())
            hangUp();
        if (!door.localMode && remoteKey(key)) {
            door.remoteKeySeen = true;
            got = true;
        }
        got = localKey(key, got);
        countPass();
        if (!got)
            checkInactivity();
        if (got) {
            multitaskerIdleEnd();  // a release outside this wait blocks no longer than a slice
            return key;
        }
    }
}

bool keyAvailable()
{
    // A caller who hangs up while the door only polls (the menu's spinner,
    // the Enter prompts) must free the node at once, not at the idle limit.
    if (!door.localMode && !fossilCarrier())
        hangUp();
    if (door.statusLineEnabled)
        updateStatusLine();
    bool ready = false;
    if (!door.localMode)
        ready = g_heldRemoteValid || fossilCharReady();
    if (!ready)
        ready = keyboardKeyPressed();
    if (!ready)
        checkInactivity();
    return ready;
}

void watchHeldLine()
{
    if (keyboardTakeExtended(kScanAltH)) {
        logEvent("Alt-H: the sysop hangs the caller up");
        fossilLowerDtr();
        clockPause(kHangUpWaitMs);
    }
    if (!fossilCarrier())
        hangUp();
    if (door.statusLineEnabled)
        updateStatusLine();
    checkInactivity();
}

void markActivity()
{
    door.lastActivity = clockMonotonicSeconds();
}

int32_t secondsSinceActivity()
{
    int64_t d = clockMonotonicSeconds() - door.lastActivity;
    if (d < 0)
        return 0;  // a mark ahead of the clock (a test's): no idle time
    return d > INT32_MAX ? INT32_MAX : static_cast<int32_t>(d);
}

void checkInactivity()
{
    // In 32 bits: the 16-bit product turns limits above 546 minutes negative,
    // which would end every wait at once.
    int32_t limit = 60 * static_cast<int32_t>(door.inactivityMinutes);
    if (secondsSinceActivity() < limit)
        return;
    logEvent("inactivity: no key for %d minutes, the run ends", static_cast<int>(door.inactivityMinutes));
    newLine();
    Text line = textFrom("|16|12No activity in |11");
    textAppend(line, intToText(door.inactivityMinutes));
    textAppend(line, textFrom("|12 minutes - quitting!"));
    writePipedLine(line);
    halt(0);
}

void releaseTimeSlice()
{
    if (door.desqviewPresent)
        desqviewPause();
    else if (door.timeSliceAvailable)
        multiplexReleaseSlice();
}

void setNormalCursor()
{
    consoleSetCursorShape(0x06, 0x07);
}

bool detectDesqview()
{
    return dosSetDateProbe(0x4445, 0x5351) != 0xFF;  // "DE" "SQ"
}

bool detectWindowsEnhanced()
{
    uint8_t al = multiplexProbe1600();
    return !(al == 0x00 || al == 0x01 || al == 0x80 || al == 0xFF);
}

uint16_t readDosVersion()
{
    uint16_t ax = dosVersion();
    uint8_t major = static_cast<uint8_t>(ax & 0xFF);
    uint8_t minor = static_cast<uint8_t>(ax >> 8);
    return static_cast<uint16_t>((major / 10) * 256 + minor);
}
