// The editor menu end to end: the real selvane with the sysop's terminal on a
// pty and the caller on a real link, both screens rendered by libvterm.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/door_run.h"
#include "tests/support/menu_model.h"

// Slots 3 and 5 are hidden here, and the first name carries a colour code, so the comparisons with
// the model cover gaps and colour changes as well as plain text. Slot 5 has no command either,
// which the test of the unconfigured editor relies on.
static const std::vector<std::string> kNames = {"Alpha |12Edit", "Beta", "-NONE-", "Delta", "-NONE-"};
static const std::vector<std::string> kCommands = {"slot1", "slot2", "slot3", "slot4", "-NONE-"};

struct MenuE2E : ::testing::Test {
    DoorRun run;
    void startRemote(const std::vector<std::string>& names = kNames)
    {
        // The configuration and the drop file are written before the door starts. A test goes on
        // only once the menu is shown, and a failure prints both screens.
        run.configure(names, kCommands);
        run.writeDoorSys();
        run.startRemote({"/N3"});
        ASSERT_TRUE(run.menuShown()) << run.callerScreen().all() << run.sysop->screen.all();
    }
};

TEST_F(MenuE2E, TheMenuIsTheSameCellByCellForTheCallerAndTheSysop)
{
    startRemote();
    MenuModel model = menuModel(kNames);
    EXPECT_EQ(firstDiffs(compareMenu(model, run.callerScreen())), "") << run.callerScreen().all();
    EXPECT_EQ(firstDiffs(compareMenu(model, run.sysop->screen)), "") << run.sysop->screen.all();
    EXPECT_EQ(run.callerScreen().row(25), "");       // the status line is the sysop's alone
    EXPECT_NE(run.sysop->screen.row(25), "");
    // On the spinner's character, or right after it while the spinner waits.
    EXPECT_EQ(run.callerScreen().cursorRow(), model.cursorRow);
    // The cursor may be caught in either of two columns, depending on where the spinner's cycle
    // stands when the screen is read.
    EXPECT_GE(run.callerScreen().cursorCol(), model.cursorCol);
    EXPECT_LE(run.callerScreen().cursorCol(), model.cursorCol + 1);
}

TEST_F(MenuE2E, TheFooterCreditFitsTheGapOfTheBottomRow)
{
    startRemote();
    std::string row = run.callerScreen().row(22);
    // The credit has to stay within columns 25 to 64, forty cells: whatever is drawn there is dark
    // grey, colour 8, and the first cell is not blank. Columns 18 to 24 before it must be empty.
    for (int c = 25; c <= 64; c++) {
        VtCell cell = run.callerScreen().cell(22, c);
        if (cell.ch != 0 && cell.ch != ' ') {
            EXPECT_EQ(cell.fg, 8) << c;
        }
    }
    EXPECT_NE(run.callerScreen().cell(22, 25).ch, 0u);
    for (int c = 18; c <= 24; c++)
        EXPECT_TRUE(run.callerScreen().cell(22, c).ch == 0 || run.callerScreen().cell(22, c).ch == ' ') << row;
}

TEST_F(MenuE2E, HiddenSlotsLeaveTheirRowsEmptyButSlotOneIsAlwaysShown)
{
    startRemote({"-NONE-", "-NONE-", "-NONE-", "-NONE-", "-none-"});
    VtScreen& s = run.callerScreen();
    EXPECT_NE(s.row(8).find("(1) -NONE-"), std::string::npos);
    // Rows 9 to 11 belong to slots 2 to 4, since slot n is drawn on row 7 + n.
    for (int row = 9; row <= 11; row++)
        EXPECT_EQ(s.row(row).find('('), std::string::npos) << row;
    // The marker is matched by case: "-none-" in small letters is an ordinary name, so slot 5 is
    // drawn.
    EXPECT_NE(s.row(12).find("(5) -none-"), std::string::npos);
    EXPECT_EQ(firstDiffs(compareMenu(menuModel({"-NONE-", "-NONE-", "-NONE-", "-NONE-", "-none-"}), s)), "");
}

TEST_F(MenuE2E, TheSpinnerTurnsBarSlashDashBackslashInPlace)
{
    startRemote();
    run.pumpBoth(600);
    // The cursor to the prompt's end once; then each step its character and a backspace onto it.
    std::string order;
    const std::string at = "\x1b[20;44H";
    const std::string& got = run.caller.received;
    size_t from = got.find(at);
    ASSERT_NE(from, std::string::npos);
    for (size_t p = from + at.size(); p + 1 < got.size(); p += 2) {
        char c = got[p];
        if (c != '\xB3' && c != '/' && c != '\xC4' && c != '\\')
            break;
        EXPECT_EQ(got[p + 1], '\b') << p;
        order += c;
    }
    ASSERT_GE(order.size(), 5u);
    std::string cycle = "\xB3/\xC4\\";
    for (size_t i = 0; i < order.size(); i++)
        EXPECT_EQ(order[i], cycle[i % 4]) << i;
}

TEST_F(MenuE2E, AboutAndBackToTheMenu)
{
    startRemote();
    run.caller.send("a");
    ASSERT_TRUE(run.callerWaitFor("To continue."));
    VtScreen& s = run.callerScreen();
    EXPECT_EQ(s.row(1), std::string(37, ' ') + "Tolvara");
    EXPECT_EQ(s.cell(1, 38).fg, 11);
    EXPECT_EQ(s.row(2), "");
    EXPECT_EQ(s.row(3), "I wrote this utility because I wanted to offer users on my BBS");
    EXPECT_EQ(s.cell(3, 1).fg, 15);
    EXPECT_EQ(s.row(4), "a choice of which editor they would like to use on Ezycom which");
    EXPECT_EQ(s.cell(4, 1).fg, 7);
    EXPECT_EQ(s.row(5), "only supports one editor internally.");
    EXPECT_EQ(s.row(7), "You can grab a version from my BBS including source code.");
    EXPECT_EQ(s.cell(7, 1).fg, 11);
    // The prompt is 26 characters after 27 blanks, so the cut at 53 ignores whatever follows it on
    // the row. Text offsets count from 0 and cells from 1: "P" is at offset 27 but in cell 28, and
    // "<" six further on in cell 34.
    EXPECT_EQ(s.row(9).substr(0, 27 + 26), std::string(27, ' ') + "Press <ENTER> To continue.");
    EXPECT_EQ(s.cell(9, 34).fg, 4);   // "<"
    EXPECT_EQ(s.cell(9, 35).fg, 12);  // "ENTER"
    EXPECT_EQ(s.cell(9, 28).fg, 15);  // "Press"
    run.caller.send("x");             // not Enter: the prompt again, the same place
    run.pumpBoth(300);
    EXPECT_TRUE(run.sysop->running());
    EXPECT_EQ(s.row(9).substr(0, 27 + 26), std::string(27, ' ') + "Press <ENTER> To continue.");
    // An empty row below shows that the prompt was redrawn in place and not printed a second time
    // underneath.
    EXPECT_EQ(s.row(10), "");
    run.caller.send("\r");
    ASSERT_TRUE(run.callerWaitFor("Make your selection:"));
    // The text waited for is only part of the menu; the rest needs time to arrive on both screens
    // before they are compared cell by cell.
    run.pumpBoth(200);
    EXPECT_EQ(firstDiffs(compareMenu(menuModel(kNames), run.callerScreen())), "");
    EXPECT_EQ(firstDiffs(compareMenu(menuModel(kNames), run.sysop->screen)), "");
}

// The caller's keys: digits 6-9 and 0 and other keys do nothing; small
// letters act as capitals; Q and ESC end the run with 0.  (A cursor key's
// ESC is no ESC key: tests/e2e/test_caller_keys.cpp.)
TEST_F(MenuE2E, IgnoredKeysThenQuitKeysEndWithZero)
{
    // Each quit key ends its door, so every pass needs a run of its own instead of the fixture's.
    for (const char* quit : {"q", "Q", "\x1b"}) {
        DoorRun r;
        r.configure(kNames, kCommands);
        r.writeDoorSys();
        r.startRemote({"/N3"});
        ASSERT_TRUE(r.menuShown());
        // The length is given because a string built from the literal alone would stop at the NUL:
        // seven keys and the NUL make 8.
        r.caller.send(std::string("67890xZ\0", 8));  // a caller's NUL is a key of its own
        r.pumpBoth(400);
        EXPECT_TRUE(r.sysop->running()) << quit;
        r.caller.send(quit);
        EXPECT_EQ(r.finish(), 0) << quit;
        EXPECT_FALSE(r.record().present) << quit;
        EXPECT_EQ(r.sysop->sttyState(), r.sysopTtyBefore) << quit;
    }
}

TEST_F(MenuE2E, TheLocalKeyboardsF7OpensAboutAndPgDnEnds)
{
    startRemote();
    run.sysop->send("\x1b[18~");  // F7: NUL, then 41h "A" once another key comes
    run.pumpBoth(200);
    // The space is the further key that releases the second half of F7. The About text is then
    // awaited on the caller's screen, which shows that a key from the sysop's keyboard drives what
    // the caller sees.
    run.sysop->send(" ");
    ASSERT_TRUE(run.callerWaitFor("only supports one editor internally."));
    run.sysop->send("\r");
    ASSERT_TRUE(run.callerWaitFor("Make your selection:"));
    run.sysop->send("\x1b[6~");   // PgDn: 51h "Q"
    run.pumpBoth(200);
    run.sysop->send(" ");
    EXPECT_EQ(run.finish(), 0);
    EXPECT_FALSE(run.record().present);
}

TEST_F(MenuE2E, ACommandLineOfNoneGivesTheNoticeAndTheEnterPromptUntilEnter)
{
    startRemote();
    run.caller.send("5");
    ASSERT_TRUE(run.callerWaitFor("Aborting message."));
    VtScreen& s = run.callerScreen();
    EXPECT_EQ(s.row(1), "!!!Editor NOT Configured!!!");
    EXPECT_EQ(s.cell(1, 1).fg, 14);
    EXPECT_EQ(s.cell(1, 11).fg, 11);  // "NOT"
    EXPECT_EQ(s.row(3), "Aborting message.");
    ASSERT_TRUE(run.callerWaitFor("To continue."));
    // Q and ESC end the run at the menu but must not do so here, where only Enter is accepted. The
    // door is checked after each key, so a failure names the one that ended it.
    for (const char* wrong : {"x", "q", "\x1b"}) {
        run.caller.send(wrong);
        run.pumpBoth(200);
        EXPECT_TRUE(run.sysop->running()) << wrong;
    }
    EXPECT_NE(s.row(4).find("Press <ENTER> To continue."), std::string::npos) << s.all();
    run.caller.send("\r");
    // Enter ends the run with 0 here, whereas after the About page it leads back to the menu.
    EXPECT_EQ(run.finish(), 0);
    EXPECT_FALSE(run.record().present);
}
