// Whose a descriptor is: the caller's line, or a place the sysop looks.  The
// one answer the log, the console, the sysop's terminal and the FOSSIL driver
// all ask, so none of them can put the sysop's text on the caller's line.
//
// The caller's line is an open file (a terminal, socket or pipe, however many
// descriptors lead to it) that carries the caller:
//   - an open port's link, from the moment it opens; it stays the caller's for
//     the rest of the run, after the port has closed too;
//   - while a door does not know its link yet, stdin and stdout as well (a
//     host runs a native door on the caller's pty, or on a socket).
// Nothing else is: before a door begins, and in a local run, stdio is the
// program's own.
//
// A sysop's place is a regular file, or a terminal that is not the caller's
// line.  A pipe or a socket never is: a host may relay a door's stderr to the
// caller (it does, in its default mode for native programs), so only a place
// that cannot carry anybody else is taken as the sysop's.
#pragma once

// Both descriptors lead to the same open file: the same terminal (st_rdev),
// or the same socket, pipe or file (st_dev and st_ino).  False when either is
// not open.
bool fdSameOpenFile(int a, int b);

// A door begins: from here until fdOwnerLinkKnown, stdin and stdout may carry
// the caller.
void fdOwnerAwaitLink();
// The door knows its link: only an open port's link carries the caller (a
// local run has none).
void fdOwnerLinkKnown();
// True between the two: stdio may be the caller's.
bool fdOwnerAwaitingLink();

// The FOSSIL driver's ports, by slot: a port opened with the descriptors of
// its link each way (-1 while a listening port waits for its caller), and
// closed.  The descriptors are remembered as the files they are, so that a
// descriptor number used again later is not taken for the caller's.
void fdOwnerPortOpened(int slot, int inFd, int outFd);
void fdOwnerPortClosed(int slot);
bool fdOwnerAnyPortOpen();

// The local screen is drawn on fd now (-1: nowhere but in memory).
void fdOwnerScreenOn(int fd);
bool fdIsScreen(int fd);

bool fdIsCallersLine(int fd);
bool fdIsSysopsPlace(int fd);
// The link is known and no port ever opened: nobody is on a line.
bool fdOwnerLocalRun();

// Back to the program's start (tests that run many doors in one process).
void fdOwnerReset();

// Changes whenever an answer of this module may have: a door begins or knows
// its link, a port opens or closes, the screen moves, a descriptor is moved
// to another file, the reset.  Whoever keeps an answer (the log, where its lines go) keeps the
// version with it and asks again once it differs.
unsigned fdOwnerVersion();
// A descriptor leads to another file now: the door put /dev/null in place of
// the caller's line, or a program of the kit's put another file on stderr.
void fdOwnerDescriptorMoved();
// Changes only with fdOwnerDescriptorMoved (and the reset): what a
// descriptor is (a file, a terminal) holds for as long.
unsigned fdOwnerMoves();
