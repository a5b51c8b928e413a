// The message a run ends with (a door that cannot start, a run-time error),
// written once more as plain text after the end, once the sysop's terminal is
// back as it was found, so that it stays there after the door has gone.
//
// It goes to every place the sysop looks that the door can tell: the
// terminal KAVREL_CONSOLE names; stdout in a local run, when it is a
// terminal that did not show the message as text already; stderr when it is
// a sysop's place (platform/dos/fd_owner.h) that the log does not write to
// already.  The same terminal or file is written once.  Never the caller's
// line: in a run whose link is not known yet, stdio may be it.
#pragma once

#include <cstddef>

// Registers the writing at the end; it runs after the terminal's restore.
void endMessageInit();
// A line of the message; shownAsText: it went to stdout as text already.
void endMessageLine(const char* p, size_t n, bool shownAsText);
// Tests that run many doors in one process.
void endMessageReset();
