// An editor stopped by job control does not leave the door waiting: the door
// continues it and goes on waiting for its end, end to end on the real door.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/door_run.h"

namespace {

const std::vector<std::string> kNames = {"One", "-NONE-", "-NONE-", "-NONE-", "-NONE-"};

std::vector<std::string> slot1(const std::string& command)
{
    return {command, "-NONE-", "-NONE-", "-NONE-", "-NONE-"};
}

}  // namespace

// The editor (the shell the door starts) stops itself, then carries on and
// exits: the door ends normally, after the editor's last step.
TEST(EditorStopE2E, AnEditorThatStopsItselfIsContinuedAndTheDoorEndsNormally)
{
    DoorRun run;
    run.configure(kNames, slot1("kill -STOP $$; echo went on > went-on.txt; true"));
    run.writeDoorSys();
    run.startRemote({"/N3"}, false, {}, "");
    ASSERT_TRUE(run.menuShown());
    run.caller.send("1");
    EXPECT_EQ(run.finish(20000), 0);
    EXPECT_EQ(run.dir.read("went-on.txt"), "went on\n");
    EXPECT_EQ(run.sysop->sttyState(), run.sysopTtyBefore);
}

// Ctrl-Z on the cooked terminal the editor runs on stops it (SIGTSTP to its
// group, which holds the terminal's foreground); the door continues it, and
// the editor ends when it is released.  The terminal is the sysop's in a local
// run, and the caller's when a host hands the caller over on stdio.
TEST(EditorStopE2E, CtrlZOnACookedLineDoesNotHoldTheDoor)
{
    for (bool callerOnStdio : {false, true}) {
        SCOPED_TRACE(callerOnStdio ? "the caller on stdio" : "a local run");
        DoorRun run;
        std::string release = run.dir.file("release");
        if (callerOnStdio) {
            run.configure(kNames, slot1("slot1"));
            run.writeDoorSys();
            SpawnSpec runSpec;
            runSpec.exe = selvaneBinary();
            runSpec.args = {"/N3"};
            runSpec.cwd = run.dir.path;
            runSpec.env = {{"KAVREL_PORTS", "COM1=stdio"}, {"COMSPEC", recordEditorBinary()},
                        {"SELVANE_RECORD", run.recordPath()}, {"RECORD_HOLD", release}, {"TERM", "xterm"}};
            run.sysop = std::make_unique<PtyProcess>(runSpec);
            run.sysopTtyBefore = run.sysop->sttyAtStart;
            ASSERT_TRUE(run.sysop->waitFor("Make your selection:"));
        } else {
            run.configure(kNames, slot1("slot1"), "LOCAL");
            run.startLocal({}, {{"RECORD_HOLD", release}});
            ASSERT_TRUE(run.menuShown());
        }
        run.sysop->send("1");
        ASSERT_TRUE(waitForEditorRecord(run.recordPath()));
        run.sysop->send("\x1a");  // VSUSP: the editor's group is stopped
        run.pumpBoth(300);
        writeFile(release, "");
        EXPECT_EQ(run.finish(20000), 0);
        EXPECT_FALSE(processAlive(run.record().pid));
        EXPECT_EQ(run.sysop->sttyState(), run.sysopTtyBefore);
    }
}
