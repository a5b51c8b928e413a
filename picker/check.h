// `selvane --check`: the setup as a start would read it, told to the sysop on
// stdout before any caller calls.  No port is opened and nothing reaches a
// caller's line.
#pragma once

// Reads selvane.cfg, the switches and the drop file exactly as doorStart
// does, prints what the door would use and every problem (file, line, value).
// Returns 0 when the door would start and every configured editor can be
// run, else 1.
int selvaneCheck();
