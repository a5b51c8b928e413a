#include "doorkit/caller_screen.h"

#include <cstdint>

#include "doorkit/door_state.h"
#include "doorkit/fossil.h"
#include "doorkit/text.h"
#include "platform/dos/idle_memory.h"

// At this rate and below a screen of today's bytes takes seconds.
constexpr uint16_t kSlowRate = 19200;
// The rows the kit draws on: a line feed below them may scroll a terminal of
// 24 rows and not one of 25, so from there on nothing is known.
constexpr int kRows = 24;
constexpr int kColumns = 80;
// A cell nothing is known of: no drawn character is a NUL.
constexpr uint8_t kUnknownCell = 0;
// Long enough for every sequence the kit sends; a longer one goes out as it is.
constexpr int kSequenceRoom = 32;

// A pen: foreground 0-7 in bits 0-2, bold in bit 3, background in bits 4-6.
constexpr uint8_t kBold = 0x08;
constexpr uint8_t kResetPen = 7;   // light grey on black, not bold

static uint8_t penForeground(uint8_t pen) { return pen & 0x07; }
static uint8_t penBackground(uint8_t pen) { return (pen >> 4) & 0x07; }

struct CallerCell {
    uint8_t ch, pen;
};

// The stream's side is where the kit's bytes have put the cursor and the pen;
// the sent side is what the caller's terminal has.
struct CallerScreen {
    CallerCell cells[kRows][kColumns];
    int row, column;             // the stream's cursor, 1-based
    bool placed;                 // ... is known
    int sentRow, sentColumn;
    bool sentPlaced;
    uint8_t pen, sentPen;
    bool penKnown, sentPenKnown;
    bool blank;                  // every cell is a space on blankBackground
    uint8_t blankBackground;
    char seq[kSequenceRoom];     // an escape sequence being read
    int seqLen;
};

// Away from the state every wake-up touches: a fast caller's door never reaches it.
static CallerScreen cs IDLE_COLD;

bool callerScreenOn()
{
    return !door.localMode && door.ansiEnabled && door.baudRate != 0 && door.baudRate <= kSlowRate;
}

// --- what goes down the line ---

static void emit(const char* p, int n)
{
    fossilWriteBytes(p, n);
}

// A few bytes of a move or a colour, built before it is chosen.
struct Bytes {
    char s[24];
    int n;
};

static void put(Bytes& b, char c)
{
    if (b.n < static_cast<int>(sizeof b.s))
        b.s[b.n++] = c;
}

static void putNumber(Bytes& b, int v)
{
    char digits[6];
    int n = wordDigits(static_cast<uint16_t>(v), digits);
    for (int i = 0; i < n; i++)
        put(b, digits[i]);
}

static void putCsi(Bytes& b, int count, char final)
{
    put(b, '\x1b');
    put(b, '[');
    if (count != 1)
        putNumber(b, count);
    put(b, final);
}

// --- knowing and forgetting ---

static void forgetCells()
{
    for (auto& line : cs.cells)
        for (CallerCell& c : line)
            c = {kUnknownCell, 0};
    cs.blank = false;
}

static void forgetPlace()
{
    cs.placed = false;
    cs.sentPlaced = false;
}

void callerScreenForget()
{
    forgetCells();
    forgetPlace();
    cs.penKnown = cs.sentPenKnown = false;
    cs.seqLen = 0;
}

static CallerCell& cellAt(int row, int column)
{
    return cs.cells[row - 1][column - 1];
}

// --- colours ---

static void sgrParam(Bytes& b, bool& first, char a, char c = 0)
{
    if (!first)
        put(b, ';');
    first = false;
    put(b, a);
    if (c != 0)
        put(b, c);
}

static Bytes penFromReset(uint8_t pen)
{
    Bytes b{};
    put(b, '\x1b');
    put(b, '[');
    bool first = true;
    sgrParam(b, first, '0');
    if (pen & kBold)
        sgrParam(b, first, '1');
    if (penForeground(pen) != 7)
        sgrParam(b, first, '3', static_cast<char>('0' + penForeground(pen)));
    if (penBackground(pen) != 0)
        sgrParam(b, first, '4', static_cast<char>('0' + penBackground(pen)));
    put(b, 'm');
    return b;
}

// Only what changes; bold cannot be turned off without a reset.
static bool penFromSent(uint8_t pen, Bytes& b)
{
    if (!cs.sentPenKnown || ((cs.sentPen & kBold) && !(pen & kBold)))
        return false;
    b = {};
    put(b, '\x1b');
    put(b, '[');
    bool first = true;
    if ((pen & kBold) && !(cs.sentPen & kBold))
        sgrParam(b, first, '1');
    if (penForeground(pen) != penForeground(cs.sentPen))
        sgrParam(b, first, '3', static_cast<char>('0' + penForeground(pen)));
    if (penBackground(pen) != penBackground(cs.sentPen))
        sgrParam(b, first, '4', static_cast<char>('0' + penBackground(pen)));
    put(b, 'm');
    return true;
}

static void sendPen(uint8_t pen)
{
    if (cs.sentPenKnown && cs.sentPen == pen)
        return;
    Bytes best = penFromReset(pen);
    Bytes fewer;
    if (penFromSent(pen, fewer) && fewer.n < best.n)
        best = fewer;
    emit(best.s, best.n);
    cs.sentPen = pen;
    cs.sentPenKnown = true;
}

static void settlePen()
{
    if (cs.penKnown)
        sendPen(cs.pen);
}

// --- cursor moves ---

static Bytes cursorPosition(int row, int column)
{
    Bytes b{};
    put(b, '\x1b');
    put(b, '[');
    if (row != 1 || column != 1)
        putNumber(b, row);
    if (column != 1) {
        put(b, ';');
        putNumber(b, column);
    }
    put(b, 'H');
    return b;
}

// The cells from..to-1 of a row written again as they are, with the pen the
// caller has: only where every one of them is known and looks the same so.
static bool redrawable(int row, int from, int to)
{
    if (!cs.sentPenKnown)
        return false;
    for (int c = from; c < to; c++) {
        CallerCell cell = cellAt(row, c);
        bool same = cell.ch == ' ' ? penBackground(cell.pen) == penBackground(cs.sentPen) : cell.pen == cs.sentPen;
        if (cell.ch == kUnknownCell || !same)
            return false;
    }
    return true;
}

static void keepFewer(Bytes& best, const Bytes& b)
{
    if (b.n < best.n)
        best = b;
}

// Along one row, from column a to column b.
static Bytes horizontal(int row, int a, int b)
{
    Bytes best{};
    if (a == b)
        return best;
    if (b > a) {
        putCsi(best, b - a, 'C');
        if (b - a < best.n && redrawable(row, a, b)) {
            Bytes again{};
            for (int c = a; c < b; c++)
                put(again, static_cast<char>(cellAt(row, c).ch));
            keepFewer(best, again);
        }
        return best;
    }
    putCsi(best, a - b, 'D');
    if (a - b < best.n) {
        Bytes back{};
        for (int c = b; c < a; c++)
            put(back, '\b');
        keepFewer(best, back);
    }
    Bytes home{};
    put(home, '\r');
    Bytes rest = horizontal(row, 1, b);
    for (int i = 0; i < rest.n; i++)
        put(home, rest.s[i]);
    keepFewer(best, home);
    return best;
}

static void append(Bytes& to, const Bytes& more)
{
    for (int i = 0; i < more.n; i++)
        put(to, more.s[i]);
}

// The fewest bytes from where the caller's cursor is to where the stream's is.
// A bare line feed is used only from the first column: a terminal in new-line
// mode also returns the carriage on it.
static Bytes cursorMove()
{
    Bytes best = cursorPosition(cs.row, cs.column);
    if (!cs.sentPlaced)
        return best;
    int down = cs.row - cs.sentRow;
    if (down == 0) {
        keepFewer(best, horizontal(cs.row, cs.sentColumn, cs.column));
        return best;
    }
    Bytes vertical{};
    putCsi(vertical, down > 0 ? down : -down, down > 0 ? 'B' : 'A');
    append(vertical, horizontal(cs.row, cs.sentColumn, cs.column));
    keepFewer(best, vertical);
    // More line feeds than this never beat a cursor position.
    if (down > 0 && down <= 10) {
        Bytes feeds{};
        if (cs.sentColumn != 1)
            put(feeds, '\r');
        for (int i = 0; i < down; i++)
            put(feeds, '\n');
        append(feeds, horizontal(cs.row, 1, cs.column));
        keepFewer(best, feeds);
    }
    return best;
}

void callerScreenSettle()
{
    if (!cs.placed || (cs.sentPlaced && cs.sentRow == cs.row && cs.sentColumn == cs.column))
        return;
    Bytes move = cursorMove();
    emit(move.s, move.n);
    cs.sentRow = cs.row;
    cs.sentColumn = cs.column;
    cs.sentPlaced = true;
}

// Bytes the model does not follow go out as they are, after everything the
// stream has done before them; the caller's screen is unknown from then on.
static void passOn(const char* p, int n, bool forgetsCells)
{
    callerScreenSettle();
    settlePen();
    emit(p, n);
    forgetPlace();
    if (forgetsCells)
        forgetCells();
}

// --- the stream, byte by byte ---

static void drawCharacter(uint8_t ch)
{
    if (!cs.placed) {
        // Where it lands is not known, so no cell is known afterwards.
        if (cs.penKnown)
            sendPen(cs.pen);
        char c = static_cast<char>(ch);
        emit(&c, 1);
        forgetCells();
        return;
    }
    // The last column is always drawn: where the cursor goes then is the
    // terminal's own business, and it must be the same as from the bytes.
    CallerCell& cell = cellAt(cs.row, cs.column);
    bool same = cs.penKnown && cs.column < kColumns &&
                (ch == ' ' ? cell.ch == ' ' && penBackground(cell.pen) == penBackground(cs.pen)
                           : cell.ch == ch && cell.pen == cs.pen);
    if (!same) {
        callerScreenSettle();
        settlePen();
        char c = static_cast<char>(ch);
        emit(&c, 1);
        cell = cs.penKnown ? CallerCell{ch, cs.pen} : CallerCell{kUnknownCell, 0};
        cs.blank = false;
        cs.sentColumn++;
    }
    if (cs.column < kColumns) {
        cs.column++;
        return;
    }
    // The last column: terminals disagree on whether the cursor waits there
    // or is already on the next line.
    forgetPlace();
}

static void control(char c)
{
    if (c == '\a') {
        emit(&c, 1);
        return;
    }
    if (!cs.placed) {
        passOn(&c, 1, c != '\r' && c != '\b');   // a line feed may scroll
        return;
    }
    if (c == '\r') {
        cs.column = 1;
    } else if (c == '\b') {
        if (cs.column > 1)
            cs.column--;
    } else if (c == '\n' && cs.row < kRows) {
        cs.row++;
    } else {
        // A line feed on the last row may scroll; any other control is not followed.
        passOn(&c, 1, true);
    }
}

// --- escape sequences ---

// The numbers of a control sequence's parameters; false for anything else in them.
static bool readParams(int* params, int& count)
{
    count = 0;
    int value = -1;
    for (int i = 2; i < cs.seqLen - 1; i++) {
        char c = cs.seq[i];
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            if (value > 9999)
                return false;
        } else if (c == ';' && count < 7) {
            params[count++] = value;
            value = -1;
        } else {
            return false;
        }
    }
    params[count++] = value;
    return true;
}

static bool applySgr(const int* params, int count)
{
    uint8_t pen = cs.pen;
    bool known = cs.penKnown;
    for (int i = 0; i < count; i++) {
        int v = params[i] < 0 ? 0 : params[i];
        if (v == 0) {
            pen = kResetPen;
            known = true;
        } else if (v == 1) {
            pen |= kBold;
        } else if (v >= 30 && v <= 37) {
            pen = static_cast<uint8_t>((pen & ~0x07) | (v - 30));
        } else if (v >= 40 && v <= 47) {
            pen = static_cast<uint8_t>((pen & ~0x70) | ((v - 40) << 4));
        } else {
            return false;
        }
    }
    cs.pen = pen;
    cs.penKnown = known;
    return true;
}

static void clearScreen()
{
    bool again = cs.blank && cs.penKnown && penBackground(cs.pen) == cs.blankBackground;
    cs.placed = false;   // a clear homes the cursor on some terminals, not on others
    if (again)
        return;
    settlePen();
    emit("\x1b[2J", 4);
    cs.sentPlaced = false;
    if (!cs.penKnown) {
        forgetCells();
        return;
    }
    for (auto& line : cs.cells)
        for (CallerCell& c : line)
            c = {' ', cs.pen};
    cs.blank = true;
    cs.blankBackground = penBackground(cs.pen);
}

static void clearToEnd()
{
    bool blankAlready = cs.penKnown;
    for (int c = cs.column; c <= kColumns && blankAlready; c++) {
        CallerCell cell = cellAt(cs.row, c);
        blankAlready = cell.ch == ' ' && penBackground(cell.pen) == penBackground(cs.pen);
    }
    if (blankAlready)
        return;
    callerScreenSettle();
    settlePen();
    emit("\x1b[K", 3);
    for (int c = cs.column; c <= kColumns; c++)
        cellAt(cs.row, c) = cs.penKnown ? CallerCell{' ', cs.pen} : CallerCell{kUnknownCell, 0};
    cs.blank = false;
}

static void sequence()
{
    char final = cs.seq[cs.seqLen - 1];
    int params[8];
    int count = 0;
    bool csi = cs.seqLen >= 3 && cs.seq[1] == '[' && readParams(params, count);
    int first = csi && params[0] > 0 ? params[0] : 1;
    int second = csi && count > 1 && params[1] > 0 ? params[1] : 1;
    if (csi && (final == 'H' || final == 'f') && count <= 2 && first <= kRows && second <= kColumns) {
        cs.row = first;
        cs.column = second;
        cs.placed = true;
    } else if (csi && final == 'm') {
        if (!applySgr(params, count) || !cs.penKnown) {
            // A colour not followed goes as it is, after the one it changes.
            settlePen();
            emit(cs.seq, cs.seqLen);
            cs.penKnown = cs.sentPenKnown = false;
        }
    } else if (csi && final == 'J' && count == 1 && params[0] == 2) {
        clearScreen();
    } else if (csi && final == 'K' && count == 1 && params[0] <= 0 && cs.placed) {
        clearToEnd();
    } else {
        passOn(cs.seq, cs.seqLen, true);
    }
}

static void sequenceByte(char c)
{
    cs.seq[cs.seqLen++] = c;
    bool ends = cs.seqLen == 2 ? c != '[' : (c >= 0x40 && c <= 0x7E);
    if (ends) {
        sequence();
        cs.seqLen = 0;
    } else if (cs.seqLen == kSequenceRoom) {
        passOn(cs.seq, cs.seqLen, true);
        cs.seqLen = 0;
    }
}

void callerScreenSend(const char* p, int n)
{
    for (int i = 0; i < n; i++) {
        char c = p[i];
        uint8_t b = static_cast<uint8_t>(c);
        if (cs.seqLen > 0)
            sequenceByte(c);
        else if (c == '\x1b')
            sequenceByte(c);
        else if (b < 0x20 || b == 0x7F)
            control(c);
        else
            drawCharacter(b);
    }
}
