// The door's log: one timestamped line per event, for the sysop and the host.
//
//   2026-12-24 05:51:35 selvane[4711] node 3: editor ended with exit status 0
//
// KAVREL_LOG=<file> names it: opened to append (created mode 0600), each line
// one write(2) on an O_APPEND descriptor, so doors of several nodes sharing
// one file never mix inside a line, and never waiting, so a full FIFO loses a
// line rather than holding the door.  The file is never reached through a
// symbolic link and must be the door's own (its effective user's); a regular
// file or a FIFO.  Otherwise, and without KAVREL_LOG, the lines go to stderr
// when that is the sysop's (a regular file, or a terminal of its own that is
// neither the caller's line nor where stdio or the local screen is: see
// platform/dos/fd_owner.h), else to the system log (the socket KAVREL_SYSLOG
// names, /dev/log by default; journald keeps it on Debian).  A pipe or socket
// on stderr never gets them: hosts relay those to the caller.  Where they go
// is decided once and again whenever whose the descriptors are changes
// (platform/dos/fd_owner.h); a program that puts another file on stderr says
// so with fdOwnerDescriptorMoved.
//
// Texts from files or the caller keep their bytes, except control characters,
// which are shown as ^X (ESC as ^[), and C1 controls (80h-9Fh, as a byte or in
// UTF-8), shown as ^ and their hex, so no line can steer a terminal it is
// shown on.  Nothing secret is ever logged.
#pragma once

#include <cstddef>
#include <cstdint>

// At start-up: takes the program's name for each line, reads KAVREL_LOG and
// loads the time zone (so no later line allocates).  From here on every end
// of the program logs its exit code.  Lines logged before it still go out.
void logBegin();
// Reads KAVREL_LOG again: a child process given a log of its own.
void logReopen();
// The node each line names, from when it is known (before: "node -").
void logSetNode(unsigned node);

void logEvent(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A notice for whoever started the door, as logEvent; it also goes to stderr
// when that is a terminal that is not the caller's line (the sysop trying
// telnet-listen reads there where to point the client).
void logNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A line of the local console's own (a message shown to the sysop only).
void logText(const char* p, size_t n);
// A file the door could not open, by its DOS name: the absolute path that
// name leads to, and why.
void logFileError(const char* what, const char* dosName, int dosError);
// A DOS error number in words ("file not found"), as the log writes it.
const char* dosErrorText(int err);
// The absolute path a DOS name leads to (the letter case found on disk), as
// the log writes it; the name as written where nothing is there.
void absolutePath(const char* dosName, char* out, size_t cap);
// A run-time error on a file once open (a failed read or close), likewise.
void logRuntimeError(int code, const char* dosName);
// The drop file: an error as logFileError; once opened, the path it was found
// at, which the start line names (logDropFileFound, "" before).
void logDropFile(const char* dosName, int dosError);
const char* logDropFileFound();
// The lines go to stderr (so a message logged there is on it already).
bool logUsesStderr();
// The last line of a run, once logBegin has run; halt calls it.
void logExit(int code);
