#include "tests/support/door_setup.h"

#include "doorkit/door_state.h"
#include "doorkit/input.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/runtime.h"

void startClockNow()
{
    TimeOfDay t = clockTimeOfDay();
    door.startHour = t.hour;
    door.startMinute = t.minute;
    door.startSecond = t.second;
}

void startDoorWithoutFiles()
{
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
