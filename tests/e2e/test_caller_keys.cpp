// A caller's cursor, editing and function keys arrive as ESC and a sequence;
// end to end on the built door, they are keys the picker ignores, while the
// ESC key alone still abandons the message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/door_run.h"

static const std::vector<std::string> kNames = {"One", "Two", "-NONE-", "-NONE-", "-NONE-"};
static const std::vector<std::string> kCommands = {"slot1", "slot2", "-NONE-", "-NONE-", "-NONE-"};

// Up, Down, F1 (SS3), and keys whose last bytes the menu would take as its own
// keys if they leaked out: Home (1 ~), F5 with Ctrl (15;5~), the linux
// console's F1 ([A), Insert (2 ~), Right (C) and PF3 (O R).
static const char* const kSequences[] = {"\x1b[A", "\x1b[B", "\x1bOP", "\x1b[1~", "\x1b[15;5~",
                                         "\x1b[[A", "\x1b[2~", "\x1b[C", "\x1bOR"};

static void startAtTheMenu(DoorRun& run)
{
    run.configure(kNames, kCommands);
    run.writeDoorSys();
    run.startRemote({"/N3"});
    ASSERT_TRUE(run.menuShown());
}

// Regression: the ESC of a caller's arrow key abandoned the message.
TEST(CallerKeysE2E, SequencesAtTheMenuAreIgnoredAndALoneEscStillAbandons)
{
    DoorRun run;
    startAtTheMenu(run);
    for (const char* key : kSequences) {
        run.caller.send(key);
        run.pumpBoth(300);
        EXPECT_TRUE(run.sysop->running()) << key + 1;
        EXPECT_TRUE(run.callerScreen().contains("Make your selection:")) << key + 1;
        EXPECT_FALSE(run.callerScreen().contains("To continue.")) << key + 1;  // no About page
    }
    EXPECT_FALSE(run.record().present);  // no editor started either
    run.caller.send("\x1b");
    EXPECT_EQ(run.finish(), 0);
    EXPECT_FALSE(run.record().present);
    EXPECT_EQ(run.sysop->sttyState(), run.sysopTtyBefore);
}

TEST(CallerKeysE2E, SequencesAtTheEnterPromptAreIgnored)
{
    DoorRun run;
    startAtTheMenu(run);
    run.caller.send("a");
    ASSERT_TRUE(run.callerWaitFor("To continue."));
    for (const char* key : kSequences) {
        run.caller.send(key);
        run.pumpBoth(300);
        EXPECT_TRUE(run.sysop->running()) << key + 1;
        EXPECT_TRUE(run.callerScreen().contains("only supports one editor internally.")) << key + 1;
        EXPECT_EQ(run.callerScreen().row(10), "") << key + 1;  // one prompt, in its place
    }
    run.caller.send("\r");
    ASSERT_TRUE(run.callerWaitFor("Make your selection:"));
    run.caller.send("\x1b");
    EXPECT_EQ(run.finish(), 0);
    EXPECT_FALSE(run.record().present);
}

// An ESC that another key follows at once is still the ESC key, and the key
// that followed it is not lost.
TEST(CallerKeysE2E, AnEscFollowedByAnotherKeyIsTheEscKey)
{
    {
        DoorRun run;
        startAtTheMenu(run);
        run.caller.send("\x1bx");
        EXPECT_EQ(run.finish(), 0);
        EXPECT_FALSE(run.record().present);
    }
    {
        DoorRun run;
        startAtTheMenu(run);
        run.caller.send("a");
        ASSERT_TRUE(run.callerWaitFor("To continue."));
        run.caller.send("\x1b\r");  // ESC, then Enter at once: Enter still counts
        ASSERT_TRUE(run.callerWaitFor("Make your selection:"));
        run.caller.send("2");
        EXPECT_EQ(run.finish(), 0);
        EXPECT_EQ(run.record().args, (std::vector<std::string>{"/C", "slot2 3"}));
    }
}
