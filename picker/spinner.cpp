#include "picker/spinner.h"

#include "doorkit/input.h"
#include "doorkit/output.h"
#include "platform/dos/clock.h"
#include "platform/screen/console.h"

// In turning order: a vertical bar, /, a horizontal bar, \ (code page 437).
static const char spinnerChars[4] = {'\xB3', '/', '\xC4', '\\'};

// The last character drawn stays; the cursor stands on it, so the next output
// overwrites it.  Each step ends with the cursor moved back onto its
// character, so the next step's move is already done: a step sends one move
// and one character, in one write.  The step's wait ends early for a key.
char spinnerGetKey(uint8_t delayMs)
{
    uint8_t column = static_cast<uint8_t>(consoleWhereX());
    uint8_t row = static_cast<uint8_t>(consoleWhereY());
    int next = 0;
    gotoXY(column, row);
    do {
        writePipedBytes(&spinnerChars[next], 1);
        clockWaitForKey(delayMs);
        gotoXY(column, row);
        next = (next + 1) % 4;
    } while (!keyAvailable());
    return getKey();
}
