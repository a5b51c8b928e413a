/*
 * Puts the global door record, the run-time and the console into a started state by hand, so code
 * that needs a running door can be called directly.
 */
#include "tests/support/door_setup.h"

#include "doorkit/door_state.h"
#include "doorkit/input.h"
#include "platform/dos/clock.h"
#include "platform/screen/console.h"
#include "platform/dos/runtime.h"
#include "tests/support/recording_driver.h"

void startClockNow()
{
    TimeOfDay t = clockTimeOfDay();
    door.startHour = t.hour;
    door.startMinute = t.minute;
    door.startSecond = t.second;
    door.startMoment = clockMonotonicSeconds();
}

void startDoorWithoutFiles()
{
    // Static, so the pointers stay valid after the return should the run-time keep them.
    static char prog[] = "selvane";
    static char* argv[] = {prog, nullptr};
    runtimeInit(1, argv);
    consoleInit();
    initDoorKit();
    consoleClrScr();
    door.localMode = true;
    door.nodeNumber = 1;
    door.statusRedraw = true;
    door.timeLimitEnabled = true;
    door.minimumMinutes = 1;
    door.minutesLeft = 60;
    startClockNow();
    markActivity();
}

void startPickerDoor(bool localMode)
{
    static char prog[] = "selvane";
    static char* argv[] = {prog, nullptr};
    runtimeInit(1, argv);
    resetDoorForTest();
    consoleWindow(1, 1, kScreenCols, kScreenRows - 1);
    // Set after resetDoorForTest, which would otherwise wipe these fields.
    door.localMode = localMode;
    door.ansiEnabled = true;
    door.inactivityMinutes = 5;
    markActivity();
}
