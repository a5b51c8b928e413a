// The local screen's ANSI emulation: each sequence's effect on the console's
// cursor, window, cells and attribute, the report to the caller, split feeds
// and hostile input.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "doorkit/ansi_emulation.h"
#include "doorkit/door_state.h"
#include "platform/screen/console.h"
#include "tests/support/ansi_caller.h"
#include "tests/support/console_view.h"
#include "tests/support/recording_driver.h"

namespace {

class Emulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        startAnsiCallerForTest();
        consoleSetTextAttr(0x0F);  // as the emulator's own colours start
    }
    void TearDown() override { uninstallRecordingDriver(); }

    // Longer strings go as several texts, as the output operations would hand them over.
    static void feed(const std::string& s)
    {
        for (size_t i = 0; i < s.size(); i += kTextMax)
            emulateAnsiText(textOf(s.substr(i, kTextMax)));
    }
    static void at(int x, int y) { consoleGotoXY(x, y); }
    static void fillScreen()
    {
        for (int i = 0; i < kScreenCols * kScreenRows; i++) {
            videoMemory()[i * 2] = '#';
            videoMemory()[i * 2 + 1] = 0x4E;
        }
    }
};

struct MoveCase {
    const char* name;
    int x, y;          // cursor before, in the window
    const char* text;
    int wantX, wantY;  // cursor after, in the window
};

}  // namespace

TEST_F(Emulator, CursorMoves)
{
    const MoveCase cases[] = {
        {"CUP row then column", 1, 1, "\x1b[5;10H", 10, 5},
        {"HVP", 1, 1, "\x1b[5;10f", 10, 5},
        {"CUP alone is home", 9, 9, "\x1b[H", 1, 1},
        {"CUP row only", 9, 9, "\x1b[5H", 1, 5},
        {"CUP column above 80 stays", 3, 3, "\x1b[10;99H", 3, 3},
        {"CUP row above 25 stays", 3, 3, "\x1b[30;1H", 3, 3},
        {"CUP row 25 is outside the window", 3, 3, "\x1b[25;1H", 3, 3},
        {"CUP zero and negative become 1", 3, 3, "\x1b[0;-4H", 1, 1},
        {"CUP malformed reads as 0", 3, 3, "\x1b[x;yH", 1, 1},
        {"CUP a third number spoils the column", 3, 3, "\x1b[4;5;6H", 1, 4},
        {"CUU", 5, 10, "\x1b[3A", 5, 7},
        {"CUU above the window stays", 5, 2, "\x1b[3A", 5, 2},
        {"CUU 0 is 1", 5, 10, "\x1b[0A", 5, 9},
        {"CUD", 5, 10, "\x1b[4B", 5, 14},
        {"CUD below the window stays", 5, 23, "\x1b[2B", 5, 23},
        {"CUF", 5, 10, "\x1b[C", 6, 10},
        {"CUF past the edge stays", 78, 10, "\x1b[5C", 78, 10},
        {"CUB", 5, 10, "\x1b[2D", 3, 10},
        {"CUB past the edge stays", 2, 10, "\x1b[3D", 2, 10},
        {"ESC A then text prints there", 5, 10, "\x1b" "Axy", 7, 9},
        {"ESC B", 5, 10, "\x1b" "B", 5, 11},
        {"ESC C", 5, 10, "\x1b" "C", 6, 10},
        {"ESC H", 5, 10, "\x1b" "H", 1, 1},
        {"unlisted after ESC is dropped", 5, 10, "\x1bxqA", 5, 9},
        {"SCOSC and SCORC", 5, 10, "\x1b[s\x1b[1;1H\x1b[u", 5, 10},
        {"ESC 7 and CSI u share the saved cursor", 5, 10, "\x1b" "7\x1b[H\x1b[u", 5, 10},
        {"ESC 8 before ESC 7 goes nowhere", 5, 10, "\x1b" "8", 5, 10},
        {"TAB after AB ends on column 8", 1, 1, "AB\t", 8, 1},
        {"TAB on column 8 ends on 16", 8, 1, "\t", 16, 1},
        {"TAB on column 79 ends on 80", 79, 1, "\t", 80, 1},
        {"TAB on column 80 wraps to the next row", 80, 1, "\t", 8, 2},
        {"CR LF BS", 5, 5, "ab\r\n\b", 1, 6},
        {"final letters outside the list keep collecting", 5, 5, "\x1b[?25hhello H", 1, 1},
        {"DSR is not shown", 12, 5, "\x1b[6n", 12, 5},
    };
    for (const auto& c : cases) {
        SetUp();
        at(c.x, c.y);
        feed(c.text);
        EXPECT_EQ(consoleWhereX(), c.wantX) << c.name;
        EXPECT_EQ(consoleWhereY(), c.wantY) << c.name;
        EXPECT_FALSE(door.emulatorEscape) << c.name;
    }
}

TEST_F(Emulator, TabWritesSpacesInTheCurrentAttribute)
{
    feed("AB\t|");
    EXPECT_EQ(consoleRowText(1), "AB     |");
    EXPECT_EQ(consoleAttrAt(5, 1), 0x0F);
}

// A TAB in a window narrower than eight columns never reaches a multiple of
// 8: it stops after eight spaces instead of writing for ever.
TEST_F(Emulator, TabInAWindowNarrowerThanEightColumnsEnds)
{
    consoleWindow(1, 1, 5, 3);
    feed("\tx");
    EXPECT_EQ(consoleRowText(1), "");
    EXPECT_EQ(consoleRowText(2), "   x");
    EXPECT_EQ(consoleWhereX(), 5);
    EXPECT_EQ(consoleWhereY(), 2);
}

TEST_F(Emulator, OpenSequenceShowsNothingUntilAListedLetter)
{
    feed("\x1b[1lpiggy");
    EXPECT_EQ(consoleRowText(1), "");
    EXPECT_TRUE(door.emulatorCsi);
    feed("mshown");
    EXPECT_EQ(consoleRowText(1), "shown");
    EXPECT_FALSE(door.emulatorCsi);
}

struct ColourCase {
    const char* name;
    const char* text;
    uint8_t attr;  // the console's attribute afterwards
    uint8_t foreground;
};

TEST_F(Emulator, SelectGraphicRendition)
{
    const ColourCase cases[] = {
        {"red then bold", "\x1b[31;1m", 0x0C, 12},
        {"bold then red", "\x1b[1;31m", 0x0C, 12},
        {"reverse after reset", "\x1b[0m\x1b[7m", 0x70, 0},
        {"reverse keeps a bright foreground", "\x1b[1;37m\x1b[7m", 0x7F, 15},
        {"empty is reset", "\x1b[34;41m\x1b[m", 0x07, 7},
        {"bold off keeps the bright bit", "\x1b[0;1m\x1b[2m", 0x0F, 15},
        {"bold off then a colour is dark", "\x1b[1m\x1b[2;32m", 0x02, 2},
        {"underline is blue", "\x1b[4m", 0x01, 1},
        {"backgrounds", "\x1b[0;46m", 0x37, 7},
        {"unknown parameters change nothing", "\x1b[0m\x1b[5;38;90m", 0x07, 7},
        {"more than four parameters all apply", "\x1b[0;1;2;4;5;36;45m", 0x53, 3},
        {"empty pieces read as 0", "\x1b[44;;33m", 0x06, 6},
    };
    for (const auto& c : cases) {
        SetUp();
        feed(c.text);
        EXPECT_EQ(consoleTextAttr(), c.attr) << c.name;
        EXPECT_EQ(door.emulatorForeground, c.foreground) << c.name;
    }
}

TEST_F(Emulator, ColourNumbersHoldTheCountAndFirstFour)
{
    feed("\x1b[1;2;3;4;5;6m");
    EXPECT_EQ(door.emulatorNumbers.count, 6);
    EXPECT_EQ(door.emulatorNumbers.value[0], 1);
    EXPECT_EQ(door.emulatorNumbers.value[3], 4);
}

TEST_F(Emulator, SaveAndRestoreWithAttribute)
{
    at(7, 3);
    feed("\x1b[32m\x1b" "7\x1b[1;35m\x1b[10;10H\x1b" "8");
    EXPECT_EQ(consoleWhereX(), 7);
    EXPECT_EQ(consoleWhereY(), 3);
    EXPECT_EQ(consoleTextAttr(), 0x02);
    EXPECT_EQ(door.emulatorForeground, 13);  // the emulator's own colours are not restored
    SetUp();
    feed("\x1b" "8");
    EXPECT_EQ(consoleTextAttr(), 0x00);  // nothing saved yet: black on black
}

TEST_F(Emulator, CursorReportGoesToTheCallerColumnFirst)
{
    at(12, 5);
    feed("\x1b[6n");
    EXPECT_EQ(recorder.sent, "\x1b[12;5R");
    EXPECT_EQ(consoleRowText(5), "");
    recorder.clear();
    feed("\x1b[5n");  // whatever the parameter
    EXPECT_EQ(recorder.sent, "\x1b[12;5R");
    recorder.clear();
    door.localMode = true;
    feed("\x1b[6n");
    EXPECT_EQ(recorder.sent, "");
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(Emulator, EraseLineAndFormFeed)
{
    fillScreen();
    at(5, 3);
    feed("\x1b[1K");
    EXPECT_EQ(consoleRowText(3), "####");
    at(9, 4);
    feed("\x1b" "K");
    EXPECT_EQ(consoleRowText(4), "########");
    feed("\f");
    EXPECT_EQ(consoleRowText(1), "");
    EXPECT_EQ(consoleRowText(24), "");
    EXPECT_EQ(consoleRowText(25), std::string(80, '#'));
    EXPECT_EQ(consoleWhereX(), 1);
    EXPECT_EQ(consoleWhereY(), 1);
}

struct EraseCase {
    const char* name;
    int x, y;                 // cursor before, in the door's window
    const char* text;
    const char* rows;         // per screen row 1..25: '#' kept, '.' cleared
    int top, bottom;          // the window afterwards, screen rows
    int screenX, screenY;     // the cursor afterwards, on the screen
    uint8_t attr;
};

// The J forms, with the cursor at column 5: what they clear and the window
// and cursor they leave.  The attribute starts as yellow on red.
TEST_F(Emulator, EraseDisplayForms)
{
    const EraseCase cases[] = {
        {"0 below the cursor's row, the status row too", 5, 10, "\x1b[J",
         "##########...............", 2, 25, 5, 11, 0x0E},
        {"0 written out", 5, 10, "\x1b[0J", "##########...............", 2, 25, 5, 11, 0x0E},
        {"1 from row 2 to the cursor's row", 5, 10, "\x1b[1J", "#.........###############", 2, 25, 5, 11, 0x0E},
        {"1 on row 1 clears the whole window", 5, 1, "\x1b[1J", "........................#", 2, 25, 5, 2, 0x0E},
        {"2 the window, attribute kept", 5, 10, "\x1b[2J", "........................#", 1, 24, 1, 1, 0x4E},
        {"other forms do nothing", 5, 10, "\x1b[3J", "#########################", 1, 24, 5, 10, 0x4E},
        {"0 on the window's last row", 5, 24, "\x1b[J", "########################.", 2, 25, 5, 25, 0x0E},
    };
    for (const auto& c : cases) {
        SetUp();
        fillScreen();
        consoleSetTextAttr(0x4E);
        at(c.x, c.y);
        feed(c.text);
        for (int y = 1; y <= kScreenRows; y++) {
            bool cleared = consoleRowText(y).empty();
            EXPECT_EQ(cleared, c.rows[y - 1] == '.') << c.name << " row " << y;
        }
        EXPECT_EQ(consoleWindowTop(), c.top) << c.name;
        EXPECT_EQ(consoleWindowBottom(), c.bottom) << c.name;
        EXPECT_EQ(consoleCursorScreenX(), c.screenX) << c.name;
        EXPECT_EQ(consoleCursorScreenY(), c.screenY) << c.name;
        EXPECT_EQ(consoleTextAttr(), c.attr) << c.name;
    }
}

TEST_F(Emulator, ScrollRegionIsOneMoreThanEachParameter)
{
    struct Case { const char* text; int top, bottom; } cases[] = {
        {"\x1b[2;10r", 3, 11},
        {"\x1b[r", 1, 1},          // the window becomes row 1 alone
        {"\x1b[1;25r", 1, 24},     // 2 to 26 does not fit: unchanged
        {"\x1b[5r", 1, 6},
        {"\x1b[9;3r", 1, 24},
    };
    for (auto& c : cases) {
        SetUp();
        feed(c.text);
        EXPECT_EQ(consoleWindowTop(), c.top) << c.text + 1;
        EXPECT_EQ(consoleWindowBottom(), c.bottom) << c.text + 1;
        EXPECT_EQ(consoleCursorScreenY(), c.top) << c.text + 1;
    }
}

TEST_F(Emulator, SequencesSplitAcrossTexts)
{
    const char* whole = "ab\x1b[5;10Hc\x1b[1;31md\x1b" "7e\x1b[2Af";
    SetUp();
    feed(whole);
    std::string wantRow5 = consoleRowText(5), wantRow3 = consoleRowText(3);
    uint8_t wantAttr = consoleTextAttr();
    int wantX = consoleWhereX(), wantY = consoleWhereY();
    SetUp();
    for (const char* p = whole; *p; p++)
        emulateAnsiChar(*p);
    EXPECT_EQ(consoleRowText(5), wantRow5);
    EXPECT_EQ(consoleRowText(3), wantRow3);
    EXPECT_EQ(consoleTextAttr(), wantAttr);
    EXPECT_EQ(consoleWhereX(), wantX);
    EXPECT_EQ(consoleWhereY(), wantY);
    SetUp();
    feed("ab\x1b");
    feed("[5;1");
    feed("0Hc\x1b[1;3");
    feed("1md\x1b");
    feed("7e\x1b[2");
    feed("Af");
    EXPECT_EQ(consoleRowText(5), wantRow5);
    EXPECT_EQ(consoleTextAttr(), wantAttr);
    EXPECT_EQ(consoleWhereX(), wantX);
    EXPECT_EQ(consoleWhereY(), wantY);
}

// A parameter text holds 255 characters; a final letter that no longer fits
// still ends the sequence, and the parameters are not cut short for it.
TEST_F(Emulator, FullParameterTextKeepsItsLastParameter)
{
    at(1, 10);
    feed("\x1b[" + std::string(254, '0') + "5A");
    EXPECT_EQ(consoleWhereY(), 5);
    EXPECT_FALSE(door.emulatorCsi);
    EXPECT_EQ(door.emulatorParams.len, 0);
}

TEST_F(Emulator, HostileParametersStayInsideTheWindow)
{
    const std::string cases[] = {
        "\x1b[99999999H", "\x1b[99999999;99999999H", "\x1b[-99999999;5H", "\x1b[65537;65537H",
        "\x1b[32767A", "\x1b[32767B", "\x1b[32767C", "\x1b[32767D", "\x1b[-32768D", "\x1b[99999999r",
        "\x1b[" + std::string(300, '9') + "H", "\x1b[" + std::string(300, ';') + "m",
        "\x1b[" + std::string(300, '7') + ";" + std::string(300, '7') + "H",
    };
    for (const auto& text : cases) {
        SetUp();
        at(40, 12);
        feed(text);
        EXPECT_FALSE(door.emulatorCsi) << text.substr(0, 20);
        EXPECT_GE(consoleCursorScreenY(), consoleWindowTop());
        EXPECT_LE(consoleCursorScreenY(), consoleWindowBottom());
        EXPECT_GE(consoleCursorScreenX(), consoleWindowLeft());
        EXPECT_LE(consoleCursorScreenX(), consoleWindowRight());
    }
}

// Random bytes, biased towards the characters that drive the state machine:
// the cursor stays inside the window and the window inside the screen.
TEST_F(Emulator, AnyBytesKeepCursorAndWindowInBounds)
{
    const char alphabet[] = "\x1b[;0123456789ABCDHJKfmnrsu78\t\f\r\n\b\x07 x?h-$";
    uint32_t seed = 12345;
    for (int i = 0; i < 200000; i++) {
        seed = seed * 1103515245u + 12345u;
        uint32_t r = seed >> 8;
        char c = (r & 7) == 0 ? static_cast<char>(r >> 3) : alphabet[(r >> 3) % (sizeof alphabet - 1)];
        emulateAnsiChar(c);
        ASSERT_GE(consoleWindowTop(), 1);
        ASSERT_LE(consoleWindowBottom(), kScreenRows);
        ASSERT_LE(consoleWindowTop(), consoleWindowBottom());
        ASSERT_GE(consoleCursorScreenY(), consoleWindowTop()) << i;
        ASSERT_LE(consoleCursorScreenY(), consoleWindowBottom()) << i;
        ASSERT_GE(consoleCursorScreenX(), consoleWindowLeft()) << i;
        ASSERT_LE(consoleCursorScreenX(), consoleWindowRight()) << i;
    }
}

namespace {

// The SGR rules, one value at a time, written out as the caller's terminal
// applies them: reset, bold on and off, underline as blue, reverse (which
// also turns a foreground of 7 into 0), the eight colours each way; bold is
// the foreground's bright bit.
struct Colours {
    unsigned fg, bg;
    bool bold;
};

Colours modelStep(Colours c, int value)
{
    static const unsigned kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (value == 0)
        c = {7, 0, false};
    else if (value == 1)
        c.bold = true;
    else if (value == 2 || value == 4)
        c.bold = false;
    if (value == 4)
        c.fg = 1;
    if (value == 7) {
        c.fg = c.fg == 7 ? 0 : c.fg;
        c.bg = 7;
    }
    if (value >= 30 && value <= 37)
        c.fg = kPc[value - 30];
    if (value >= 40 && value <= 47)
        c.bg = kPc[value - 40];
    if (c.bold)
        c.fg |= 8;
    return c;
}

}  // namespace

// Every value, and values past the table and negative ones, from every
// colour the emulator can hold, alone and in lists of one to nine (past the
// four that are stepped together): the emulator's colours and the console's
// attribute as the rules say.
TEST_F(Emulator, SgrValuesFromEveryColourFollowTheRules)
{
    std::vector<int> values;
    for (int v = 0; v <= 49; v++)
        values.push_back(v);
    for (int v : {90, 107, 255, 256 + 31, 32767, -1, -31})
        values.push_back(v);
    uint32_t seed = 99;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (unsigned start = 0; start < 256; start++) {
        Colours from{start & 0x0F, start >> 4 & 0x07, (start & 0x80) != 0};
        for (int round = 0; round < 12; round++) {
            size_t count = round == 0 ? values.size() : 1 + next(9);
            std::vector<int> list;
            for (size_t k = 0; k < count; k++)
                list.push_back(round == 0 ? values[k] : values[next(static_cast<uint32_t>(values.size()))]);
            // Round 0 takes each value on its own, the others a list at once.
            for (size_t k = 0; k < (round == 0 ? list.size() : 1); k++) {
                SetUp();
                door.emulatorForeground = static_cast<uint8_t>(from.fg);
                door.emulatorBackground = static_cast<uint8_t>(from.bg);
                door.emulatorBold = from.bold;
                std::string text = "\x1b[";
                Colours want = from;
                for (size_t j = (round == 0 ? k : 0); j < (round == 0 ? k + 1 : list.size()); j++) {
                    text += (text.size() > 2 ? ";" : "") + std::to_string(list[j]);
                    want = modelStep(want, list[j]);
                }
                feed(text + "m");
                std::string what = "from " + std::to_string(start) + ": " + text.substr(1);
                ASSERT_EQ(door.emulatorForeground, want.fg) << what;
                ASSERT_EQ(door.emulatorBackground, want.bg) << what;
                ASSERT_EQ(door.emulatorBold, want.bold) << what;
                ASSERT_EQ(consoleTextAttr(), want.fg | want.bg << 4) << what;
            }
        }
    }
}
