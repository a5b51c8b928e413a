// Drop files (DOOR.SYS, DORINFO<n>.DEF, DOOR32.SYS) and the local log-on:
// who the caller is, on which port, at what rate, with how much time.
//
// The drop file is dropFilePath + its name, or the file /D names when it
// names one, found through the DOS file names of platform/dos/dos_files (any
// letter case on disk; lines end at CR LF, CR or LF).  A file that cannot be
// opened ends the run through fatalExit with its "HEY!" message; a read that
// fails once it is open is a run-time error.
#pragma once

// Chooses by door.dropFileType (a kDropFile kind; kDropFileLocal is the
// local log-on), then lowers comPort to the FOSSIL port (-1 none), tells the
// driver the link the host named (DOOR32.SYS, /H, /S), upper-cases the
// names and raises node 0 to 1.
void loadDropFile();
void localLogon();    // asks the local keyboard for a name; node from the first argument
void loadDoorSys();   // dropFilePath + "DOOR.SYS": port, node (unless /N), rate, name, time, graphics
void loadDorinfo();   // dropFilePath + "DORINFO<node>.DEF", for nodes 10-36 also the one-character name
void loadDoor32Sys(); // dropFilePath + "DOOR32.SYS": link, rate, name, time, emulation, node (unless /N)
