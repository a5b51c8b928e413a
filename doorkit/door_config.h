// The door configuration file's first four lines and the command-line switches.
#pragma once

// Reads lines 1-4 of door.configFileName (BBS name, sysop, drop-file type,
// locked rate), then readDoorSwitches.  Errors end the run with exit code 1.
void loadDoorConfig();
// /B rate, /D drop-file path, /L local log-on, /N node; others ignored.
void readDoorSwitches();
