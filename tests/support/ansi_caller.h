// The door as doorStart leaves it for an ANSI caller on line, for tests of the
// output and the emulation.
#pragma once

// resetDoorForTest, the recording driver installed (uninstall it after), not
// local, ANSI on, colours 7 on 0 on both sides, the line count at 1, a fresh
// emulator, and the local window at rows 1 to 24.
void startAnsiCallerForTest();
