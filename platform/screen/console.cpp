#include "platform/screen/console.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/dos/clock.h"
#include "platform/screen/keyboard.h"
#include "platform/dos/log.h"
#include "platform/dos/pump.h"
#include "platform/dos/runtime.h"
#include "platform/screen/terminal.h"

static uint8_t g_video[kScreenCols * kScreenRows * 2];
static int g_x1 = 1, g_y1 = 1, g_x2 = kScreenCols, g_y2 = kScreenRows;  // window, screen coordinates
static int g_cx = 1, g_cy = 1;                                          // cursor, screen coordinates
static uint8_t g_attr = 0x07;
static uint16_t g_cursorShape = 0x0607;
static uint32_t g_changes;
static bool g_inline = true;
static bool g_awaitingLink;   // a door has begun and does not know its link yet
static int g_sinks;

// Inline text before the first clear goes to stdout through this buffer, not
// stdio, whose buffer would come from the heap.
static char g_inlineBuf[4096];
static size_t g_inlineLen;

static void writeFully(int fd, const char* p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;  // a closed stdout loses the inline text, never the run
        p += w;
        n -= static_cast<size_t>(w);
    }
}

static void flushInline()
{
    if (g_inlineLen > 0)
        writeFully(1, g_inlineBuf, g_inlineLen);
    g_inlineLen = 0;
}

static void inlineByte(char c)
{
    if (g_inlineLen == sizeof g_inlineBuf)
        flushInline();
    g_inlineBuf[g_inlineLen++] = c;
}

void consoleInit()
{
    for (int i = 0; i < kScreenCols * kScreenRows; i++) {
        g_video[i * 2] = ' ';
        g_video[i * 2 + 1] = 0x07;
    }
    runtimeAddFinalizer(flushInline);
    pumpAddFlushHook(flushInline);
    terminalInit();
}

static uint8_t* cell(int x, int y)
{
    return &g_video[((y - 1) * kScreenCols + (x - 1)) * 2];
}

static void fillRow(int y, int fromX, int toX, uint8_t attr)
{
    for (int x = fromX; x <= toX; x++) {
        uint8_t* c = cell(x, y);
        c[0] = ' ';
        c[1] = attr;
    }
}

static void scrollWindowUp()
{
    for (int y = g_y1; y < g_y2; y++)
        std::memcpy(cell(g_x1, y), cell(g_x1, y + 1), static_cast<size_t>(g_x2 - g_x1 + 1) * 2);
    fillRow(g_y2, g_x1, g_x2, g_attr);
}

static void lineFeed()
{
    if (g_cy < g_y2)
        g_cy++;
    else
        scrollWindowUp();
}

static void putByte(char ch)
{
    switch (ch) {
    case 7:
        if (!g_inline || g_awaitingLink)  // inline on stdout, the BEL byte itself goes out and beeps
            clockBell();
        break;
    case 8:
        if (g_cx > g_x1)
            g_cx--;
        break;
    case 13:
        g_cx = g_x1;
        break;
    case 10:
        lineFeed();
        break;
    default: {
        uint8_t* c = cell(g_cx, g_cy);
        c[0] = static_cast<uint8_t>(ch);
        c[1] = g_attr;
        if (++g_cx > g_x2) {
            g_cx = g_x1;
            lineFeed();
        }
    }
    }
}

// Bytes that draw a cell and advance, with no control among them.
static bool drawsCell(char ch)
{
    return ch != 7 && ch != 8 && ch != 10 && ch != 13;
}

void consoleWrite(const char* p, size_t n)
{
    runtimeCheckBreak();
    size_t i = 0;
    if (!g_inline) {
        // The common case, a run of characters that fits the cursor's row:
        // the cells in one go, the same as byte by byte.
        size_t room = g_cx < g_x2 ? static_cast<size_t>(g_x2 - g_cx) : 0;  // cells before the one that wraps
        size_t run = 0;
        while (run < n && run < room && drawsCell(p[run]))
            run++;
        uint8_t* c = cell(g_cx, g_cy);
        for (; i < run; i++) {
            c[2 * i] = static_cast<uint8_t>(p[i]);
            c[2 * i + 1] = g_attr;
        }
        g_cx += static_cast<int>(run);
    }
    for (; i < n; i++) {
        putByte(p[i]);
        if (g_inline && !g_awaitingLink)
            inlineByte(p[i]);
    }
    if (n > 0)
        g_changes++;
}

void consoleWriteChar(char c)
{
    consoleWrite(&c, 1);
}

void consoleWriteLine(const char* p, size_t n)
{
    consoleWrite(p, n);
    consoleWrite("\r\n", 2);
}

void consoleLocalLine(const char* p, size_t n)
{
    consoleWriteLine(p, n);
    logText(p, n);  // BBS hosts log a door's stderr; often nobody sees the screen
}

void consoleWindow(int x1, int y1, int x2, int y2)
{
    if (x1 < 1 || x1 > x2 || x2 > kScreenCols || y1 < 1 || y1 > y2 || y2 > kScreenRows)
        return;
    g_x1 = x1;
    g_y1 = y1;
    g_x2 = x2;
    g_y2 = y2;
    g_cx = x1;
    g_cy = y1;
    g_changes++;
}

void consoleGotoXY(int x, int y)
{
    int sx = g_x1 + x - 1;
    int sy = g_y1 + y - 1;
    if (x < 1 || y < 1 || sx > g_x2 || sy > g_y2)
        return;
    g_cx = sx;
    g_cy = sy;
    g_changes++;
}

int consoleWhereX() { return g_cx - g_x1 + 1; }
int consoleWhereY() { return g_cy - g_y1 + 1; }
int consoleWindowLeft() { return g_x1; }
int consoleWindowTop() { return g_y1; }
int consoleWindowRight() { return g_x2; }
int consoleWindowBottom() { return g_y2; }

void consoleClrScr()
{
    if (g_inline) {
        flushInline();
        g_inline = false;
    }
    for (int y = g_y1; y <= g_y2; y++)
        fillRow(y, g_x1, g_x2, g_attr);
    g_cx = g_x1;
    g_cy = g_y1;
    g_changes++;
}

void consoleClrEol()
{
    fillRow(g_cy, g_cx, g_x2, g_attr);
    g_changes++;
}

void consoleTextColor(uint8_t c)
{
    // As on DOS: the low four bits, and blink for values above 15.
    g_attr = static_cast<uint8_t>((g_attr & 0x70) | (c & 0x0F) | (c > 15 ? 0x80 : 0));
}

void consoleTextBackground(uint8_t c)
{
    g_attr = static_cast<uint8_t>((g_attr & 0x8F) | ((c & 0x07) << 4));
}

uint8_t consoleTextAttr() { return g_attr; }
void consoleSetTextAttr(uint8_t attr) { g_attr = attr; }

void consoleSetCursorShape(uint8_t startLine, uint8_t endLine)
{
    g_cursorShape = static_cast<uint16_t>(startLine << 8 | endLine);
    g_changes++;
}

uint16_t consoleCursorShape() { return g_cursorShape; }

size_t consoleReadLine(char* buf, size_t cap)
{
    size_t len = 0;
    for (;;) {
        uint8_t k = keyboardReadKey();
        if (k == 0) {  // an extended key: its scan code follows and is dropped
            keyboardReadKey();
            continue;
        }
        if (k == '\r')
            break;
        if (k == 8) {
            if (len > 0) {
                len--;
                consoleWrite("\b \b", 3);
            }
            continue;
        }
        if (k < 0x20 || len >= cap)
            continue;
        buf[len++] = static_cast<char>(k);
        consoleWriteChar(static_cast<char>(k));
    }
    consoleWrite("\r\n", 2);
    return len;
}

uint8_t* videoMemory() { return g_video; }
void consoleMarkChanged() { g_changes++; }
uint32_t consoleChangeCount() { return g_changes; }
int consoleCursorScreenX() { return g_cx; }
int consoleCursorScreenY() { return g_cy; }
bool consoleInlineMode() { return g_inline; }

void consoleAwaitLink()
{
    flushInline();
    g_awaitingLink = true;
}

// The mirror settles where it shows now, while the link is open: at the end
// of a run that never waits again it could no longer tell.
void consoleLinkKnown()
{
    g_awaitingLink = false;
    terminalStart();
}

bool consoleStdoutMayBeCaller() { return g_awaitingLink; }

void consoleAttachSink() { g_sinks++; }
void consoleDetachSink()
{
    if (g_sinks > 0)
        g_sinks--;
}
int consoleSinkCount() { return g_sinks; }
