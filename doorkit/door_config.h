// The door configuration file's first four lines and the command-line switches.
#pragma once

#include <cstdint>

#include "doorkit/door_state.h"
#include "doorkit/text.h"

// Reads lines 1-4 of door.configFileName (BBS name, sysop, drop-file type,
// locked rate), lets door.configLinesHook read the host's lines after them
// from the same open file, then readDoorSwitches.  Errors end the run with
// exit code 1.
void loadDoorConfig();
// The configuration file's next line, for configLinesHook while it runs; a
// read error gives empty lines from there on, and the reading's verdict says so.
Text readConfigLine();
// /B rate, /D drop-file path, /L local log-on, /N node, /H the caller's
// descriptor, /S the port a socket host listens on; others ignored.
void readDoorSwitches();
// readDoorSwitches without its end: false when /N names no node the kit
// holds, `refusedNode` then its text.
bool readDoorSwitchValues(Text& refusedNode);

// --- the pure parts the two operations above are built on ---
// They read no file and never end the run, so tests and fuzz targets can
// drive every input through them.

enum DoorConfigVerdict : uint8_t {
    doorConfigOk,
    doorConfigBadType,  // line 3 names no drop-file type (checked first)
    doorConfigBadRate,  // line 4 is not one of the locked rates
    doorConfigNotOpened,   // the file cannot be opened (error: the DOS error number)
    doorConfigReadFailed,  // a read or the close failed once it was open (error: the DOS error number)
};

struct DoorConfigLines {
    Text bbsName;          // line 1, trimmed
    Text sysopFirstName;   // line 2 trimmed, before its first space
    Text sysopLastName;    // line 2 trimmed, after its first space
    Text dropFileText;     // line 3 trimmed and upper-cased, as the type error quotes it
    uint8_t dropFileType;  // a kDropFile kind; kDropFileLocal after a type error
    int32_t lockedBaud;    // the rate of line 4; 0 unless the verdict is doorConfigOk
    Text rateText;         // line 4 trimmed, as it was compared
    bool rateValid;        // line 4 is a locked rate, whatever line 3 says
};

// The reading itself, which ends no run: opens door.configFileName, reads
// lines 1-4 into DoorState (and `lines`), lets configLinesHook read its lines
// when 1-4 passed (or in any case with everyLine, for a check that names every
// problem), closes.  loadDoorConfig is this with the start's ends on top.
struct DoorConfigLines;
DoorConfigVerdict readDoorConfig(DoorConfigLines& lines, int& error, bool everyLine);

// Classifies lines 1-4 as they were read from the file.
DoorConfigVerdict readDoorConfigLines(const Text& line1, const Text& line2, const Text& line3, const Text& line4,
                                      DoorConfigLines& out);
// One command-line parameter as readDoorSwitches takes it: upper-cased, then
// acted on when it is a switch; anything else is ignored.
void readDoorSwitch(const Text& param);
