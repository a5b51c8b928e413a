// Fuzz target: the local screen's ANSI emulation, fed in texts of up to 255
// bytes as the output operations hand them over.  Whatever comes: the window
// stays on the screen, the cursor in the window, the emulator's colours in
// range, the only bytes sent to the caller are cursor reports, and the same
// bytes one at a time end in the same state.
#include <cstring>
#include <string>

#include "doorkit/ansi_emulation.h"
#include "doorkit/door_state.h"
#include "fuzz/ansi_door_fuzz.h"
#include "fuzz/support.h"
#include "platform/screen/console.h"

static void checkBounds()
{
    FUZZ_CHECK(consoleWindowLeft() >= 1 && consoleWindowRight() <= kScreenCols);
    FUZZ_CHECK(consoleWindowTop() >= 1 && consoleWindowBottom() <= kScreenRows);
    FUZZ_CHECK(consoleWindowLeft() <= consoleWindowRight() && consoleWindowTop() <= consoleWindowBottom());
    FUZZ_CHECK(consoleCursorScreenX() >= consoleWindowLeft() && consoleCursorScreenX() <= consoleWindowRight());
    FUZZ_CHECK(consoleCursorScreenY() >= consoleWindowTop() && consoleCursorScreenY() <= consoleWindowBottom());
    FUZZ_CHECK(door.emulatorForeground <= 15 && door.emulatorBackground <= 7);
}

// Every report has the form ESC [ column ; row R.
static bool onlyReports(const std::string& s)
{
    size_t i = 0;
    while (i < s.size()) {
        if (s.compare(i, 2, "\x1b[") != 0)
            return false;
        i += 2;
        for (int part = 0; part < 2; part++) {
            size_t digits = 0;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < 2) {
                i++;
                digits++;
            }
            if (digits == 0 || i >= s.size() || s[i] != (part == 0 ? ';' : 'R'))
                return false;
            i++;
        }
    }
    return true;
}

// What the stream leaves: cells, cursor, window, attribute, the emulator's
// state and what went to the caller.
struct Outcome {
    std::string cells, params, sent;
    int x, y, left, top, right, bottom;
    uint8_t attr, fg, bg, savedX, savedY, savedAttr;
    bool bold, escape, csi;
};

static Outcome outcome()
{
    return {std::string(reinterpret_cast<const char*>(videoMemory()), kScreenCols * kScreenRows * 2),
            std::string(door.emulatorParams.s, door.emulatorParams.len), fuzzSent(),
            consoleCursorScreenX(), consoleCursorScreenY(), consoleWindowLeft(), consoleWindowTop(),
            consoleWindowRight(), consoleWindowBottom(), consoleTextAttr(), door.emulatorForeground,
            door.emulatorBackground, door.emulatorSavedX, door.emulatorSavedY, door.emulatorSavedAttr,
            door.emulatorBold, door.emulatorEscape, door.emulatorCsi};
}

static bool same(const Outcome& a, const Outcome& b)
{
    return a.cells == b.cells && a.params == b.params && a.sent == b.sent && a.x == b.x && a.y == b.y &&
           a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom && a.attr == b.attr &&
           a.fg == b.fg && a.bg == b.bg && a.savedX == b.savedX && a.savedY == b.savedY &&
           a.savedAttr == b.savedAttr && a.bold == b.bold && a.escape == b.escape && a.csi == b.csi;
}

// The screen cleared once (so that no run goes inline) and then filled with
// a pattern that shows every cell drawn.
static void startWithCells()
{
    startAnsiDoorForFuzz(0x0F);
    consoleClrScr();
    std::memset(videoMemory(), 0x2E, kScreenCols * kScreenRows * 2);
}

// The texts take runs and whole sequences at once; one character at a time
// through emulateAnsiChar takes none of those ways, so both must end alike.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    startWithCells();
    for (size_t at = 0; at < size; at += kTextMax) {
        size_t n = size - at < kTextMax ? size - at : kTextMax;
        emulateAnsiText(textFrom(reinterpret_cast<const char*>(data + at), n));
        checkBounds();
    }
    FUZZ_CHECK(onlyReports(fuzzSent()));
    Outcome texts = outcome();
    startWithCells();
    for (size_t at = 0; at < size; at++)
        emulateAnsiChar(static_cast<char>(data[at]));
    FUZZ_CHECK(same(texts, outcome()));
    return 0;
}
