// Fuzz target: the local screen's ANSI emulation, fed in texts of up to 255
// bytes as the output operations hand them over.  Whatever comes: the window
// stays on the screen, the cursor in the window, the emulator's colours in
// range, and the only bytes sent to the caller are cursor reports.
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    startAnsiDoorForFuzz(0x0F);
    for (size_t at = 0; at < size; at += kTextMax) {
        size_t n = size - at < kTextMax ? size - at : kTextMax;
        emulateAnsiText(textFrom(reinterpret_cast<const char*>(data + at), n));
        checkBounds();
    }
    FUZZ_CHECK(onlyReports(fuzzSent()));
    return 0;
}
