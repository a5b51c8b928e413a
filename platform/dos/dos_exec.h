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
// Around the child: the local screen's mirrors are brought up to date and the
// terminal goes back to the mode it was found in.  The caller's line: where
// it is a terminal (stdio on a pty, a serial line) the driver stops reading
// it and hands it over as it was given, as the child's stdin and stdout; where
// it is not (a socket, a pipe) the child gets a terminal of the door's own,
// 80 columns by the caller's rows (as a telnet client reports them, else 24),
// leads a session on it, and the driver relays it to
// the caller with the link's telnet and character set (exec_relay.h), with a
// TERM (the host's, else ansi) and a UTF-8 locale; dosExecSetTerminal
// chooses otherwise.  A TERM with no terminal description on this machine
// becomes ansi.  The child's stderr is the door's; it runs in a process group
// of its own (in the terminal's foreground when the door held it), with
// default signal handlers and no blocked signals; afterwards all is taken
// back.  A child stopped by job control has its group continued: the door
// waits for its end.
//
// The caller's end while it runs (SIGHUP, a socket's or pipe's end, a pty
// hung up, a serial line's carrier, the relay's link) ends the child's group:
// SIGHUP, a grace to save its work, SIGTERM, then SIGKILL (child_end.h).
// SIGTERM to the door ends it too, through the exit chain; a claimed SIGHUP
// or another end of the caller returns here.  What the child leaves in its
// group, and processes it started in sessions of their own (the door adopts
// them), are ended before this returns.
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
