#include "picker/spinner.h"

#include "doorkit/door_state.h"
#include "doorkit/fossil.h"
#include "doorkit/input.h"
#include "doorkit/output.h"
#include "platform/dos/clock.h"
#include "platform/screen/console.h"

// In turning order: a vertical bar, /, a horizontal bar, \ (code page 437).
static const char spinnerChars[4] = {'\xB3', '/', '\xC4', '\\'};

// A step goes out only when the caller has seen everything before it: on a
// slow line steps would queue behind the screen and hold back the reaction to
// a key by as many steps as were queued.  So a key's reaction waits behind one
// step at most, at any rate.
static bool callerLineFree()
{
    return door.localMode || fossilOutputEmpty();
}

// Back onto the character just drawn: a backspace draws the same cell as a
// cursor move, in one byte, except in the last column, where the cursor waits
// to wrap and terminals disagree on where a backspace takes it.
static void stepBack(uint8_t column, uint8_t row)
{
    static const Text kBackspace = {1, {'\b'}};
    if (door.ansiEnabled && column < kScreenCols)
        writeRaw(kBackspace);
    else
        gotoXY(column, row);
}

// The last character drawn stays; the cursor stands on it, so the next output
// overwrites it.  Each step draws its character and moves back onto it, in
// one write.  The step's wait ends early for a key.
char spinnerGetKey(uint8_t delayMs)
{
    uint8_t column = static_cast<uint8_t>(consoleWhereX());
    uint8_t row = static_cast<uint8_t>(consoleWhereY());
    int next = 0;
    gotoXY(column, row);
    do {
        if (callerLineFree()) {
            writeRawBytes(&spinnerChars[next], 1);  // no colour code among them
            stepBack(column, row);
            next = (next + 1) % 4;
        }
        clockWaitForKey(delayMs);
    } while (!keyAvailable());
    return getKey();
}
