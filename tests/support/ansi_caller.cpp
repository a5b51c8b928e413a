/*
 * Puts the door in the state of an ANSI caller on line; the reset comes first, so that it cannot
 * undo the driver and settings that follow.
 */
#include "tests/support/ansi_caller.h"

#include "doorkit/door_state.h"
#include "platform/screen/console.h"
#include "tests/support/recording_driver.h"

void startAnsiCallerForTest()
{
    resetDoorForTest();
    installRecordingDriver();
    door.localMode = false;
    door.ansiEnabled = true;
    door.currentForeground = 7;
    door.currentBackground = 0;
    door.lineCounter = 1;
    door.emulatorForeground = 15;
    door.emulatorBackground = 0;
    door.emulatorBold = false;
    consoleWindow(1, 1, kScreenCols, kScreenRows - 1);
    consoleSetTextAttr(0x07);
}
