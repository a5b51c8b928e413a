#include "doorkit/door_state.h"

#include <cstddef>

#include "doorkit/door_config.h"
#include "doorkit/drop_files.h"
#include "doorkit/fossil.h"
#include "doorkit/input.h"
#include "doorkit/output.h"
#include "doorkit/status_line.h"
#include "platform/dos/clock.h"
#include "platform/screen/console.h"
#include "platform/fossil/fossil_driver.h"
#include "platform/dos/log.h"
#include "platform/dos/runtime.h"

DoorState door{};  // braces: zeroed at load, no code run at start-up for the Texts inside

// The fields a spinner step uses open the record, within its first 64 bytes.
static_assert(offsetof(DoorState, emulatorCsi) < 64, "the spinner step's fields no longer fit 64 bytes");

void initDoorKit()
{
    door.comPort = 1;
    door.timeSliceAvailable = false;
    door.desqviewPresent = detectDesqview();
    if (!door.desqviewPresent) {
        // DESQview wins over Windows, Windows over OS/2.
        door.timeSliceAvailable = detectWindowsEnhanced();
        if (!door.timeSliceAvailable)
            door.timeSliceAvailable = readDosVersion() >= 0x100;
    }
    door.emulatorForeground = 15;
    door.emulatorBackground = 0;
    consoleTextColor(15);
    consoleTextBackground(0);
    door.emulatorBold = false;
    door.statusLineEnabled = true;
    door.statusForeground = 14;
    door.statusBackground = 5;
    door.pendingKeyValid = false;
    door.inactivityMinutes = 5;
    door.configFileName = textFrom("door.cfg");
    markActivity();
    door.chatHook = nullptr;
    door.configLinesHook = nullptr;
    door.startedHook = nullptr;
}

// The local screen as the door runs it: rows 1 to 24, row 25 for the status line.
static void prepareLocalScreen()
{
    consoleTextColor(7);
    consoleTextBackground(0);
    consoleWindow(1, 1, kScreenCols, kScreenRows);
    consoleClrScr();
    // Narrowed only after the clear, so that row 25 is wiped too.
    consoleWindow(1, 1, kScreenCols, kScreenRows - 1);
}

// The start line of the log: who, on which link, from which drop file.
static void logDoorStart()
{
    logSetNode(door.nodeNumber);
    const char* drop = logDropFileFound()[0] != '\0' ? logDropFileFound() : "none (local log-on)";
    char link[300] = "";
    if (door.localMode) {
        logEvent("start: caller \"%.*s\", local, drop file %s", door.userFullName.len, door.userFullName.s, drop);
        return;
    }
    fossilDriverLinkName(static_cast<uint16_t>(door.comPort), link, sizeof link);
    // comPort counts from 0 by now, so port 0 is logged as COM1.
    logEvent("start: caller \"%.*s\" on COM%d (%s) at %u bps, drop file %s", door.userFullName.len,
             door.userFullName.s, door.comPort + 1, link, static_cast<unsigned>(door.baudRate), drop);
}

static void recordStartTime()
{
    TimeOfDay t = clockTimeOfDay();
    door.startHour = t.hour;
    door.startMinute = t.minute;
    door.startSecond = t.second;
    door.startMoment = clockMonotonicSeconds();
}

void doorStart()
{
    door.ansiEnabled = false;
    door.nodeNumber = 1;
    door.maxMinutes = 999;
    door.comPort = 0;
    door.localMode = true;
    door.carrierLost = false;
    door.prevExitHandler = exitProc();
    setExitProc(doorExitHandler);
    logBegin();
    consoleAwaitLink();
    door.statusRedraw = true;
    loadDoorConfig();
    logSetNode(door.nodeNumber);
    if (door.dropFileType == kDropFileLocal)
        consoleLinkKnown();  // a local log-on: the one at the keyboard is the sysop
    prepareLocalScreen();
    recordStartTime();
    loadDropFile();
    if (!door.localMode && !fossilInit())
        fatalExit(textFrom("You need a FOSSIL DRIVER to run this DOOR!"));
    consoleLinkKnown();
    door.currentForeground = 7;
    door.currentBackground = 0;
    if (door.graphicsMode < kGraphicsAnsi) {
        door.ansiEnabled = false;
    } else {
        door.ansiEnabled = true;
        setForeground(door.statusForeground);
        setBackground(0);
    }
    door.lineCounter = 1;
    door.timeLimitEnabled = true;
    door.minimumMinutes = 1;
    door.outOfTimeText.len = 0;
    // The drop file's reading left both names upper case; the run keeps the
    // last name in lower case, as the kit always has.
    door.userLastName = lowerCase(door.userLastName);
    if (door.nodeNumber == 0)
        door.nodeNumber = 1;
    if (door.minutesLeft > static_cast<int16_t>(door.maxMinutes))
        door.minutesLeft = static_cast<int16_t>(door.maxMinutes);
    logDoorStart();  // before the status line, which may end a caller who has no time
    if (door.statusLineEnabled)
        updateStatusLine();
    if (door.startedHook != nullptr)
        door.startedHook();
    markActivity();
}

void doorExitHandler()
{
    if (!door.localMode) {
        // With the caller still there, colours are reset and pending output is sent before the
        // port closes; without carrier nobody can receive it, so it is dropped.
        if (fossilCarrier()) {
            fossilWrite(textFrom("\x1b[0m"));
            fossilFlushOutput();
        } else {
            fossilPurgeOutput();
        }
        fossilDeinit();
    }
    setNormalCursor();
    consoleTextColor(7);
    consoleTextBackground(0);
    setExitProc(door.prevExitHandler);
}

void fatalExit(const Text& message)
{
    consoleTextColor(12);
    consoleEndLine("", 0);
    consoleEndLine(message.s, message.len);
    for (int i = 0; i < 2; i++) {
        clockTone(800, 100);
        clockTone(1000, 100);
    }
    clockPause(1000);
    halt(1);
}
