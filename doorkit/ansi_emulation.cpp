// The local screen's ANSI emulation.  Three states, kept in door:
//   ground      emulatorEscape false
//   escape      emulatorEscape true, emulatorCsi false (after ESC)
//   parameters  both true (after ESC [), collecting into emulatorParams
// Every count and position that comes out of a sequence is checked here or
// by the console before it can move the cursor or touch a cell.
#include "doorkit/ansi_emulation.h"

#include "doorkit/door_state.h"
#include "doorkit/fossil.h"
#include "platform/dos/idle_memory.h"
#include "platform/screen/console.h"

static constexpr char kEsc = 0x1B;

// ANSI colour digit (30-37, 40-47 minus the tens) to PC colour number.
static constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// --- reading the collected parameters ---

// The parameters of the sequence being carried out, split at every ';': each
// field's number as every number reader of the door reads it.  A text holds
// at most 255 bytes, so at most 256 fields.
struct Fields {
    int count;
    int16_t value[kTextMax + 1];
};

// Only sequences with numbers reach it; the spinner's steps have none.
static Fields g_fields IDLE_COLD;

// The number in p[0..n); the emulator's values are 16 bits wide and keep the
// low bits.  Up to four plain digits, what nearly every sequence holds, are
// read here directly: the general reader gives the same value for them.
static int16_t paramNumber(const char* p, int n)
{
    if (n >= 1 && n <= 4) {
        int v = 0;
        int i = 0;
        for (; i < n && p[i] >= '0' && p[i] <= '9'; i++)
            v = v * 10 + (p[i] - '0');
        if (i == n)
            return static_cast<int16_t>(v);
    }
    return static_cast<int16_t>(readNumber(p, static_cast<size_t>(n < 0 ? 0 : n)));
}

static void splitFields(const char* p, int len)
{
    int count = 0;
    int start = 0;
    for (int i = 0; i <= len; i++) {
        if (i < len && p[i] != ';')
            continue;
        g_fields.value[count++] = paramNumber(p + start, i - start);
        start = i + 1;
    }
    g_fields.count = count;
}

// The whole text as one number: with a ';' in it, it is no number, so 0.
static int wholeNumber()
{
    return g_fields.count == 1 ? g_fields.value[0] : 0;
}

// The numbers before and after the first ';' (the rest holding another ';' is
// no number, so 0).  Without one the whole text is the first number
// (wholeIsFirst) or the second, and the other is otherDefault.
static void twoNumbers(int16_t& first, int16_t& second, bool wholeIsFirst, int16_t otherDefault)
{
    if (g_fields.count == 1) {
        int16_t whole = g_fields.value[0];
        first = wholeIsFirst ? whole : otherDefault;
        second = wholeIsFirst ? otherDefault : whole;
        return;
    }
    first = g_fields.value[0];
    second = g_fields.count == 2 ? g_fields.value[1] : 0;
}

// --- cursor moves: the console ignores targets outside the window ---

static int countAtLeastOne()
{
    int n = wholeNumber();
    return n < 1 ? 1 : n;
}

static void moveBy(int dx, int dy)
{
    consoleGotoXY(consoleWhereX() + dx, consoleWhereY() + dy);
}

// CUP / HVP: row first; out-of-range values become 0 and the move is ignored.
static void cursorPosition()
{
    int16_t row, col;
    twoNumbers(row, col, true, 1);
    if (row < 1)
        row = 1;
    if (col < 1)
        col = 1;
    if (col > kScreenCols)
        col = 0;
    if (row > kScreenRows)
        row = 0;
    consoleGotoXY(col, row);
}

static void saveCursor()
{
    door.emulatorSavedX = static_cast<uint8_t>(consoleWhereX());
    door.emulatorSavedY = static_cast<uint8_t>(consoleWhereY());
}

static void restoreCursor()
{
    consoleGotoXY(door.emulatorSavedX, door.emulatorSavedY);
}

// --- ED: the two partial forms clear through a window of their own and leave
// the window at rows 2 to 25 of the screen ---

static void clearRowsThrough(int top, int bottom)
{
    saveCursor();
    consoleWindow(1, top, kScreenCols, bottom);
    consoleTextBackground(0);
    consoleClrScr();
    consoleWindow(1, 2, kScreenCols, kScreenRows);
    restoreCursor();
}

static void eraseDisplay()
{
    int r = consoleWhereY();
    switch (wholeNumber()) {
    case 0:
        clearRowsThrough(r + 1, kScreenRows);
        break;
    case 1:
        clearRowsThrough(2, r);
        break;
    case 2:
        consoleClrScr();
        break;
    default:
        break;
    }
}

// --- SGR ---

// What each SGR value does to bold, foreground and background, as masks
// applied to all three alike.  Values above 47 (and negative ones) change
// nothing; 7 also turns a foreground of 7 into 0.
struct ColourStep {
    uint8_t boldKeep, boldSet, fgKeep, fgSet, bgKeep, bgSet;
};

static constexpr int kColourSteps = 48;

static constexpr ColourStep step(int p)
{
    if (p == 0)
        return {0, 0, 0, 7, 0, 0};
    if (p == 1)
        return {0, 1, 0xFF, 0, 0xFF, 0};
    if (p == 2)
        return {0, 0, 0xFF, 0, 0xFF, 0};
    if (p == 4)
        return {0, 0, 0, 1, 0xFF, 0};
    if (p == 7)
        return {1, 0, 0xFF, 0, 0, 7};
    if (p >= 30 && p <= 37)
        return {1, 0, 0, kAnsiToPc[p - 30], 0xFF, 0};
    if (p >= 40 && p <= 47)
        return {1, 0, 0xFF, 0, 0, kAnsiToPc[p - 40]};
    return {1, 0, 0xFF, 0, 0xFF, 0};
}

// The emulator's colours as one byte, the state SGR steps through: the
// foreground in bits 0-3, the background in 4-6, bold in bit 7.  An SGR
// value only ever sets a foreground of 0-7 with bold as its bright bit, and
// a background of 0-7, so every colour the emulator reaches fits.
static constexpr unsigned packColours(unsigned fg, unsigned bg, unsigned bold)
{
    return (fg & 0x0F) | (bg & 0x07) << 4 | (bold & 1) << 7;
}

// One parameter's step from packed colours; bold then shows in the
// foreground's bright bit.
static constexpr uint8_t stepColours(int p, unsigned colours)
{
    ColourStep st = step(p);
    unsigned fg = colours & 0x0F, bg = colours >> 4 & 0x07, bold = colours >> 7;
    unsigned newBold = (bold & st.boldKeep) | st.boldSet;
    unsigned newFg = (p == 7 && fg == 7) ? 0 : (fg & st.fgKeep) | st.fgSet;
    unsigned newBg = (bg & st.bgKeep) | st.bgSet;
    return static_cast<uint8_t>(packColours(newFg | newBold << 3, newBg, newBold));
}

// Every value's step from every packed colour, so that a step is one look-up
// and random values cost no guessed branches; row kColourSteps changes nothing.
struct ColourSteps {
    uint8_t next[kColourSteps + 1][256];
};

static constexpr ColourSteps makeColourSteps()
{
    ColourSteps t{};
    for (int p = 0; p <= kColourSteps; p++)
        for (unsigned c = 0; c < 256; c++)
            t.next[p][c] = stepColours(p, c);
    return t;
}

static constexpr ColourSteps kColourStepTable = makeColourSteps();

// The step table's row for field i: kColourSteps for values past 47 and for
// fields past count.  Four steps at a time read at most the fields' last
// slot: their number is a multiple of four.
static_assert((kTextMax + 1) % 4 == 0);

static unsigned colourRow(int i, int count)
{
    unsigned p = static_cast<uint16_t>(g_fields.value[i]);
    unsigned row = p < kColourSteps ? p : kColourSteps;
    unsigned live = 0u - (i < count);
    return (row & live) | (kColourSteps & ~live);
}

// Every parameter is applied in order, as the caller's terminal applies them;
// emulatorNumbers records the count and the first four values.
static void selectGraphicRendition()
{
    int count = g_fields.count;
    for (int i = 0; i < 4; i++)  // the fields read so far may be stale beyond count
        door.emulatorNumbers.value[i] = i < count ? g_fields.value[i] : int16_t{0};
    door.emulatorNumbers.count = static_cast<int16_t>(count);  // 1 + the number of ';'
    unsigned colours = packColours(door.emulatorForeground, door.emulatorBackground, door.emulatorBold);
    // Four steps at a time, those past the last parameter changing nothing,
    // so that up to four parameters take no guess at the loop's end.
    for (int i = 0; i < count; i += 4) {
        colours = kColourStepTable.next[colourRow(i, count)][colours];
        colours = kColourStepTable.next[colourRow(i + 1, count)][colours];
        colours = kColourStepTable.next[colourRow(i + 2, count)][colours];
        colours = kColourStepTable.next[colourRow(i + 3, count)][colours];
    }
    door.emulatorBold = (colours & 0x80) != 0;
    door.emulatorForeground = static_cast<uint8_t>(colours & 0x0F);
    door.emulatorBackground = static_cast<uint8_t>(colours >> 4 & 0x07);
    // The local colours follow every parameter; nothing is drawn between
    // them, so setting them once after the last is the same.  The foreground,
    // never above 15, takes the attribute's low four bits and clears blink,
    // the background the next three: the packed colours' low seven bits.
    consoleSetTextAttr(static_cast<uint8_t>(colours & 0x7F));
}

// --- DSR: the caller's terminal asked where its cursor is ---

static void reportCursor()
{
    if (door.localMode)
        return;
    Text report = textFrom("\x1b[");
    textAppend(report, wordToText(static_cast<uint16_t>(consoleWhereX())));
    textAppendChar(report, ';');
    textAppend(report, wordToText(static_cast<uint16_t>(consoleWhereY())));
    textAppendChar(report, 'R');
    fossilWrite(report);
}

// DECSTBM: one more than each parameter; the console refuses what does not fit.
static void setScrollRegion()
{
    int16_t top, bottom;
    twoNumbers(top, bottom, false, 0);
    consoleWindow(1, top + 1, kScreenCols, bottom + 1);
}

// How a byte inside an ESC [ sequence is read, and the ground state's
// characters that are not drawn as they are (ESC, TAB, FF), as tables: both
// are asked once per byte.
enum ParamClass : uint8_t { kOtherByte, kDigit, kSemicolon, kFinalLetter };

struct ByteClasses {
    ParamClass param[256];
    bool plain[256];
};

static constexpr ByteClasses makeByteClasses()
{
    ByteClasses t{};
    for (int c = 0; c < 256; c++)
        t.plain[c] = c != kEsc && c != '\t' && c != '\f';
    for (int c = '0'; c <= '9'; c++)
        t.param[c] = kDigit;
    t.param[static_cast<uint8_t>(';')] = kSemicolon;
    const char* letters = "ABCDHJKfmnrsu";
    for (int i = 0; letters[i] != '\0'; i++)
        t.param[static_cast<uint8_t>(letters[i])] = kFinalLetter;
    return t;
}

static constexpr ByteClasses kByteClasses = makeByteClasses();

static ParamClass paramClass(char c)
{
    return kByteClasses.param[static_cast<uint8_t>(c)];
}

static bool isFinalLetter(char c)
{
    return paramClass(c) == kFinalLetter;
}

static bool isPlain(char c)
{
    return kByteClasses.plain[static_cast<uint8_t>(c)];
}

// CUU, CUD, CUF, CUB: the direction of each, by the letter's distance from 'A'.
static constexpr int kMoveX[4] = {0, 0, 1, -1};
static constexpr int kMoveY[4] = {-1, 1, 0, 0};

static void moveCursor(char finalLetter)
{
    int n = countAtLeastOne();
    int d = finalLetter - 'A';
    moveBy(kMoveX[d] * n, kMoveY[d] * n);
}

// Carries out the sequence whose parameters are in g_fields.  The two
// finals that art and full-screen doors send most, SGR and CUP, are tested
// first, each on its own: over a random mix, two guessed tests cost less
// than the one guessed jump of the switch.
static void runFields(char finalLetter)
{
    if (finalLetter == 'm') {
        selectGraphicRendition();  // SGR
        return;
    }
    if (finalLetter == 'H') {
        cursorPosition();  // CUP
        return;
    }
    switch (finalLetter) {
    case 'A': case 'B': case 'C': case 'D': moveCursor(finalLetter); break;  // CUU, CUD, CUF, CUB
    case 'f': cursorPosition(); break;                 // HVP
    case 'J': eraseDisplay(); break;                   // ED
    case 'K': consoleClrEol(); break;                  // EL
    case 'n': reportCursor(); break;                   // DSR
    case 'r': setScrollRegion(); break;                // DECSTBM
    case 's': saveCursor(); break;                     // SCOSC
    case 'u': restoreCursor(); break;                  // SCORC
    default: break;
    }
}

static void runCommand(char finalLetter, const char* params, int len)
{
    splitFields(params, len);
    runFields(finalLetter);
}

void runAnsiCommand(char finalLetter)
{
    // A full parameter text could not store the final letter; then there is
    // nothing to take off, and the parameters stay whole.
    Text& params = door.emulatorParams;
    if (params.len > 0 && params.s[params.len - 1] == finalLetter)
        params.len--;
    runCommand(finalLetter, params.s, params.len);
}

// --- the state machine ---

// HT: to the next column that is a multiple of 8.  Eight spaces at most, so a
// window narrower than eight columns cannot keep it going for ever.
static void tab()
{
    consoleWriteChar(' ');
    for (int i = 1; i < 8 && consoleWhereX() % 8 != 0; i++)
        consoleWriteChar(' ');
}

static void groundChar(char c)
{
    switch (c) {
    case kEsc: door.emulatorEscape = true; break;
    case '\t': tab(); break;
    case '\f': consoleClrScr(); break;
    default: consoleWriteChar(c); break;
    }
}

// After ESC: a listed character acts and ends the sequence; anything else is
// dropped and the emulator keeps waiting.
static void escapeChar(char c)
{
    bool done = true;
    switch (c) {
    case '[':
        door.emulatorCsi = true;
        door.emulatorParams.len = 0;
        return;
    case '7':  // DECSC
        saveCursor();
        door.emulatorSavedAttr = consoleTextAttr();
        break;
    case '8':  // DECRC
        restoreCursor();
        consoleSetTextAttr(door.emulatorSavedAttr);
        break;
    case 'A': moveBy(0, -1); break;
    case 'B': moveBy(0, 1); break;
    case 'C': moveBy(1, 0); break;
    case 'H': consoleGotoXY(1, 1); break;
    case 'K': consoleClrEol(); break;
    default: done = false; break;
    }
    if (done)
        door.emulatorEscape = false;
}

static void parameterChar(char c)
{
    textAppendChar(door.emulatorParams, c);  // a full text drops c, still acting on a final letter
    if (!isFinalLetter(c))
        return;
    runAnsiCommand(c);
    door.emulatorEscape = false;
    door.emulatorCsi = false;
    door.emulatorParams.len = 0;
}

void emulateAnsiChar(char c)
{
    if (!door.emulatorEscape)
        groundChar(c);
    else if (!door.emulatorCsi)
        escapeChar(c);
    else
        parameterChar(c);
}

// Reads s[i..n) up to a final letter into g_fields as it goes, while every
// field is at most four plain digits (what paramNumber reads directly);
// returns whether they all were, and leaves i at the final letter or n.
static bool readPlainFields(const char* s, int& i, int n)
{
    bool plain = true;
    int count = 0;
    unsigned v = 0;
    int digits = 0;
    for (; i < n; i++) {
        ParamClass k = paramClass(s[i]);
        if (k == kDigit) {
            v = v * 10 + static_cast<unsigned>(s[i] - '0');
            digits++;
        } else if (k == kSemicolon) {
            plain = plain && digits <= 4 && count < kTextMax;
            if (plain)
                g_fields.value[count++] = static_cast<int16_t>(v);
            v = 0;
            digits = 0;
        } else if (k == kFinalLetter) {
            break;
        } else {
            plain = false;
        }
    }
    plain = plain && digits <= 4;
    if (plain) {
        g_fields.value[count++] = static_cast<int16_t>(v);
        g_fields.count = count;
    }
    return plain;
}

// A field of at most four plain digits at s[i] into g_fields.value[count],
// leaving i at the byte after it; false if there is none before n.
static bool plainField(const char* s, int& i, int n, int count)
{
    int start = i;
    unsigned v = 0;
    for (unsigned d; i < n && (d = static_cast<unsigned>(s[i] - '0')) <= 9; i++)
        v = v * 10 + d;
    g_fields.value[count] = static_cast<int16_t>(v);
    return i < n && i - start <= 4;
}

// The sequence after an ESC [ at s[i] in the ground state, when it is whole
// within s[i..n) and every field is at most four plain digits, what nearly
// every sequence is: its numbers go into g_fields and the final letter's
// index is returned; -1 for any other (collectParameters takes those).  A
// plain field of four digits is far shorter than a text, so nothing of such a
// sequence would have been cut.  The first three fields, what nearly every
// sequence has at most, are read by steps of their own: whether a ';' follows
// is guessed by where it stands.
static int shortSequenceEnd(const char* s, int i, int n)
{
    int first = i;
    int count = 0;
    bool ok = plainField(s, i, n, count++);
    if (ok && s[i] == ';')
        ok = plainField(s, ++i, n, count++);
    if (ok && s[i] == ';')
        ok = plainField(s, ++i, n, count++);
    while (ok && s[i] == ';')
        ok = count < kTextMax && plainField(s, ++i, n, count++);
    g_fields.count = count;
    return ok && isFinalLetter(s[i]) && i - first < kTextMax ? i : -1;
}

// Parameter characters up to the final letter go onto the parameters at once
// (cut at 255, as one at a time); returns where the text goes on.
static int collectParameters(const char* s, int i, int n)
{
    int start = i;
    bool plain = readPlainFields(s, i, n);
    Text& params = door.emulatorParams;
    // A sequence whole within this text, and short enough that nothing of it
    // would be cut, is carried out on its own bytes: the same numbers as
    // collected first, and already read when they are plain digits.
    if (params.len == 0 && i < n && i - start < kTextMax) {
        door.emulatorEscape = door.emulatorCsi = false;
        if (plain)
            runFields(s[i]);
        else
            runCommand(s[i], s + start, i - start);
        return i + 1;
    }
    int room = kTextMax - params.len;
    int take = i - start < room ? i - start : room;
    for (int k = 0; k < take; k++)
        params.s[params.len + k] = s[start + k];
    params.len = static_cast<uint8_t>(params.len + take);
    if (i < n)
        parameterChar(s[i++]);
    return i;
}

// Plain characters in the ground state go to the console as one run: the same
// cells, cursor and bells as one character at a time, without a call for each;
// a sequence's parameters are collected as one run too.
void emulateAnsiText(const Text& text)
{
    emulateAnsiBytes(text.s, text.len);
}

// An ESC in the ground state at s[i]: a short sequence whole in the text is
// carried out at once, any other begins as its steps would.  Returns where
// the text goes on.
static int groundEscape(const char* s, int i, int n)
{
    if (i + 1 < n && s[i + 1] == '[') {
        int end = shortSequenceEnd(s, i + 2, n);
        if (end >= 0) {  // from the ground state to the ground state, as its steps would
            runFields(s[end]);
            return end + 1;
        }
        door.emulatorEscape = door.emulatorCsi = true;  // ESC [ as its two steps would
        door.emulatorParams.len = 0;
        return collectParameters(s, i + 2, n);
    }
    door.emulatorEscape = true;
    return i + 1;
}

// Plain characters from s[i] in the ground state; returns where the text goes on.
static int groundPlain(const char* s, int i, int n)
{
    int drawn = static_cast<int>(consoleDrawPrintable(s + i, static_cast<size_t>(n - i)));
    if (drawn > 0)
        return i + drawn;
    int start = i;  // a control, the row's end or inline text: the console takes the run
    while (i < n && isPlain(s[i]))
        i++;
    consoleWrite(s + start, static_cast<size_t>(i - start));
    return i;
}

void emulateAnsiBytes(const char* s, int n)
{
    int i = 0;
    while (i < n) {
        if (door.emulatorEscape && door.emulatorCsi)
            i = collectParameters(s, i, n);
        else if (door.emulatorEscape)
            escapeChar(s[i++]);
        else if (s[i] == kEsc)
            i = groundEscape(s, i, n);
        else if (isPlain(s[i]))
            i = groundPlain(s, i, n);
        else
            groundChar(s[i++]);
    }
}
