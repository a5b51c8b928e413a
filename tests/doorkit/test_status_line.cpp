// The sysop's status line on row 25 and the caller's time limit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

#include "doorkit/ansi_emulation.h"
#include "doorkit/door_state.h"
#include "doorkit/status_line.h"
#include "platform/dos/clock.h"
#include "platform/screen/console.h"
#include "platform/fossil/fossil_driver.h"
#include "platform/dos/runtime.h"
#include "tests/support/door_setup.h"
#include "tests/support/log_lines.h"
#include "tests/support/recording_driver.h"
#include "tests/support/typing_script.h"

// Checks row 25 by reading video memory directly, where each of the 80 by 25 cells is a character
// byte followed by an attribute byte. updateStatusLine draws the frame when door.statusRedraw is
// set, then just the minutes on later calls, and ends the run when the time limit is on and too
// little time is left. The remaining minutes come from door.minutesLeft less the time since the
// stored start, so tests steer it through those fields. Runs that end are checked in a child
// process by exit code and stderr.
static uint8_t cellChar(int row, int col) { return videoMemory()[((row - 1) * 80 + col - 1) * 2]; }
// The low half of the byte is the foreground and the high half the background: 14 on 5 is 5Eh.
static uint8_t cellAttr(int row, int col) { return videoMemory()[((row - 1) * 80 + col - 1) * 2 + 1]; }

// Both ends are included, so 73 to 79 gives seven characters. Blank cells come back as spaces and
// are not trimmed, which lets whole rows be compared by position.
static std::string rowText(int row, int from = 1, int to = 80)
{
    std::string s;
    for (int c = from; c <= to; c++)
        s += static_cast<char>(cellChar(row, c));
    return s;
}

// A caller with 60 minutes, a minimum of 1 and colours 14 on 5. With statusRedraw set, the first
// update of each test draws the complete frame.
struct StatusLineTest : CallerOnLineTest {
    void SetUp() override
    {
        // Must come first, so that the values below are set on top of whatever the base leaves.
        CallerOnLineTest::SetUp();
        door.statusForeground = 14;
        door.statusBackground = 5;
        door.statusRedraw = true;
        door.timeLimitEnabled = true;
        door.minimumMinutes = 1;
        door.nodeNumber = 7;
        door.minutesLeft = 60;
        door.userFullName = textFrom("Alpha Beta");
        // Makes the elapsed time start at zero, so minutesLeft is shown unreduced until a test
        // changes it or moves the start.
        startClockNow();
    }
};

TEST_F(StatusLineTest, FrameCellsAndColours)
{
    updateStatusLine();
    EXPECT_FALSE(door.statusRedraw);
    const std::string sep = " \xFA ";
    // Laid out by column: node 1 to 9, a dot on 10, the name from 12, separators on 43 to 45 and
    // 59 to 61, the label from 62, the minutes on 73 to 79 and a blank on 80. The 21 spaces fill
    // the gap between the end of the name on 21 and column 43.
    std::string want = " Node #7 \xFA Alpha Beta" + std::string(21, ' ') + sep + "ALT-C to Chat" + sep +
                       "Time Left: 60 mins ";
    EXPECT_EQ(rowText(25), want);
    for (int c = 1; c <= 80; c++) {
        // The separators have foreground 3 on the same background, 53h. At column 10 just the dot
        // has that colour; the space after it belongs to the ordinary text.
        bool separator = c == 10 || (c >= 43 && c <= 45) || (c >= 59 && c <= 61);
        EXPECT_EQ(cellAttr(25, c), separator ? 0x53 : 0x5E) << "column " << c;
    }
    EXPECT_EQ(rowText(24), std::string(80, ' '));  // nothing above row 25 changes
    EXPECT_EQ(consoleWhereX(), 1);                 // nor does the cursor move
    EXPECT_EQ(consoleWhereY(), 1);
}

TEST_F(StatusLineTest, NodeNumbersAndLongNames)
{
    // Later parts are drawn over earlier ones. The dot on column 10 covers the third digit of node
    // 100, leaving "#10". A long name is covered from column 43 by the fixed parts, except on 72,
    // between label and minutes, and on 80, which none of them write.
    struct Case {
        uint8_t node;
        std::string name;
        std::string cols1to12, cols43to80;
    } cases[] = {
        {100, "N", " Node #10\xFA N", " \xFA ALT-C to Chat \xFA Time Left: 60 mins "},
        {255, "N", " Node #25\xFA N", " \xFA ALT-C to Chat \xFA Time Left: 60 mins "},
        // 40 characters: columns 12 to 51, so 43 onwards is overwritten.
        {7, std::string(40, 'x'), " Node #7 \xFA x", " \xFA ALT-C to Chat \xFA Time Left: 60 mins "},
        // 69 characters reach column 80: the name shows on 72 and 80 only.
        {7, std::string(68, 'x') + "E", " Node #7 \xFA x", " \xFA ALT-C to Chat \xFA Time Left:x60 minsE"},
        // Longer names are cut at column 80.
        {7, std::string(200, 'y'), " Node #7 \xFA y", " \xFA ALT-C to Chat \xFA Time Left:y60 minsy"},
    };
    for (auto& c : cases) {
        // Sets statusRedraw again; without it the second case would refresh just the minutes and
        // keep the first node and name.
        SetUp();
        door.nodeNumber = c.node;
        door.userFullName = textFrom(c.name.c_str());
        updateStatusLine();
        EXPECT_EQ(rowText(25, 1, 12), c.cols1to12) << c.name.size();
        EXPECT_EQ(rowText(25, 43, 80), c.cols43to80) << c.name.size();
        EXPECT_EQ(rowText(24), std::string(80, ' '));
    }
}

TEST_F(StatusLineTest, MinutesFieldIsSevenWideAndLeftAloneOutOfRange)
{
    // The number is left-aligned in three columns with "mins" straight after it, so 9 has two
    // spaces behind it and 100 has none. The constant width means a shorter number wipes out all
    // of a longer one.
    struct Case { int16_t left; const char* field; } cases[] = {
        {9, "9  mins"}, {10, "10 mins"}, {99, "99 mins"}, {100, "100mins"}, {999, "999mins"},
    };
    for (auto& c : cases) {
        door.minutesLeft = c.left;
        updateStatusLine();
        EXPECT_EQ(rowText(25, 73, 79), c.field) << c.left;
    }
    door.timeLimitEnabled = false;  // so that -1 does not end the run
    // Values outside 0 to 999 do not fit the three columns. 42 is drawn first each time, so that a
    // field left alone can be told from one that was blanked.
    for (int16_t left : {1000, 32767, -1, -500}) {
        door.minutesLeft = 42;
        updateStatusLine();
        door.minutesLeft = left;
        updateStatusLine();
        EXPECT_EQ(rowText(25, 73, 79), "42 mins") << left;
    }
}

TEST_F(StatusLineTest, FrameIsDrawnOnceThenOnlyTheMinutes)
{
    updateStatusLine();
    // 24 * 160 is the start of row 25 and 2 * 20 the character byte of column 21, the last letter
    // of the name. The mark survives because the first update cleared statusRedraw.
    videoMemory()[24 * 160 + 2 * 20] = '#';  // something else wrote on the name
    door.minutesLeft = 30;
    updateStatusLine();
    EXPECT_EQ(cellChar(25, 21), '#');
    EXPECT_EQ(rowText(25, 73, 79), "30 mins");
}

// The caller's own text can reach row 25 (an erase below the cursor clears
// through the status row), so a refresh in the same minute must still draw the
// minutes: a refresh that skipped an unchanged minute would leave them blank.
TEST_F(StatusLineTest, MinutesComeBackInTheSameMinuteAfterTheCallersTextClearedThem)
{
    updateStatusLine();
    ASSERT_EQ(rowText(25, 73, 79), "60 mins");
    door.ansiEnabled = true;
    // Puts the cursor at the start of row 24 and erases from there to the end of the screen,
    // status row included. The emulation needs ANSI on to act on this instead of printing it.
    emulateAnsiText(textFrom("\x1b[24;1H\x1b[J"));
    ASSERT_EQ(rowText(25, 73, 79), std::string(7, ' '));
    updateStatusLine();
    EXPECT_EQ(rowText(25, 73, 79), "60 mins");
    EXPECT_EQ(cellAttr(25, 73), 0x5E);
}

// The minutes gone are whole minutes of the monotonic clock since the start,
// however long the session: past half a day they no longer read as a clock
// set back, and a start a day ago is a day.
TEST_F(StatusLineTest, ElapsedMinutesCountFromTheStartOnTheMonotonicClock)
{
    EXPECT_EQ(elapsedMinutes(), 0);
    EXPECT_EQ(minutesRemaining(), 60);
    const int64_t now = clockMonotonicSeconds();
    struct Case {
        int64_t ago;
        int16_t minutes;
    } cases[] = {
        {59, 0}, {60, 1}, {930, 15}, {12 * 3600 - 1, 719}, {13 * 3600, 780}, {24 * 3600 + 61, 1441},
        {-30, 0},                     // a start ahead of the clock: nothing gone, nothing negative
        {40LL * 86400, INT16_MAX},    // far past any limit: the largest, not a wrapped 16-bit figure
    };
    for (const Case& c : cases) {
        door.startMoment = now - c.ago;
        EXPECT_EQ(elapsedMinutes(), c.minutes) << c.ago << " s ago";
    }
    door.startMoment = now - 930;
    door.minutesLeft = 60;
    updateStatusLine();
    EXPECT_EQ(rowText(25, 73, 79), "45 mins");
}

TEST_F(StatusLineTest, TimeLimitNeedsBothSwitches)
{
    door.minutesLeft = 0;
    // With the limit off, even zero minutes are just drawn. With it on, the run ends when fewer
    // minutes than the minimum are left, so being equal to it is still enough.
    door.timeLimitEnabled = false;
    updateStatusLine();
    EXPECT_EQ(rowText(25, 73, 79), "0  mins");
    door.minimumMinutes = 5;
    door.minutesLeft = 5;
    door.timeLimitEnabled = true;
    updateStatusLine();  // five left of a minimum of five: goes on
    // Getting here is the check, since a run out of time would have ended the process.
    SUCCEED();
}

// Runs as the exit procedure and writes to descriptor 2, because the exit checks match the child's
// stderr. It reports what the caller was sent and the cursor shape as they are at the end of the
// run.
static void dumpSent()
{
    std::string v = "sent[" + typing.sent + "]cursor" + std::to_string(consoleCursorShape());
    ssize_t r = write(2, v.data(), v.size());
    (void)r;
}

// Opens the expected stderr of both exit tests, ahead of anything dumpSent writes.
static const std::string kTimeUpLine = logLine("time limit: the caller's time is used up, the run ends");

TEST_F(StatusLineTest, OutOfTimeEndsTheRunWithZero)
{
    // Each case is below its minimum: none left, less than none, and 4 of 5. The default message
    // goes to the log while the caller gets only a line end. Cursor 1543 is 0607h, not the shape
    // set in the child, so it has been put back before the exit procedure runs.
    struct Case { int16_t left; uint8_t minimum; } cases[] = {{0, 1}, {-3, 1}, {4, 5}};
    for (auto& c : cases) {
        EXPECT_EXIT(
            {
                door.minutesLeft = c.left;
                door.minimumMinutes = c.minimum;
                consoleSetCursorShape(0x20, 0x00);
                setExitProc(dumpSent);
                updateStatusLine();
            },
            ::testing::ExitedWithCode(0),
            "^" + kTimeUpLine + logLine("You ran out of time!") + "sent\\[\r\n\\]cursor1543$")
            << c.left;
    }
}

TEST_F(StatusLineTest, OwnOutOfTimeTextGoesToBothEnds)
{
    // A text of the door's own is sent to the caller with its line end and one more. The pattern
    // is anchored at both ends, so it also shows that the default message is not logged.
    EXPECT_EXIT(
        {
            door.minutesLeft = 0;
            door.outOfTimeText = textFrom("Bye now");
            setExitProc(dumpSent);
            updateStatusLine();
        },
        ::testing::ExitedWithCode(0), "^" + kTimeUpLine + "sent\\[Bye now\r\n\r\n\\]cursor1543$");
}

TEST_F(StatusLineTest, WriteVideoTextStaysOnItsRow)
{
    // Two columns are left on the row, so the "c" is dropped and does not wrap to row 4. The
    // attribute is 15 + 16 * 15 = 255.
    writeVideoText(79, 3, textFrom("abc"), 15, 15);
    EXPECT_EQ(rowText(3, 79, 80), "ab");
    EXPECT_EQ(cellAttr(3, 79), 0xFF);      // fg + 16 * bg, not masked
    EXPECT_EQ(cellChar(4, 1), ' ');
    // The last cell of the screen, at offset 3998 of 4000: a second character would land past the
    // end.
    writeVideoText(80, 25, textFrom("zz"), 1, 2);
    EXPECT_EQ(cellChar(25, 80), 'z');
    EXPECT_EQ(cellAttr(25, 80), 0x21);
    // 80 * 25 cells of two bytes, the whole screen, so a stray write anywhere on it is noticed.
    uint8_t before[4000];
    std::memcpy(before, videoMemory(), sizeof before);
    // Columns and rows count from 1. Zero, column 81 and row 26 draw nothing at all; they are not
    // moved to the nearest edge.
    writeVideoText(0, 1, textFrom("x"), 7, 0);
    writeVideoText(1, 0, textFrom("x"), 7, 0);
    writeVideoText(81, 1, textFrom("x"), 7, 0);
    writeVideoText(1, 26, textFrom("x"), 7, 0);
    writeVideoText(5, 5, textFrom(""), 7, 0);
    EXPECT_EQ(std::memcmp(before, videoMemory(), sizeof before), 0);
}
