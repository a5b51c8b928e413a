// What the caller sees against what the sysop sees: the bytes the caller
// receives, rendered by libvterm, must show the same characters and colours
// as the local console on the door's rows 1 to 24.
#include <gtest/gtest.h>

#include <string>

#include "doorkit/door_state.h"
#include "doorkit/output.h"
#include "platform/screen/console.h"
#include "tests/support/ansi_caller.h"
#include "tests/support/console_view.h"
#include "tests/support/harness.h"
#include "tests/support/recording_driver.h"

namespace {

class CrossCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        startAnsiCallerForTest();
    }
    void TearDown() override { uninstallRecordingDriver(); }

    void expectSameScreens()
    {
        VtScreen caller(25, 80);
        caller.feed(recorder.sent);
        EXPECT_EQ(compareConsoleWith(caller, 1, 24), "");
        EXPECT_EQ(caller.cursorRow(), consoleWhereY());
        EXPECT_EQ(caller.cursorCol(), consoleWhereX());
    }
};

}  // namespace

TEST_F(CrossCheck, ColourCodesAndTheKitsOwnMoves)
{
    clearScreen();
    gotoXY(1, 1);  // a clear homes the cursor locally; not every terminal does
    writePipedLine(textFrom("|14Hello |12there|07, |09b|10r|11i|12g|13h|14t |15w|01o|02r|03l|04d|05!|06!"));
    writePipedLine(textFrom("|17|15White on blue |00|24|99|-3|16 back on black |  |1x|$"));
    gotoXY(10, 5);
    writePiped(textFrom("|20|08dark grey on red, |$Ebright yellow"));
    clearToEol();
    setColours(2, 6);
    gotoXY(1, 20);
    writePiped(textFrom("green on brown"));
    clearToEol();
    setColours(7, 0);
    gotoXY(79, 22);
    writePiped(textFrom("|11wrap"));
    for (int row = 7; row <= 18; row++) {
        gotoXY(static_cast<uint8_t>(row * 3), static_cast<uint8_t>(row));
        setColours(static_cast<uint8_t>(row - 6), static_cast<uint8_t>(row % 8));
        writePiped(textFrom("cell"));
    }
    setColours(7, 0);
    gotoXY(1, 24);
    expectSameScreens();
}

TEST_F(CrossCheck, EscapeSequencesInTheTextThroughTheEmulation)
{
    clearScreen();
    gotoXY(1, 1);
    writeRaw(textFrom("\x1b[3;5Hplain \x1b[1;35mmagenta\x1b[0m \x1b[31;44mred on blue\x1b[0m"));
    writeRaw(textFrom("\x1b[10;10Hcentre\x1b[3Aup\x1b[2Bdown\x1b[4Cfw\x1b[2Dbk"));
    // libvterm has no CSI s / u; ESC 7 / 8 save the same cursor.
    writeRaw(textFrom("\x1b" "7\x1b[1;70Hcorner\x1b" "8*\x1b[12H\x1b[32mrow twelve\x1b[K"));
    writeRaw(textFrom("\x1b[15;1f\x1b[0;1;33;42mbright on green\x1b[0m\x1b[7m reverse \x1b[m"));
    writeRaw(textFrom("\x1b[20;30Hx\x1b[Dy\x1b[1;1;1;1;1;36mmany\x1b[0m"));
    writeLine(textFrom("\x1b[22;1Hline one"));
    writeLine(textFrom("line two"));
    expectSameScreens();
}
