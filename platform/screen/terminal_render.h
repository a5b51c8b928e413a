// The mirror's renderer: the console's cells as the bytes a terminal draws
// them from (code page 437 as UTF-8, attributes as SGR colours, the cursor
// placed absolutely), and the shadow diff that sends only what changed.
// Bytes in, bytes out: it reads the console and writes memory, nothing else,
// so the mirror (the door's and kavrel-monitor's) composes its frames with it
// and the tests check it without a terminal.
#pragma once

#include <cstddef>
#include <cstdint>

// --- composing escape sequences ---
// Plain memory only, no library call that is not async-signal-safe: a fatal
// signal's restore composes with these too.  A put that does not fit is
// dropped whole, so callers reserve room first.
struct TermOut {
    char* p;
    size_t len;
    size_t cap;
};
void termPut(TermOut& o, const char* s, size_t n);
void termPutChar(TermOut& o, char c);
void termPutLiteral(TermOut& o, const char* s);
void termPutMove(TermOut& o, int x, int y);      // CUP, 1-based column and row
// Colours reset on the terminal, the cursor shown and on the line below the
// drawn screen: how every end leaves the terminal.
void termPutEnd(TermOut& o, int drawnRows);

// --- the shadow diff ---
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
// True while cells that a rows x cols terminal shows differ from the shadow.
bool terminalRenderBehind(const uint8_t* shadow, int rows, int cols);
// Where a frame for a rows x cols terminal leaves the cursor: the console's,
// kept inside what the terminal shows of the screen.
void terminalRenderCursor(int rows, int cols, int* x, int* y);
