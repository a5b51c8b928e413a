// The renderer keeps nothing between calls: the caller's shadow says what the
// terminal shows, and each frame starts from an unknown pen, so any terminal
// (the sysop's, a test's libvterm) can be brought up to date from it.
#include "platform/screen/terminal_render.h"

#include <cstring>

#include "platform/screen/console.h"
#include "platform/screen/cp437.h"

// --- composing escape sequences ---

void termPut(TermOut& o, const char* s, size_t n)
{
    if (o.len + n > o.cap)
        return;  // callers reserve room first; this only guards the buffer
    for (size_t i = 0; i < n; i++)
        o.p[o.len + i] = s[i];
    o.len += n;
}

void termPutChar(TermOut& o, char c)
{
    termPut(o, &c, 1);
}

void termPutLiteral(TermOut& o, const char* s)
{
    termPut(o, s, std::strlen(s));
}

static void putNumber(TermOut& o, int v)
{
    char digits[12];
    int n = 0;
    unsigned u = v < 0 ? 0u : static_cast<unsigned>(v);
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u > 0 && n < 12);
    while (n > 0)
        termPutChar(o, digits[--n]);
}

// CUP: absolute, row first.
void termPutMove(TermOut& o, int x, int y)
{
    termPutLiteral(o, "\x1b[");
    putNumber(o, y);
    termPutChar(o, ';');
    putNumber(o, x);
    termPutChar(o, 'H');
}

void termPutEnd(TermOut& o, int drawnRows)
{
    termPutLiteral(o, "\x1b[0m\x1b[?25h");
    termPutMove(o, 1, drawnRows);
    termPutLiteral(o, "\r\n");
}

// --- SGR ---

// PC colour number (low three bits) to the ANSI colour digit.
static const char kAnsiDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

static void putForeground(TermOut& o, int attr)
{
    termPutChar(o, (attr & 0x08) ? '9' : '3');  // 90-97: bright without bold type
    termPutChar(o, kAnsiDigit[attr & 0x07]);
}

static void putBackground(TermOut& o, int attr)
{
    termPutChar(o, '4');
    termPutChar(o, kAnsiDigit[(attr >> 4) & 0x07]);
}

// The SGR that takes the terminal from attribute `from` (-1: unknown, so
// everything is set after a reset) to `to`.
static void putAttr(TermOut& o, int from, int to)
{
    termPutLiteral(o, "\x1b[");
    bool first = true;
    if (from < 0) {
        termPutChar(o, '0');
        first = false;
        if (to & 0x80)
            termPutLiteral(o, ";5");
    } else if ((from ^ to) & 0x80) {
        termPutLiteral(o, (to & 0x80) ? "5" : "25");
        first = false;
    }
    if (from < 0 || ((from ^ to) & 0x0F)) {
        if (!first)
            termPutChar(o, ';');
        putForeground(o, to);
        first = false;
    }
    if (from < 0 || ((from ^ to) & 0x70)) {
        if (!first)
            termPutChar(o, ';');
        putBackground(o, to);
    }
    termPutChar(o, 'm');
}

// --- the renderer ---

namespace {

// What the terminal holds while a frame is composed: 0 and -1 when unknown.
struct Pen {
    int x, y;
    int attr;
};

}  // namespace

// Room for one cell (CUP 8, SGR 12, glyph 3, rounded up) and for the closing
// cursor move, so a frame never ends in the middle of a sequence.
constexpr size_t kCellRoom = 32;
constexpr size_t kTailRoom = 16;
static_assert(kTerminalRowBytes == kScreenCols * kCellRoom + kTailRoom, "a whole row and the closing move");

static int clampInt(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// True when cells [from, to) of row y are one-byte glyphs in attribute attr:
// sending them again is shorter than stepping over them.
static bool cheapToResend(const uint8_t* cells, int y, int from, int to, int attr)
{
    if (to - from > 3)
        return false;
    for (int x = from; x < to; x++) {
        const uint8_t* c = cells + ((y - 1) * kScreenCols + (x - 1)) * 2;
        if (c[1] != attr || kGlyphs.g[c[0]].len != 1)
            return false;
    }
    return true;
}

static void putGlyph(TermOut& o, uint8_t ch)
{
    const Utf8Glyph& g = kGlyphs.g[ch];
    termPut(o, g.bytes, g.len);
}

// Moves the terminal's cursor from the pen to (x, y): over a short run of
// unchanged cells by sending them again, along the row by CUF, else by CUP.
static void moveAlong(TermOut& o, const Pen& pen, const uint8_t* cells, int x, int y)
{
    if (pen.y != y || pen.x == 0 || pen.x > x) {
        termPutMove(o, x, y);
    } else if (pen.x < x && cheapToResend(cells, y, pen.x, x, pen.attr)) {
        for (int gx = pen.x; gx < x; gx++)
            putGlyph(o, cells[((y - 1) * kScreenCols + (gx - 1)) * 2]);
    } else if (pen.x < x) {
        termPutLiteral(o, "\x1b[");  // CUF
        putNumber(o, x - pen.x);
        termPutChar(o, 'C');
    }
}

static void drawCell(TermOut& o, Pen& pen, const uint8_t* cells, int x, int y, int cols)
{
    const uint8_t* c = cells + ((y - 1) * kScreenCols + (x - 1)) * 2;
    moveAlong(o, pen, cells, x, y);
    if (pen.attr != c[1])
        putAttr(o, pen.attr, c[1]);
    putGlyph(o, c[0]);
    pen.attr = c[1];
    pen.y = y;
    // After the last column a terminal may hold its cursor there, pending a wrap.
    pen.x = x == cols ? 0 : x + 1;
}

// A shadow row of 0xFF bytes only is one the terminal may not show at all:
// every cell of it is drawn, also cells that are FFh in attribute FFh.
static bool unknownRow(const uint8_t* shadowRow, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (shadowRow[i] != 0xFF)
            return false;
    return true;
}

void terminalRenderCursor(int rows, int cols, int* x, int* y)
{
    *x = clampInt(consoleCursorScreenX(), 1, clampInt(cols, 1, kScreenCols));
    *y = clampInt(consoleCursorScreenY(), 1, clampInt(rows, 1, kScreenRows));
}

size_t terminalRenderDiffSized(uint8_t* shadow, char* out, size_t cap, int rows, int cols)
{
    if (cap < kTailRoom)
        return 0;
    rows = clampInt(rows, 1, kScreenRows);
    cols = clampInt(cols, 1, kScreenCols);
    TermOut o = {out, 0, cap};
    Pen pen = {0, 0, -1};
    const uint8_t* cells = videoMemory();
    const size_t rowBytes = kScreenCols * 2;
    bool full = false;
    for (int y = 1; y <= rows && !full; y++) {
        const size_t rowAt = static_cast<size_t>(y - 1) * rowBytes;
        bool unknown = unknownRow(shadow + rowAt, static_cast<size_t>(cols) * 2);
        if (!unknown && std::memcmp(cells + rowAt, shadow + rowAt, static_cast<size_t>(cols) * 2) == 0)
            continue;
        // A row the shadow does not know goes whole or not at all: half of it
        // would leave cells behind that no shadow value can mark as unsent.
        if (unknown && o.len + static_cast<size_t>(cols) * kCellRoom + kTailRoom > o.cap)
            break;
        for (int x = 1; x <= cols; x++) {
            size_t i = rowAt + static_cast<size_t>(x - 1) * 2;
            if (!unknown && cells[i] == shadow[i] && cells[i + 1] == shadow[i + 1])
                continue;
            if (o.len + kCellRoom + kTailRoom > o.cap) {
                full = true;
                break;
            }
            drawCell(o, pen, cells, x, y, cols);
            shadow[i] = cells[i];
            shadow[i + 1] = cells[i + 1];
        }
    }
    int cx, cy;
    terminalRenderCursor(rows, cols, &cx, &cy);
    if (pen.x != cx || pen.y != cy)
        termPutMove(o, cx, cy);
    return o.len;
}

size_t terminalRenderDiff(uint8_t* shadow, char* out, size_t cap)
{
    return terminalRenderDiffSized(shadow, out, cap, kScreenRows, kScreenCols);
}

bool terminalRenderBehind(const uint8_t* shadow, int rows, int cols)
{
    rows = clampInt(rows, 1, kScreenRows);
    cols = clampInt(cols, 1, kScreenCols);
    for (int y = 0; y < rows; y++)
        if (std::memcmp(videoMemory() + y * kScreenCols * 2, shadow + y * kScreenCols * 2,
                        static_cast<size_t>(cols) * 2) != 0)
            return true;
    return false;
}
