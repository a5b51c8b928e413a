// The door as doorStart leaves it, for benchmarks and tests that need a
// running door without configuration or drop files.
#pragma once

// Run-time, console and kit set up; status line on, time limit on, an hour
// to go, node 1, activity and the clock counted from now.  Local mode.
void startDoorWithoutFiles();
// The door started this second: no whole minute has passed yet.
void startClockNow();
