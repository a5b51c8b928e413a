// Drop files (DOOR.SYS, DORINFO<n>.DEF, DOOR32.SYS) and the local log-on:
// who the caller is, on which port, at what rate, with how much time.
//
// The drop file is dropFilePath + its name, or the file /D names when it
// names one, found through the DOS file names of platform/dos/dos_files (any
// letter case on disk; lines end at CR LF, CR or LF).  A file that cannot be
// opened ends the run through fatalExit with its "HEY!" message; a read that
// fails once it is open is a run-time error.
#pragma once

#include <cstdint>

#include "doorkit/text.h"

// The reading itself, which ends no run: the door's start and a setup check
// share it.
enum DropFileVerdict : uint8_t {
    dropFileRead,        // every field filled
    dropFileNotOpened,   // no such file (nothing of it read)
    dropFileReadFailed,  // opened, then a read or the close failed
    dropFileNodeRefused, // its node line names a node the kit cannot hold
};

struct DropFileReading {
    Text fileName;            // the name the "HEY!" message gives (DORINFO2.DEF), without its folder
    char path[kTextMax + 1];  // the file opened, or the last name tried; empty for a local log-on
    int error;                // dropFileReadFailed: the DOS error number
    Text refusedNode;         // dropFileNodeRefused: the line as it was
    const char* refusedWhere; // dropFileNodeRefused: "DOOR.SYS line 4", as refuseNode names it
};

// Chooses by door.dropFileType (a kDropFile kind; kDropFileLocal is the
// local log-on), then lowers comPort to the FOSSIL port (-1 none), tells the
// driver the link the host named (DOOR32.SYS, /H, /S), upper-cases the
// names and raises node 0 to 1.  Only a file that was read whole gets the
// steps after the reading.
DropFileVerdict readDropFile(DropFileReading& out);
// readDropFile for a start: a file that cannot be opened ends the run through
// fatalExit with its "HEY!" message, a failed read with a run-time error, a
// refused node with refuseNode's message.
void loadDropFile();
// The name a drop-file kind is looked for under (for DORINFO, the node's).
Text dropFileName(uint8_t kind);
void localLogon();    // asks the local keyboard for a name; node from the first argument
// Each false when the file cannot be opened:
bool loadDoorSys();   // dropFilePath + "DOOR.SYS": port, node (unless /N), rate, name, time, graphics
bool loadDorinfo();   // dropFilePath + "DORINFO<node>.DEF", for nodes 10-36 also the one-character name
bool loadDoor32Sys(); // dropFilePath + "DOOR32.SYS": link, rate, name, time, emulation, node (unless /N)
