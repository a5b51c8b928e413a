#include "doorkit/status_line.h"

#include <cstdint>

#include "doorkit/door_state.h"
#include "doorkit/input.h"
#include "doorkit/output.h"
#include "platform/dos/clock.h"
#include "platform/screen/console.h"
#include "platform/dos/log.h"
#include "platform/dos/runtime.h"

constexpr uint8_t kStatusRow = 25;
constexpr uint8_t kSeparatorColour = 3;
constexpr uint8_t kMinutesColumn = 73;
constexpr char kSeparator = '\xFA';

// writeVideoText for bytes not held in a Text.
static void writeVideoBytes(uint8_t column, uint8_t row, const char* p, int len, uint8_t foreground,
                            uint8_t background)
{
    if (column < 1 || column > kScreenCols || row < 1 || row > kScreenRows || len == 0)
        return;
    // Cut at the row's end: past column 80 the text would land on the next
    // row, and past row 25 outside the screen.
    int room = kScreenCols - column + 1;
    int n = len < room ? len : room;
    uint8_t attribute = static_cast<uint8_t>(foreground + 16 * background);
    uint8_t* cell = videoMemory() + ((row - 1) * kScreenCols + (column - 1)) * 2;
    for (int i = 0; i < n; i++) {
        cell[2 * i] = static_cast<uint8_t>(p[i]);
        cell[2 * i + 1] = attribute;
    }
    consoleMarkChanged();
}

void writeVideoText(uint8_t column, uint8_t row, const Text& text, uint8_t foreground, uint8_t background)
{
    writeVideoBytes(column, row, text.s, text.len, foreground, background);
}

static void statusText(uint8_t column, const Text& text)
{
    writeVideoText(column, kStatusRow, text, door.statusForeground, door.statusBackground);
}

static void statusSeparator(uint8_t column, const Text& text)
{
    writeVideoText(column, kStatusRow, text, kSeparatorColour, door.statusBackground);
}

// The whole row but the minutes: blanked, then the node, the caller's name and
// the labels.
static void drawStatusRow()
{
    static const char kSpacedSeparator[] = {' ', kSeparator, ' ', '\0'};
    Text blank;
    blank.len = kScreenCols;
    for (int i = 0; i < kScreenCols; i++)
        blank.s[i] = ' ';
    statusText(1, blank);
    statusText(1, textCat(textFrom(" Node #"), wordToText(door.nodeNumber)));
    statusSeparator(10, textChar(kSeparator));
    statusText(12, door.userFullName);
    statusSeparator(43, textFrom(kSpacedSeparator));
    statusText(46, textFrom("ALT-C to Chat"));
    statusSeparator(59, textFrom(kSpacedSeparator));
    statusText(62, textFrom("Time Left:"));
}

// The seven-character minutes field, the number and "mins" padded between
// ("7  mins", "42 mins", "120mins"); left as it was outside 0 to 999.  Drawn
// on every refresh, so built in place rather than as Texts.
static void drawMinutes(int16_t minutes)
{
    if (minutes < 0 || minutes > 999)
        return;
    // The digits go over the spaces; filled afterwards, the spaces would be a
    // call to memset, one more cold page on every step.
    char field[7] = {' ', ' ', ' ', 'm', 'i', 'n', 's'};
    wordDigits(static_cast<uint16_t>(minutes), field);
    writeVideoBytes(kMinutesColumn, kStatusRow, field, sizeof field, door.statusForeground, door.statusBackground);
}

[[noreturn]] static void outOfTime()
{
    static const char kMessage[] = "You ran out of time!";
    logEvent("time limit: the caller's time is used up, the run ends");
    setNormalCursor();
    if (door.outOfTimeText.len == 0)
        consoleLocalLine(kMessage, sizeof kMessage - 1);
    else
        writePipedLine(door.outOfTimeText);
    newLine();
    halt(0);
}

void updateStatusLine()
{
    if (door.statusRedraw) {
        drawStatusRow();
        door.statusRedraw = false;
    }
    // One reading of the clock for both: the minutes shown are the ones the
    // limit is judged by, and a refresh costs one clock call, not two.
    int16_t left = minutesRemaining();
    drawMinutes(left);
    if (left < door.minimumMinutes && door.timeLimitEnabled)
        outOfTime();
    releaseTimeSlice();
}

int16_t minutesRemaining()
{
    return static_cast<int16_t>(door.minutesLeft - elapsedMinutes());
}

int32_t elapsedSeconds()
{
    int64_t d = clockMonotonicSeconds() - door.startMoment;
    if (d < 0)
        return 0;  // never on a clock that does not go back; no figure below goes negative
    return d > INT32_MAX ? INT32_MAX : static_cast<int32_t>(d);
}

int16_t elapsedMinutes()
{
    // Past 22 days the minutes would wrap in 16 bits; any limit ran out long before.
    int32_t minutes = elapsedSeconds() / 60;
    return static_cast<int16_t>(minutes > INT16_MAX ? INT16_MAX : minutes);
}
