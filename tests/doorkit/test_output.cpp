// Colour-coded output: what the caller receives (through the recording FOSSIL
// driver) and what the local console shows, with and without ANSI.
#include <gtest/gtest.h>

#include <string>

#include "doorkit/door_state.h"
#include "doorkit/output.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "tests/support/ansi_caller.h"
#include "tests/support/console_view.h"
#include "tests/support/recording_driver.h"

namespace {

// Drives the colour-coded output routines and compares three views of each call: the bytes in
// recorder.sent, the local console's text, attribute and cursor, and the fields of door such as
// the line counter and stored colours. Tests expect to begin with ANSI on, attribute 07h, an empty
// recording and a line count of 1. Table loops call SetUp again to get back to that state for each
// entry, while tests that run several steps in a row clear only the recording. Checks on
// recorder.sent are cumulative until one of the two happens.
class Output : public ::testing::Test {
protected:
    void SetUp() override
    {
        startAnsiCallerForTest();
    }
    void TearDown() override { uninstallRecordingDriver(); }
};

// The sequence bodies in the tables leave the escape byte out. One side of the + must be a
// std::string, since two character arrays cannot be added.
const char kEsc[] = "\x1b";

}  // namespace

struct ScanCase {
    const char* name;
    const char* text;
    std::string sent;     // what the caller receives with ANSI on
    std::string shown;    // row 1 of the console
    uint8_t attr;         // the console's attribute afterwards (starting from 07h)
};

// A bar takes up to two characters after it as a number. If they read as one, the code vanishes
// from the text, even when it has no colour to set (00, 24, 99, -5). If they do not, the bar is
// printed and the scan goes on right behind it, which is why "||12x" shows one bar and then obeys
// |12.
TEST_F(Output, ColourCodeScan)
{
    const std::string e = kEsc;
    // Numbers up to 15 replace the low half of the attribute, and 16 to 23 put the number less 16
    // in the high half. So |14|17 gives 0Eh, then 17 - 16 = 1 above it: 1Eh. A leading space, plus
    // or dollar (hex) is accepted, a trailing space is not. "| 7x" sends its sequence although
    // colour 7 is already set.
    const ScanCase cases[] = {
        {"15 then two letters", "|15AB", e + "[1;37mAB", "AB", 0x0F},
        {"00 is no colour", "|00X", "X", "X", 0x07},
        {"16 is background 0", "|16X", e + "[40mX", "X", 0x07},
        {"23 is background 7", "|23X", e + "[47mX", "X", 0x77},
        {"24 does nothing", "|24X", "X", "X", 0x07},
        {"99 does nothing", "|99X", "X", "X", 0x07},
        {"one digit at the end", "ab|9", "ab" + e + "[1;34m", "ab", 0x09},
        {"bar at the end", "ab|", "ab|", "ab|", 0x07},
        {"bar alone", "|", "|", "|", 0x07},
        {"two letters", "|AB", "|AB", "|AB", 0x07},
        {"digit and letter", "|1A", "|1A", "|1A", 0x07},
        {"small cr", "|cr", "|cr", "|cr", 0x07},
        {"space and 7", "| 7x", e + "[0;37mx", "x", 0x07},
        {"plus and 7", "|+7x", e + "[0;37mx", "x", 0x07},
        {"dollar and 7", "|$7x", e + "[0;37mx", "x", 0x07},
        {"dollar and F", "|$Fx", e + "[1;37mx", "x", 0x0F},
        {"dollar and small f", "|$fx", e + "[1;37mx", "x", 0x0F},
        {"minus and a digit", "|-5x", "x", "x", 0x07},
        {"two spaces", "|  7", "|  7", "|  7", 0x07},
        {"digit then space", "|7 x", "|7 x", "|7 x", 0x07},
        {"dollar at the end", "x|$", "x|$", "x|$", 0x07},
        {"dollar and G", "|$G", "|$G", "|$G", 0x07},
        {"bar before a code", "||12x", "|" + e + "[1;31mx", "|x", 0x0C},
        {"two codes", "|14|17y", e + "[1;33m" + e + "[44my", "y", 0x1E},
        {"CR is local only", "a|CRb", "ab", "a", 0x07},
    };
    for (const auto& c : cases) {
        // Without a fresh start the attribute, the cursor row and the recorded bytes of one case
        // would run into the next.
        SetUp();
        writePiped(textFrom(c.text));
        EXPECT_EQ(recorder.sent, c.sent) << c.name;
        EXPECT_EQ(consoleRowText(1), c.shown) << c.name;
        EXPECT_EQ(consoleTextAttr(), c.attr) << c.name;
        EXPECT_EQ(door.lineCounter, 1) << c.name;
    }
}

TEST_F(Output, ColourCodeCrEndsOnlyTheLocalLine)
{
    // The caller gets no line end at all for |CR, and the line counter stays put, so this local
    // line break can never bring on the pause prompt.
    writePiped(textFrom("a|CRb"));
    EXPECT_EQ(consoleRowText(1), "a");
    EXPECT_EQ(consoleRowText(2), "b");
    EXPECT_EQ(recorder.sent, "ab");
    EXPECT_EQ(door.lineCounter, 1);
}

TEST_F(Output, ColourCodesWithoutAnsiAreConsumedSilently)
{
    // Recognised codes are still cut out of the text but set no colour on either side. |CR keeps
    // its local effect, and |x is no code, so it is printed as it stands.
    door.ansiEnabled = false;
    writePiped(textFrom("|15AB|16|CRc|x"));
    EXPECT_EQ(recorder.sent, "ABc|x");
    EXPECT_EQ(consoleRowText(1), "AB");
    EXPECT_EQ(consoleRowText(2), "c|x");
    EXPECT_EQ(consoleTextAttr(), 0x07);
    EXPECT_EQ(door.currentForeground, 7);
}

TEST_F(Output, AFullTextScanEnds)
{
    // 255 is the longest Text, where an eight-bit position could never get past the length. Here
    // each bar is followed by another bar or by the end, so all of them are printed.
    std::string text(255, '|');
    writePiped(textOf(text));
    EXPECT_EQ(recorder.sent, text);
    std::string codes;
    // 85 codes of three characters fill the 255 exactly. Each sends seven bytes, the escape and
    // "[0;37m", so 595 are expected.
    for (int i = 0; i < 85; i++)
        codes += "|07";
    recorder.clear();
    writePiped(textOf(codes));
    EXPECT_EQ(recorder.sent.size(), 85u * 7u);
}

// The foreground table on a black background and on blue (the dark colours
// carry the background again), as the door sends them.
TEST_F(Output, ForegroundSequences)
{
    // The index is the PC colour, whose blue is 1 and red 4, while ANSI has red as 1 and blue as
    // 4: entry 1 is therefore 34 and entry 4 is 31. Entries 8 to 15 repeat the digits of the first
    // eight with 1 (bold) in place of 0.
    const char* onBlack[16] = {"[0;30m", "[0;34m", "[0;32m", "[0;36m", "[0;31m", "[0;35m", "[0;33m", "[0;37m",
                               "[1;30m", "[1;34m", "[1;32m", "[1;36m", "[1;31m", "[1;35m", "[1;33m", "[1;37m"};
    // The leading 0 of a dark colour resets every attribute, the background too, so 44 has to
    // follow it. The leading 1 of a bright colour resets nothing and needs no repeat.
    const char* onBlue[16] = {"[0;30;44m", "[0;34;44m", "[0;32;44m", "[0;36;44m", "[0;31;44m", "[0;35;44m",
                              "[0;33;44m", "[0;37;44m", "[1;30m", "[1;34m", "[1;32m", "[1;36m", "[1;31m",
                              "[1;35m", "[1;33m", "[1;37m"};
    for (int c = 0; c < 16; c++) {
        for (int bg : {0, 1}) {
            SetUp();
            // Door and console are set directly, not through setBackground, so that the recording
            // holds the foreground sequence alone.
            door.currentBackground = static_cast<uint8_t>(bg);
            consoleTextBackground(static_cast<uint8_t>(bg));
            setForeground(static_cast<uint8_t>(c));
            EXPECT_EQ(recorder.sent, std::string(kEsc) + (bg ? onBlue : onBlack)[c]) << c << " on " << bg;
            EXPECT_EQ(consoleTextAttr(), bg << 4 | c) << c;
            EXPECT_EQ(door.currentForeground, c);
        }
    }
}

TEST_F(Output, DarkForegroundsRepeatEachBackground)
{
    // Each entry finishes the sequence begun by "[0;37": background 4 gives "[0;37;41m". Only
    // door.currentBackground is set in the loop, which shows that the repeated background comes
    // from there and not from the console.
    const char* part[8] = {"m", ";44m", ";42m", ";46m", ";41m", ";45m", ";43m", ";47m"};
    for (int bg = 1; bg < 8; bg++) {
        SetUp();
        door.currentBackground = static_cast<uint8_t>(bg);
        setForeground(7);
        EXPECT_EQ(recorder.sent, std::string(kEsc) + "[0;37" + part[bg]) << bg;
        recorder.clear();
        setForeground(14);
        EXPECT_EQ(recorder.sent, std::string(kEsc) + "[1;33m") << bg;
    }
}

TEST_F(Output, BackgroundSequences)
{
    const char* seq[8] = {"[40m", "[44m", "[42m", "[46m", "[41m", "[45m", "[43m", "[47m"};
    for (int bg = 0; bg < 8; bg++) {
        SetUp();
        setBackground(static_cast<uint8_t>(bg));
        EXPECT_EQ(recorder.sent, std::string(kEsc) + seq[bg]);
        EXPECT_EQ(consoleTextAttr(), bg << 4 | 7);
        EXPECT_EQ(door.currentBackground, bg);
    }
    SetUp();
    // The foreground goes out first and the background second, as two separate sequences. The
    // attribute is 1 * 16 + 12 = 1Ch.
    setColours(12, 1);
    EXPECT_EQ(recorder.sent, std::string(kEsc) + "[1;31m" + kEsc + "[44m");
    EXPECT_EQ(consoleTextAttr(), 0x1C);
}

// Values outside 0-15 and 0-7 have no sequence: the colour is still set and
// stored, and nothing at all goes to the caller.
TEST_F(Output, OutOfRangeColoursSendNothing)
{
    // The recording is not cleared until a colour is really sent, so each empty check also covers
    // the calls before it.
    setForeground(16);
    EXPECT_EQ(recorder.sent, "");
    EXPECT_EQ(door.currentForeground, 16);
    EXPECT_EQ(consoleTextAttr(), 0x80);  // low four bits, and blink as the console has it
    setBackground(9);
    EXPECT_EQ(recorder.sent, "");
    EXPECT_EQ(door.currentBackground, 9);
    setForeground(3);  // a dark colour would have to repeat a background that has no sequence
    EXPECT_EQ(recorder.sent, "");
    EXPECT_EQ(door.currentForeground, 3);
    // A bright colour does not repeat the background, so the stored 9 does not hold this one back.
    setForeground(11);
    EXPECT_EQ(recorder.sent, std::string(kEsc) + "[1;36m");
    recorder.clear();
    setForeground(255);
    setBackground(255);
    EXPECT_EQ(recorder.sent, "");
}

TEST_F(Output, WriteLineSendsCrLfAndGivesTheEmulationLfCr)
{
    writeLine(textFrom("hi"));
    EXPECT_EQ(recorder.sent, "hi\r\n");
    EXPECT_EQ(consoleRowText(1), "hi");
    EXPECT_EQ(consoleWhereX(), 1);
    EXPECT_EQ(consoleWhereY(), 2);
    EXPECT_EQ(door.lineCounter, 2);
    // An open sequence collects the line end as it reaches the emulation.
    writeRaw(textFrom("\x1b["));
    // The unfinished sequence above leaves the emulation gathering parameters, which makes the
    // order of the two line-end bytes visible: LF then CR here, against CR LF to the caller.
    newLine();
    EXPECT_EQ(stringOf(door.emulatorParams), "\n\r");
}

TEST_F(Output, WriteLineOfAFullTextKeepsItsLineEnd)
{
    // The text has no room left for two more characters, so a line end appended to it would be cut
    // off. It must go out separately, 257 bytes in all.
    std::string text(255, 'x');
    writeLine(textOf(text));
    EXPECT_EQ(recorder.sent, text + "\r\n");
}

TEST_F(Output, LocalModeSendsNothingAndStillDraws)
{
    door.localMode = true;
    // The colour code still takes effect locally: 0Ch is there at the end, after the screen has
    // been cleared. The empty call list is the stricter check, since it means the driver was not
    // called even for something other than sending.
    writePipedLine(textFrom("|12red"));
    clearToEol();
    gotoXY(3, 4);
    clearScreen();
    writeRaw(textFrom("x"));
    EXPECT_EQ(recorder.sent, "");
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(consoleRowText(1), "x");
    EXPECT_EQ(consoleTextAttr(), 0x0C);
}

// Without ANSI: colours and gotoXY do nothing at all, clearScreen is a new
// line, clearToEol clears locally and sends nothing.
TEST_F(Output, WithoutAnsi)
{
    door.ansiEnabled = false;
    writeRaw(textFrom("abc\x1b[2J"));
    EXPECT_EQ(recorder.sent, "abc\x1b[2J");
    EXPECT_EQ(consoleCharAt(4, 1), 0x1B);  // shown as it is, not acted on
    recorder.clear();

    setForeground(12);
    setBackground(3);
    setColours(1, 2);
    gotoXY(10, 10);
    EXPECT_EQ(recorder.sent, "");
    EXPECT_EQ(door.currentForeground, 7);
    EXPECT_EQ(door.currentBackground, 0);
    EXPECT_EQ(consoleTextAttr(), 0x07);
    // Seven characters were printed literally: abc, the escape byte, and [2J. The cursor is
    // therefore on column 8, and gotoXY has not moved it.
    EXPECT_EQ(consoleWhereX(), 8);
    EXPECT_EQ(door.lineCounter, 1);

    // The console is moved directly because gotoXY has no effect without ANSI. Clearing from
    // column 2 leaves only the "a".
    consoleGotoXY(2, 1);
    clearToEol();
    EXPECT_EQ(recorder.sent, "");
    EXPECT_EQ(consoleRowText(1), "a");

    // Nothing is erased: the "a" stays on row 1, the cursor goes down to row 2 and the line
    // counter advances as for any new line.
    clearScreen();
    EXPECT_EQ(recorder.sent, "\r\n");
    EXPECT_EQ(door.lineCounter, 2);
    EXPECT_EQ(consoleRowText(1), "a");
    EXPECT_EQ(consoleWhereY(), 2);
}

TEST_F(Output, ClearScreenAndClearToEolWithAnsi)
{
    // Starting at 9 shows that clearScreen really puts the count back to 1.
    door.lineCounter = 9;
    writeRaw(textFrom("abcdef"));
    // Moves only the local cursor, so no cursor sequence gets into the expected bytes.
    consoleGotoXY(3, 1);
    clearToEol();
    EXPECT_EQ(recorder.sent, "abcdef\x1b[K");
    EXPECT_EQ(consoleRowText(1), "ab");
    recorder.clear();
    consoleGotoXY(5, 7);
    clearScreen();
    EXPECT_EQ(recorder.sent, "\x1b[2J\x1b[H");  // the caller's cursor homed on every terminal
    EXPECT_EQ(consoleRowText(1), "");
    EXPECT_EQ(consoleWhereX(), 1);
    EXPECT_EQ(consoleWhereY(), 1);
    EXPECT_EQ(door.lineCounter, 1);
}

TEST_F(Output, GotoXYSendsRowFirstAndSetsTheLineCount)
{
    // Arguments are column then row, the sequence is row then column: (10, 5) becomes 5;10. The
    // line counter takes the row.
    gotoXY(10, 5);
    EXPECT_EQ(recorder.sent, "\x1b[5;10H");
    EXPECT_EQ(consoleWhereX(), 10);
    EXPECT_EQ(consoleWhereY(), 5);
    EXPECT_EQ(door.lineCounter, 5);
    recorder.clear();
    gotoXY(1, 30);  // outside the window: the console stays, the caller is told, the count follows
    EXPECT_EQ(recorder.sent, "\x1b[30;1H");
    EXPECT_EQ(consoleWhereY(), 5);
    EXPECT_EQ(door.lineCounter, 30);
}

TEST_F(Output, GotoXYSpellsEachCoordinateInDecimalAtEveryWidth)
{
    // One, two and three digits in both places, with the limits of a byte. Zero is sent as 0, not
    // raised to 1.
    struct Case { uint8_t column, row; const char* sent; } cases[] = {
        {1, 1, "\x1b[1;1H"}, {9, 10, "\x1b[10;9H"}, {80, 99, "\x1b[99;80H"},
        {100, 25, "\x1b[25;100H"}, {255, 255, "\x1b[255;255H"}, {0, 0, "\x1b[0;0H"},
    };
    for (auto& c : cases) {
        recorder.clear();
        gotoXY(c.column, c.row);
        EXPECT_EQ(recorder.sent, c.sent);
    }
}

TEST_F(Output, LineCountingPagesOnlyAtExactly24)
{
    // From 1, 22 new lines lead to 23; the next one reaches 24 and resets the count. The test is
    // for equality, so a count already above 24 just goes on, from 30 to 31.
    for (int i = 0; i < 22; i++)
        newLine();
    EXPECT_EQ(door.lineCounter, 23);
    newLine();
    EXPECT_EQ(door.lineCounter, 1);  // reset even though paging is off
    door.lineCounter = 30;           // after a move low on the screen
    newLine();
    EXPECT_EQ(door.lineCounter, 31);
    writeRaw(textFrom("no line"));
    writePiped(textFrom("|CR"));
    EXPECT_EQ(door.lineCounter, 31);
}

TEST_F(Output, PausePromptAfter23LinesWaitsForAKeyOtherThanLf)
{
    door.pauseEnabled = true;
    // Only the door's stored colours change here; the console keeps its own. The 13h at the end (1
    // * 16 + 3) therefore shows that the prompt puts back the stored pair.
    door.currentForeground = 3;
    door.currentBackground = 1;
    // These lines bring the count to 23, one short of the prompt, so the next writeLine is the one
    // that pauses.
    for (int i = 0; i < 22; i++)
        writeLine(textFrom("l"));
    recorder.clear();
    // The keys must be queued beforehand, as the wait happens inside writeLine.
    keyboardPush('\n');  // does not end the wait
    keyboardPush('\r');  // does
    keyboardPush('z');   // stays for the next read
    writeLine(textFrom("l"));
    EXPECT_EQ(keyboardCount(), 1);
    EXPECT_EQ(door.lineCounter, 1);
    std::string e = kEsc;
    // In order: the line itself, the prompt in its colours, backspaces and an erase to the end of
    // the line, then the stored foreground with its background repeated, and the background once
    // more on its own.
    EXPECT_EQ(recorder.sent, "l\r\n" + e + "[1;34m>> " + e + "[1;37mPaused Hit a Key " + e + "[1;34m<<" +
                                 std::string(23, '\b') + e + "[K" + e + "[0;36;44m" + e + "[44m");
    int row = consoleWhereY();
    EXPECT_EQ(consoleRowText(row), "");  // the prompt is gone
    EXPECT_EQ(consoleWhereX(), 1);
    EXPECT_EQ(consoleTextAttr(), 0x13);
}

TEST_F(Output, ACustomPausePromptIsErasedByItsVisibleLength)
{
    // Eight characters, three of them the colour code, leave five visible, hence five backspaces.
    // Calling pausePrompt directly needs no line count, but the key must already be waiting.
    door.pausePromptText = textFrom("|14More?");
    keyboardPush('x');
    pausePrompt();
    std::string e = kEsc;
    EXPECT_EQ(recorder.sent, e + "[1;33mMore?" + std::string(5, '\b') + e + "[K" + e + "[0;37m" + e + "[40m");
    EXPECT_EQ(consoleRowText(1), "");
}
