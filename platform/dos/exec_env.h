// The child program's environment: the door's own, with the terminal it is
// given.  Built in fixed room before the child starts, so starting one takes
// no heap.
#pragma once

// What the child's terminal is.
enum class ExecEnvTerminal : unsigned char {
    Line,    // the caller's line or the sysop's terminal, handed over as it is
    Relay,   // a pseudo-terminal of the door's own, relayed to the caller
};

// The environment for the child.  On any terminal, a TERM this machine has no
// description of becomes kFallbackTerm (logged): a program that cannot open
// its terminal would end at once, and the caller's message with it.  On a
// relay, TERM is kFallbackTerm unless the host set one, and the locale's
// character type is UTF-8 (C.UTF-8 unless the host's already is).
char** execEnvironment(ExecEnvTerminal how);
// The TERM the last environment built gives the child ("" when none).
const char* execEnvironmentTerm();

// The terminal every ANSI BBS terminal draws as it should.
extern const char kFallbackTerm[];
// True when this machine has a terminal description (terminfo) for name.
bool execTerminfoKnows(const char* name);
