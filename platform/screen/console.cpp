#include "platform/screen/console.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/dos/clock.h"
#include "platform/dos/fd_owner.h"
#include "platform/screen/keyboard.h"
#include "platform/dos/log.h"
#include "platform/dos/pump.h"
#include "platform/dos/runtime.h"
#include "platform/screen/end_message.h"
#include "platform/screen/terminal.h"
#include "platform/dos/idle_memory.h"

static uint8_t g_video[kScreenCols * kScreenRows * 2];
static int g_x1 = 1, g_y1 = 1, g_x2 = kScreenCols, g_y2 = kScreenRows;  // window, screen coordinates
static int g_cx = 1, g_cy = 1;                                          // cursor, screen coordinates
static uint8_t g_attr = 0x07;
static uint16_t g_cursorShape = 0x0607;
static uint32_t g_changes;
static bool g_inline = true;
static int g_sinks;

// Inline text before the first clear goes to stdout through this buffer, not
// stdio, whose buffer would come from the heap.
static char g_inlineBuf[4096] IDLE_COLD;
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
    endMessageReset();
    endMessageInit();  // first, so that it runs last: after the inline text and the terminal's restore
    runtimeAddFinalizer(flushInline);
    pumpAddFlushHook(flushInline);
    terminalInit();
}

static uint8_t* cell(int x, int y)
{
    return &g_video[((y - 1) * kScreenCols + (x - 1)) * 2];
}

// A blank cell as it lies in memory, so that a row is filled a cell at a time.
static uint16_t blankCell(uint8_t attr)
{
    uint8_t pair[2] = {' ', attr};
    uint16_t v;
    std::memcpy(&v, pair, 2);
    return v;
}

// Four cells at a time, then the rest one at a time.
static void fillRow(int y, int fromX, int toX, uint8_t attr)
{
    uint16_t blank = blankCell(attr);
    uint64_t four = blank * 0x0001000100010001u;
    uint8_t* c = cell(fromX, y);
    int cells = toX - fromX + 1;
    int x = 0;
    for (; x + 4 <= cells; x += 4)
        std::memcpy(c + 2 * x, &four, 8);
    for (; x < cells; x++)
        std::memcpy(c + 2 * x, &blank, 2);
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
        if (!g_inline || fdOwnerAwaitingLink())  // inline on stdout, the BEL byte itself goes out and beeps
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

// Bytes that draw a cell and advance, with no control among them: BEL, BS,
// LF and CR are the bits of kControls.
static bool drawsCell(char ch)
{
    constexpr uint32_t kControls = 1u << 7 | 1u << 8 | 1u << 10 | 1u << 13;
    auto b = static_cast<uint8_t>(ch);
    return b > 13 || ((kControls >> b) & 1) == 0;
}

static bool printable(char ch)
{
    return static_cast<uint8_t>(ch) >= 0x20;
}

// The common case, a run of characters that fits the cursor's row: the cells
// of the leading bytes that Draws takes, in one go, the same as byte by byte.
// Returns how many it drew.
template <bool (*Draws)(char)>
static size_t drawRun(const char* p, size_t n)
{
    size_t room = g_cx < g_x2 ? static_cast<size_t>(g_x2 - g_cx) : 0;  // cells before the one that wraps
    size_t limit = n < room ? n : room;
    uint8_t* c = cell(g_cx, g_cy);
    uint8_t attr = g_attr;
    size_t run = 0;
    for (; run < limit && Draws(p[run]); run++, c += 2) {
        c[0] = static_cast<uint8_t>(p[run]);
        c[1] = attr;
    }
    g_cx += static_cast<int>(run);
    return run;
}

// Four bytes to the low bytes of four cells.
static uint64_t spreadToCells(uint32_t four)
{
    uint64_t w = four;
    w = (w | (w << 16)) & 0x0000FFFF0000FFFFu;
    return (w | (w << 8)) & 0x00FF00FF00FF00FFu;
}

// Which of the 64-bit halves' bits belong to the first `run` of eight cells,
// for every run: a table, so that the blend below takes no branch whose way
// depends on the run's length.
struct RunMasks {
    uint64_t half[9][2];
};

static constexpr uint64_t cellsMask(int cells)
{
    return cells <= 0 ? 0 : cells >= 4 ? ~uint64_t{0} : (uint64_t{1} << (16 * cells)) - 1;
}

static constexpr RunMasks makeRunMasks()
{
    RunMasks t{};
    for (int run = 0; run <= 8; run++) {
        t.half[run][0] = cellsMask(run);
        t.half[run][1] = cellsMask(run - 4);
    }
    return t;
}

static constexpr RunMasks kRunMasks = makeRunMasks();

// The first cells of a run of printable bytes, eight bytes at once: how many
// lead p[0..8) is found and they are drawn without a loop whose end would be
// a guess (a run of a few characters between sequences is the common case).
// The cells after them are written back as they were.  Needs eight bytes at
// p, eight cells at c and a little-endian machine; returns how many it drew.
static size_t drawPrintableEight(const char* p, size_t limit, uint8_t* c, uint8_t attr)
{
    constexpr uint64_t kOnes = 0x0101010101010101u;
    uint64_t x;
    std::memcpy(&x, p, 8);
    uint64_t below = (x - kOnes * 0x20) & ~x & (kOnes * 0x80);  // bytes under 20h; the lowest is exact
    size_t run = static_cast<size_t>(std::countr_zero(below | uint64_t{1} << 63)) / 8 + (below == 0);
    run = run < limit ? run : limit;
    uint64_t attrs = 0x0100010001000100u * attr;
    uint64_t keep[2], put[2] = {spreadToCells(static_cast<uint32_t>(x)) | attrs,
                                spreadToCells(static_cast<uint32_t>(x >> 32)) | attrs};
    std::memcpy(keep, c, 16);
    for (size_t half = 0; half < 2; half++) {
        uint64_t mask = kRunMasks.half[run][half];
        keep[half] = (keep[half] & ~mask) | (put[half] & mask);
    }
    std::memcpy(c, keep, 16);
    return run;
}

static void writeBytes(const char* p, size_t n)
{
    if (n == 0)
        return;
    g_changes++;
    size_t i = g_inline ? 0 : drawRun<drawsCell>(p, n);
    for (; i < n; i++) {
        putByte(p[i]);
        if (g_inline && !fdOwnerAwaitingLink())
            inlineByte(p[i]);
    }
}

void consoleWrite(const char* p, size_t n)
{
    runtimeCheckBreak();
    writeBytes(p, n);
}

size_t consoleDrawPrintable(const char* p, size_t n)
{
    runtimeCheckBreak();
    if (g_inline)
        return 0;
    size_t room = g_cx < g_x2 ? static_cast<size_t>(g_x2 - g_cx) : 0;  // as drawRun
    uint8_t* c = cell(g_cx, g_cy);
    size_t run;
    // With no room the eight cells are written back as they were.
    if (std::endian::native == std::endian::little && n >= 8 && c + 16 <= g_video + sizeof g_video) {
        run = drawPrintableEight(p, n < room ? n : room, c, g_attr);
        g_cx += static_cast<int>(run);
        if (run == 8)
            run += drawRun<printable>(p + 8, n - 8);
    } else {
        run = drawRun<printable>(p, n);
    }
    g_changes += run > 0;
    return run;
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

void consoleEndLine(const char* p, size_t n)
{
    bool asText = g_inline && !fdOwnerAwaitingLink();  // inline text on stdout, as consoleWrite sends it
    consoleLocalLine(p, n);
    endMessageLine(p, n, asText);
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

void consoleLocalRunEnds()
{
    if (isatty(STDOUT_FILENO))
        consoleLinkKnown();
}

void consoleAwaitLink()
{
    flushInline();
    fdOwnerAwaitLink();
}

// The mirror settles where it shows now, while the link is open: at the end
// of a run that never waits again it could no longer tell.
void consoleLinkKnown()
{
    fdOwnerLinkKnown();
    terminalStart();
}

void consoleAttachSink() { g_sinks++; }
void consoleDetachSink()
{
    if (g_sinks > 0)
        g_sinks--;
}
int consoleSinkCount() { return g_sinks; }
