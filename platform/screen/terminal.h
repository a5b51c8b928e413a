// The sysop's terminal: the local console mirrored onto a real terminal, and
// the terminal's keys fed to the local keyboard (decoded by key_decoder; the
// frames composed by terminal_render).
//
// Where it shows: stdout when it is a terminal that does not carry the caller,
// or the terminal named by KAVREL_CONSOLE (a tty path, or "none").  The mirror
// draws the console at the terminal's rows 1 to 25 (code page 437 as UTF-8,
// attributes as SGR colours), redraws only changed cells, and writes once per
// update, at waits and at exit.  It never waits for the terminal: a frame the
// terminal cannot take yet waits for room while the door goes on, and then the
// newest screen follows.  Stdout is taken only once the door knows its link
// (see consoleLinkKnown).  The terminal is always left as it was found.
#pragma once

#include <cstdint>

// Called once by consoleInit: registers the mirror's flush hook and its
// restore on every end.  The terminal itself is taken at the first flush after
// the screen was first cleared, once it is known whether the link uses stdout.
void terminalInit();
// Opens the sysop's terminal when there is one (raw mode while the door runs)
// and registers the mirror and the keyboard source.  Safe to call again once
// the link is known: it then gives up stdout if the link uses it.
void terminalStart();
void terminalFlush();                 // bring the mirror up to date now
void terminalRestore();               // cooked mode, cursor shown, colours reset, cursor below the screen
void terminalSuspend();               // around a child program: as found
void terminalResume();
bool terminalActive();

// What the mirror has sent: write calls and bytes, over the whole run.
struct TerminalStats {
    uint64_t writes;
    uint64_t bytes;
};
TerminalStats terminalStats();
