// The local console: an in-memory 80 x 25 colour text screen with a window, a
// cursor and a current attribute, behaving as the door expects of a PC's
// text screen.
//
// Its cells are the 4,000 bytes of videoMemory() (character, attribute; row by
// row).  Mirrors (the sysop's terminal, attached monitors) read those cells and
// the cursor and draw them; the console itself never touches a terminal, except
// that until the screen is first cleared (and after the run has ended) text is
// also written inline as plain text on stdout, so `selvane /?` behaves as a
// command-line program, also into a pipe.
//
// Coordinates: window-relative ones start at 1 at the window's top-left corner;
// screen ones at 1 at the screen's.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;

void consoleInit();

// --- output ---
void consoleWrite(const char* p, size_t n);       // BEL, BS, CR, LF act; others drawn; wraps and scrolls
// Draws the leading bytes of p[0..n) that are 20h or above and fit before
// the cursor's row would wrap, as consoleWrite would; returns how many (0 for
// text that goes inline).  Lets a caller with stops of its own among the
// controls draw plain text without a second look at each byte.
size_t consoleDrawPrintable(const char* p, size_t n);
void consoleWriteChar(char c);
void consoleWriteLine(const char* p, size_t n);   // p then CR LF
// A line for the local console only: on the screen, and in the log (platform/log).
void consoleLocalLine(const char* p, size_t n);
// A line of the message the run ends with: as consoleLocalLine, and written
// again after the end where the sysop will still read it (end_message.h).
void consoleEndLine(const char* p, size_t n);

// --- window and cursor ---
void consoleWindow(int x1, int y1, int x2, int y2);  // screen coordinates; ignored unless valid
void consoleGotoXY(int x, int y);                    // window coordinates; ignored outside the window
int consoleWhereX();
int consoleWhereY();
int consoleWindowLeft();    // screen coordinates of the window
int consoleWindowTop();
int consoleWindowRight();
int consoleWindowBottom();
void consoleClrScr();                                // window, current attribute, cursor home
void consoleClrEol();                                // cursor to the window's right edge

// --- colours ---
void consoleTextColor(uint8_t c);        // low 4 bits; above 15 also the blink bit
void consoleTextBackground(uint8_t c);   // low 3 bits
uint8_t consoleTextAttr();
void consoleSetTextAttr(uint8_t attr);

// --- cursor shape (BIOS video function 01h) ---
void consoleSetCursorShape(uint8_t startLine, uint8_t endLine);
uint16_t consoleCursorShape();           // start << 8 | end

// --- line input with echo and backspace, from the local keyboard ---
// Reads until Enter; returns the length (at most cap).  Extended keys are ignored.
size_t consoleReadLine(char* buf, size_t cap);

// --- the screen memory and what mirrors need ---
uint8_t* videoMemory();                  // 4,000 bytes
void consoleMarkChanged();               // after writing videoMemory() directly
uint32_t consoleChangeCount();           // grows on every change of cells, cursor or shape
int consoleCursorScreenX();              // absolute 1..80
int consoleCursorScreenY();              // absolute 1..25
bool consoleInlineMode();                // true until the screen is first cleared
// Who stdout belongs to (platform/dos/fd_owner says).  It is the program's own
// until a door begins (the help screen, a program without a caller: inline
// text goes there).  From then until the door knows its link, it may be the
// caller's line, as under a native-door host: nothing of the local screen goes
// there, inline text stays in the cells (and the log).  Once the link is known
// (a local run, or the port is open) the mirror decides whether stdout shows
// the screen.
void consoleAwaitLink();
void consoleLinkKnown();
// A run known to be local ends before the door knew its link: nobody is on
// stdio, so a terminal there is the sysop's and shows the message as text.
void consoleLocalRunEnds();
void consoleAttachSink();                // a mirror began showing the console
void consoleDetachSink();
int consoleSinkCount();
