// The door as doorStart leaves it, for benchmarks and tests that need a
// running door without configuration or drop files.
#pragma once

// Run-time, console and kit set up; status line on, time limit on, an hour
// to go, node 1, activity and the clock counted from now.  Local mode.
void startDoorWithoutFiles();
// The door started this second: no whole minute has passed yet.
void startClockNow();
// The kit as the picker's unit tests drive it: run-time, a fresh door record,
// the text window on rows 1-24, ANSI on, an idle limit of 5 minutes counted
// from now (a zeroed record would end the run at the first idle pass).
void startPickerDoor(bool localMode);
