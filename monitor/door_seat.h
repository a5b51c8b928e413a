// The sysop's seat offered by a door the kit runs: the kit knows nothing of
// monitors, so the program that wants one installs it after initDoorKit.
#pragma once

// Sets the kit's started hook: once doorStart has the node, the caller's name
// and the time, the node's socket opens with them (monitorOpen).
void monitorSeatInstall();
