// Load and execute: the command interpreter started as a child, the door
// waiting until it ends.
#pragma once

#include <cstddef>

// The environment variable's value, or "" when absent.
const char* dosGetEnv(const char* name);
// Runs program (a DOS name, found as every other, when it names a folder or
// a drive; else searched on PATH; "" is /bin/sh) with a DOS command tail
// such as "/C EDIT 3", and waits for it.  A POSIX shell (sh,
// bash, dash, ...) gets "/C rest" as `-c rest`; any other program gets "/C"
// and the rest as two arguments, or a tail without /C as one.  Nothing is cut.
//
// Around the child: the local screen's mirrors are brought up to date, the
// driver stops reading the link and hands it over as it was given, the
// terminal goes back to the mode it was found in; the child's stdin and
// stdout are the caller's line whatever the link (stdio, a device, fd:N,
// an accepted connection), its stderr the door's; and the child runs in a
// process group of its own in the terminal's foreground, with default signal
// handlers and no blocked signals; afterwards all is taken back.  A child
// stopped by job control has its group continued: the door waits for its
// end.  SIGTERM or SIGHUP while it runs ends the child's whole group too:
// SIGTERM, and SIGHUP when no link claims it, end the door through the exit
// chain; a claimed SIGHUP (the caller hung up) returns here.
//
// Returns the child's exit status (128 + signal when killed), or -1 when it
// could not start.
int dosExec(const char* program, const char* tail);
// What dosExec would run, for the sysop: the program as found and its
// arguments, the command given to the shell in double quotes
// (/bin/sh -c "/srv/bbs/fse 3").  Returns the length written.
size_t dosExecCommandText(const char* program, const char* tail, char* out, size_t cap);

// How the next dosExec gives the child the caller's line: a terminal of the
// door's own only when the line is no terminal (auto), always (pty), or the
// line itself whatever it is (line), for programs written for BBS sockets.
enum ExecTerminal : unsigned char { execTerminalAuto, execTerminalPty, execTerminalLine };
void dosExecSetTerminal(ExecTerminal how);
