// consoleDrawPrintable draws what consoleWrite would of the bytes it takes,
// and stops where consoleWrite would act on a byte or wrap: the emulator
// hands it plain text and leaves the rest to consoleWrite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/screen/console.h"
#include "tests/support/recording_driver.h"

namespace {

struct Screen {
    std::vector<uint8_t> cells;
    int x, y;
};

Screen screen()
{
    return {std::vector<uint8_t>(videoMemory(), videoMemory() + kScreenCols * kScreenRows * 2), consoleWhereX(),
            consoleWhereY()};
}

// The console after text at column x of row y, in the door's window (rows 1
// to 24), or row 25 in a window of the whole screen.
void startAt(int x, int y)
{
    resetDoorForTest();
    consoleWindow(1, 1, kScreenCols, y == kScreenRows ? kScreenRows : kScreenRows - 1);
    consoleSetTextAttr(0x1E);
    consoleGotoXY(x, y);
}

struct Case {
    const char* what;
    int x, y;
    std::string bytes;
    size_t drawn;  // what consoleDrawPrintable takes of bytes
};

TEST(ConsoleDrawPrintable, TakesWhatNeedsNoActionAndDrawsItAsConsoleWriteWould)
{
    const std::vector<Case> cases = {
        {"plain text", 1, 1, "abc", 3},
        {"code page 437 and DEL", 10, 3, "\xdb\xb0\x7f\xff", 4},
        {"a control ends it", 5, 5, "ab\rcd", 2},
        {"a glyph below 20h ends it too", 5, 5, "ab\x01" "cd", 2},
        {"starting on a control", 5, 5, "\ncd", 0},
        {"the row's last cell is left for the wrap", 77, 7, "wxyz", 3},
        {"on the last cell", 80, 24, "q", 0},
        {"on the row's last cell, eight and more", 80, 3, "qrstuvwxyz", 0},
        {"one cell before the wrap, eight and more", 79, 3, "qrstuvwxyz", 1},
        {"nothing", 3, 3, "", 0},
        {"eight and more at once", 1, 2, "0123456789abcdefghij", 20},
        {"a control after the first eight", 3, 4, "abcdefghij\rk", 10},
        {"a control among the first eight", 3, 4, "abc\x1b" "defghijk", 3},
        {"a long run up to the row's end", 70, 6, "0123456789abcdef", 10},
        {"DEL, a space and high bytes among eight", 1, 8, "\x7f\xff\x80 \xdb\xdc\xdd\xde\xdf", 9},
        {"eight cells before the screen's end", 73, 25, "0123456789", 7},
        {"fewer than eight cells before the screen's end", 75, 25, "0123456789", 5},
    };
    for (const Case& c : cases) {
        startAt(c.x, c.y);
        consoleWrite(c.bytes.data(), c.drawn);
        Screen written = screen();
        startAt(c.x, c.y);
        EXPECT_EQ(consoleDrawPrintable(c.bytes.data(), c.bytes.size()), c.drawn) << c.what;
        Screen drawn = screen();
        EXPECT_TRUE(drawn.cells == written.cells) << c.what;
        EXPECT_EQ(drawn.x, written.x) << c.what;
        EXPECT_EQ(drawn.y, written.y) << c.what;
    }
}

// From every column of a whole-width window and of a narrower one: the cells
// from the cursor to the window's right edge become blanks in the current
// attribute, those before the cursor and right of the window stay.
TEST(ConsoleClrEol, ClearsFromTheCursorToTheWindowsRightEdgeFromEveryColumn)
{
    for (int left : {1, 3}) {
        int right = left == 1 ? kScreenCols : 77;
        for (int x = 1; x <= right - left + 1; x++) {
            resetDoorForTest();
            for (int i = 0; i < kScreenCols * kScreenRows; i++) {
                videoMemory()[i * 2] = '#';
                videoMemory()[i * 2 + 1] = 0x4E;
            }
            consoleWindow(left, 1, right, kScreenRows - 1);
            consoleSetTextAttr(0x1E);
            consoleGotoXY(x, 2);
            consoleClrEol();
            const uint8_t* row = videoMemory() + kScreenCols * 2;
            for (int col = 1; col <= kScreenCols; col++) {
                bool cleared = col >= left + x - 1 && col <= right;
                EXPECT_EQ(row[(col - 1) * 2], cleared ? ' ' : '#') << left << "," << x << ": column " << col;
                EXPECT_EQ(row[(col - 1) * 2 + 1], cleared ? 0x1E : 0x4E) << left << "," << x << ": column " << col;
            }
            EXPECT_EQ(consoleWhereX(), x);
        }
    }
}

}  // namespace
