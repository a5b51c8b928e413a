// A sysop's terminal that stops taking output (its line stopped, as by
// Ctrl-S on the way, or a terminal nobody reads) never holds up the door: the
// caller is served, a signal ends the run at once, and once the terminal takes
// output again it is shown the newest screen, not the ones it missed.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>

#include "tests/support/door_run.h"

namespace {

const std::vector<std::string> kNames = {"Alpha", "-NONE-", "-NONE-", "-NONE-", "-NONE-"};
const std::vector<std::string> kCommands = {"slot1", "-NONE-", "-NONE-", "-NONE-", "-NONE-"};

struct StalledMirror : ::testing::Test {
    DoorRun run;
    void SetUp() override
    {
        run.configure(kNames, kCommands);
        run.writeDoorSys();
        run.startRemote({"/N2"});
        ASSERT_TRUE(run.menuShown()) << run.sysop->screen.all();
    }
    // The sysop's terminal stops taking output: every write to it finds no room.
    void stopTerminal() { ASSERT_EQ(tcflow(run.sysop->slave, TCOOFF), 0); }
    void startTerminal() { ASSERT_EQ(tcflow(run.sysop->slave, TCOON), 0); }
    // The caller opens About while the sysop's terminal takes nothing.
    void callerGoesOnAlone()
    {
        run.sysop->pump(50);
        size_t drawn = run.sysop->output.size();
        run.caller.send("a");
        ASSERT_TRUE(run.callerWaitFor("To continue.")) << run.callerScreen().all();
        run.pumpBoth(200);
        EXPECT_EQ(run.sysop->output.size(), drawn) << "the stopped terminal got output";
        EXPECT_FALSE(run.sysop->screen.contains("To continue."));
    }
};

}  // namespace

TEST_F(StalledMirror, SigtermEndsTheDoorAtOnceAndTheModesComeBack)
{
    stopTerminal();
    callerGoesOnAlone();
    run.caller.send("\r");
    ASSERT_TRUE(run.callerWaitFor("Make your selection:"));
    run.sysop->signal(SIGTERM);
    EXPECT_EQ(run.finish(), 143);
    EXPECT_EQ(run.sysop->sttyState(), run.sysopTtyBefore);
    startTerminal();
}

TEST_F(StalledMirror, ATerminalThatTakesOutputAgainShowsTheNewestScreen)
{
    stopTerminal();
    callerGoesOnAlone();
    startTerminal();
    ASSERT_TRUE(run.sysop->waitFor("To continue.")) << run.sysop->screen.all();
    run.pumpBoth(100);
    VtScreen& caller = run.callerScreen();
    for (int row = 1; row <= 24; row++)
        EXPECT_EQ(run.sysop->screen.row(row), caller.row(row)) << row;
    EXPECT_NE(run.sysop->screen.row(25), "");  // the status line is there too
    EXPECT_FALSE(run.sysop->screen.contains("Make your selection:"));

    run.caller.send("\r");
    ASSERT_TRUE(run.menuShown());
    run.caller.send("q");
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(run.sysop->sttyState(), run.sysopTtyBefore);
}

// KAVREL_CONSOLE names a terminal that nobody reads: every resize asks for a
// whole new screen until the terminal's buffer is full.
TEST(StalledMirrorConsole, ATerminalNobodyReadsHoldsUpNeitherTheCallerNorSigterm)
{
    DoorRun run;
    CallerEnd console;  // never read from here on
    CallerEnd::ptyPair(console);
    const std::string found = ttyState(console.childFd);
    run.configure(kNames, kCommands);
    run.writeDoorSys();
    run.startRemote({"/N2"}, false, {{"KAVREL_CONSOLE", ptsname(console.fd)}});
    ASSERT_TRUE(run.callerWaitFor("Make your selection:"));
    int queued = 0, before = -1;
    for (int i = 0; i < 200 && queued != before; i++) {
        before = queued;
        for (int k = 0; k < 5; k++) {
            run.sysop->signal(SIGWINCH);
            run.pumpBoth(20);
        }
        ioctl(console.fd, FIONREAD, &queued);
    }
    ASSERT_GT(queued, 0);
    EXPECT_EQ(queued, before) << "the terminal's buffer never filled";
    run.caller.send("a");
    ASSERT_TRUE(run.callerWaitFor("To continue.")) << run.callerScreen().all();
    run.sysop->signal(SIGTERM);
    EXPECT_EQ(run.finish(), 143);
    EXPECT_EQ(ttyState(console.childFd), found);
}
