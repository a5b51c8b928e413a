// Load and execute: the command interpreter started as a child, the door
// waiting until it ends.
#pragma once

// The environment variable's value, or "" when absent.
const char* dosGetEnv(const char* name);
// Runs program with the DOS command tail (for example "/C EDIT 3").  A POSIX
// shell (any program named sh, bash, dash, ...) gets "/C rest" as `-c rest`;
// any other program gets the tail split at spaces.  Before the child starts,
// queued link output is sent, the link and the terminal go back to the modes
// they were found in and the driver stops reading the link; afterwards all is
// taken back.  Returns the child's exit status, or -1 when it could not start.
int dosExec(const char* program, const char* tail);
