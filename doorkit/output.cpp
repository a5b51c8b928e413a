// Colour-coded output.  Every operation has a remote half (through fossilWrite,
// only when not in local mode) and a local half (the console, through the ANSI
// emulation when ANSI is on).  Colour, cursor and clear operations act only
// with ANSI on.
#include "doorkit/output.h"

#include "doorkit/ansi_emulation.h"
#include "doorkit/caller_screen.h"
#include "doorkit/door_state.h"
#include "doorkit/fossil.h"
#include "doorkit/input.h"
#include "platform/dos/hex_digit.h"
#include "platform/screen/console.h"

static const Text kCrLf = {2, {'\r', '\n'}};
static const Text kLfCr = {2, {'\n', '\r'}};

// The paging prompt comes after this many lines counted from 1.
constexpr int16_t kPageLines = 24;
static const char kBuiltInPrompt[] = "|09>> |15Paused Hit a Key |09<<";
// One more than the built-in prompt's 22 visible characters, as the door always erased it.
constexpr int kBuiltInPromptErase = 23;

// The foreground sequences for a black background, by PC colour.  Dark colours
// reset the attribute first (and so the background); bright ones do not.
static const char* const kForegroundSequence[16] = {
    "\x1b[0;30m", "\x1b[0;34m", "\x1b[0;32m", "\x1b[0;36m", "\x1b[0;31m", "\x1b[0;35m", "\x1b[0;33m", "\x1b[0;37m",
    "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m", "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[1;37m",
};
// What a dark foreground adds (in place of its final m) to send a non-black background again.
static const char* const kBackgroundAfterReset[8] = {
    "m", ";44m", ";42m", ";46m", ";41m", ";45m", ";43m", ";47m",
};
static const char* const kBackgroundSequence[8] = {
    "\x1b[40m", "\x1b[44m", "\x1b[42m", "\x1b[46m", "\x1b[41m", "\x1b[45m", "\x1b[43m", "\x1b[47m",
};

// The two halves take bytes where they lie: a Text by value is a 256-byte
// copy, and colour-coded text is mostly runs of a few characters.  A slow
// caller gets only what changes the cells of the screen.
static void sendRemoteBytes(const char* p, int n)
{
    if (door.localMode)
        return;
    if (callerScreenOn())
        callerScreenSend(p, n);
    else
        fossilWriteBytes(p, n);
}

// Every operation that moves the caller's cursor ends with it in place.
static void settleRemote()
{
    if (callerScreenOn())
        callerScreenSettle();
}

static void sendRemote(const Text& text)
{
    sendRemoteBytes(text.s, text.len);
}

static void writeLocalBytes(const char* p, int n)
{
    if (door.ansiEnabled)
        emulateAnsiBytes(p, n);
    else
        consoleWrite(p, static_cast<size_t>(n));
}

static void writeBothHalves(const char* p, int n)
{
    sendRemoteBytes(p, n);
    writeLocalBytes(p, n);
}

void writeRawBytes(const char* p, int n)
{
    writeBothHalves(p, n);
    settleRemote();
}

void writeRaw(const Text& text)
{
    writeRawBytes(text.s, text.len);
}

// The paging count: equality with 24, so a counter already past it (after a
// cursor move low on the screen) does not page until something resets it.
static void countLine()
{
    door.lineCounter++;
    if (door.lineCounter != kPageLines)
        return;
    if (door.pauseEnabled)
        pausePrompt();
    door.lineCounter = 1;
}

// The line end goes separately, so a text of the full 255 characters still
// gets it.  The local emulation gets LF then CR, the reverse of the caller's.
void writeLine(const Text& text)
{
    sendRemote(text);
    sendRemote(kCrLf);
    if (door.ansiEnabled) {
        emulateAnsiText(text);
        emulateAnsiText(kLfCr);
    } else {
        consoleWrite(text.s, text.len);
        consoleWrite(kCrLf.s, kCrLf.len);
    }
    settleRemote();
    countLine();
}

// An empty Text made once: Text{} would clear all 256 bytes on every line end.
static const Text kEmptyText = {0, {}};

void newLine()
{
    writeLine(kEmptyText);
}

// --- the colour-code scan ---

static bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads the one or two characters after a bar as a colour code: two digits,
// one digit (at the end of the text), a space, "+" or "-" and a digit, or "$"
// and a hex digit.  False when they do not read completely as a number.
static bool readColourCode(const char* pair, int n, int& value)
{
    if (n == 1) {
        value = pair[0] - '0';
        return isDigit(pair[0]);
    }
    if (n != 2)
        return false;
    char a = pair[0], b = pair[1];
    if (isDigit(a) && isDigit(b))
        value = (a - '0') * 10 + (b - '0');
    else if ((a == ' ' || a == '+') && isDigit(b))
        value = b - '0';
    else if (a == '-' && isDigit(b))
        value = -(b - '0');
    else if (a == '$' && hexDigitValue(b) >= 0)
        value = hexDigitValue(b);
    else
        return false;
    return true;
}

static void applyColourCode(int value)
{
    if (value >= 1 && value <= 15)
        setForeground(static_cast<uint8_t>(value));
    else if (value >= 16 && value <= 23)
        setBackground(static_cast<uint8_t>(value - 16));
}

// Handles the code whose bar is at index i of p[len]; returns the index to go on at.
static int colourCode(const char* p, int len, int i)
{
    int n = len - i - 1;
    if (n > 2)
        n = 2;
    const char* pair = p + i + 1;
    if (n == 2 && pair[0] == 'C' && pair[1] == 'R') {
        consoleWrite(kCrLf.s, kCrLf.len);  // a local line end only: not counted, not emulated
        return i + 3;
    }
    int value = 0;
    if (n > 0 && readColourCode(pair, n, value)) {
        applyColourCode(value);
        return i + 3;
    }
    writeBothHalves("|", 1);
    return i + 1;
}

// Characters between codes go to writeRaw as one text: the caller and the
// emulation receive the same bytes in the same order as one at a time.
static void pipedScan(const char* p, int n)
{
    int i = 0;
    while (i < n) {
        if (p[i] == '|') {
            i = colourCode(p, n, i);
            continue;
        }
        int start = i;
        while (i < n && p[i] != '|')
            i++;
        writeBothHalves(p + start, i - start);
    }
}

void writePipedBytes(const char* p, int n)
{
    pipedScan(p, n);
    settleRemote();
}

void writePiped(const Text& text)
{
    writePipedBytes(text.s, text.len);
}

// The line end settles: spaces at the end of the line cost nothing.
void writePipedLine(const Text& text)
{
    pipedScan(text.s, text.len);
    newLine();
}

// --- screen, cursor and colours ---

void clearScreen()
{
    if (!door.ansiEnabled) {
        newLine();
        return;
    }
    // ANSI.SYS and BBS terminals home the cursor on ED 2; VT100-family
    // terminals (PuTTY, xterm, any Linux telnet) leave it where it was, and
    // the next screen would start wherever the last one ended.
    sendRemoteBytes("\x1b[2J\x1b[H", 7);
    settleRemote();
    consoleClrScr();
    door.lineCounter = 1;
}

void clearToEol()
{
    if (door.ansiEnabled)
        sendRemoteBytes("\x1b[K", 3);
    settleRemote();
    consoleClrEol();
}

// Every foreground sequence of the table is this long.
constexpr int kForegroundLength = 7;

// Sends the sequence for foreground c on currentBackground.  Values the door
// never passes (above 15, or a dark colour on a background above 7) have no
// sequence and send nothing.
static void sendForegroundSequence(uint8_t c)
{
    if (c > 15)
        return;
    if (c >= 8 || door.currentBackground == 0) {
        sendRemoteBytes(kForegroundSequence[c], kForegroundLength);
        return;
    }
    if (door.currentBackground > 7)
        return;
    // The final m gives way to the background part; the bytes go out as the
    // one sequence they are.
    const char* back = kBackgroundAfterReset[door.currentBackground];
    sendRemoteBytes(kForegroundSequence[c], kForegroundLength - 1);
    sendRemoteBytes(back, 4);
}

void setForeground(uint8_t colour)
{
    if (!door.ansiEnabled)
        return;
    consoleTextColor(colour);
    door.currentForeground = colour;
    sendForegroundSequence(colour);
}

// A background above 7 has no sequence: set locally and stored, nothing sent.
void setBackground(uint8_t colour)
{
    if (!door.ansiEnabled)
        return;
    consoleTextBackground(colour);
    door.currentBackground = colour;
    if (colour <= 7)
        sendRemoteBytes(kBackgroundSequence[colour], 5);  // ESC [ 4 n m
}

void setColours(uint8_t foreground, uint8_t background)
{
    setForeground(foreground);
    setBackground(background);
}

// CUP: ESC [ row ; column H, at most 2 + 3 + 1 + 3 + 1 bytes.
void gotoXY(uint8_t column, uint8_t row)
{
    if (!door.ansiEnabled)
        return;
    consoleGotoXY(column, row);
    door.lineCounter = row;
    char seq[10] = {'\x1b', '['};
    int n = 2;
    n += wordDigits(row, seq + n);
    seq[n++] = ';';
    n += wordDigits(column, seq + n);
    seq[n++] = 'H';
    sendRemoteBytes(seq, n);
    settleRemote();
}

// --- paging ---

void pausePrompt()
{
    uint8_t foreground = door.currentForeground;
    uint8_t background = door.currentBackground;
    door.lineCounter = 1;
    bool custom = door.pausePromptText.len > 0;
    if (custom)
        writePiped(door.pausePromptText);
    else
        writePipedBytes(kBuiltInPrompt, sizeof kBuiltInPrompt - 1);
    while (getKey() == '\n') {
    }
    int back = custom ? visibleLength(door.pausePromptText) : kBuiltInPromptErase;
    for (int i = 0; i < back; i++)
        writeBothHalves("\b", 1);
    settleRemote();
    clearToEol();
    setColours(foreground, background);
}
