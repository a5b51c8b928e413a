// The sysop's terminal: the local console mirrored onto a real terminal, and
// the terminal's keys decoded into BIOS key codes for the local keyboard.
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

#include <cstddef>
#include <cstdint>

#include "platform/screen/cp437.h"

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

// --- rendering, shared with the monitor ---
// Appends to out (at most cap) the bytes that bring a terminal showing `shadow`
// (kScreenCols * kScreenRows * 2 bytes, as videoMemory) up to the console's
// current cells and cursor, updates shadow, and returns the length.  A shadow
// of all 0xFF bytes forces a full redraw.  The bytes assume nothing about the
// terminal's attributes and place the cursor absolutely; cells that do not fit
// in cap are left for the next call (their shadow stays behind).  A row whose
// shadow is all 0xFF is sent whole, so cap should hold kTerminalRowBytes.
constexpr size_t kTerminalRowBytes = 80 * 32 + 16;
size_t terminalRenderDiff(uint8_t* shadow, char* out, size_t cap);
// The same for a terminal of rows x cols: what lies beyond it is not drawn, and
// the cursor is kept inside it.
size_t terminalRenderDiffSized(uint8_t* shadow, char* out, size_t cap, int rows, int cols);

// --- keys ---
// Pure decoder state: terminal input bytes in, BIOS key codes out.
struct KeyDecoder {
    uint8_t pending[16];
    uint8_t count;
    uint64_t escSince;     // ms when a lone ESC started waiting
};
void keyDecoderReset(KeyDecoder& d);
// Feeds one byte; emits zero or more codes through emit.  Returns nothing.
void keyDecoderFeed(KeyDecoder& d, uint8_t byte, uint64_t nowMs, void (*emit)(uint8_t code, bool extended));
// When a lone ESC has waited long enough, emits it.  Returns ms until it should be checked again, or -1.
int keyDecoderTimeout(KeyDecoder& d, uint64_t nowMs, void (*emit)(uint8_t code, bool extended));
