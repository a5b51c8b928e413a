// selvane.ini end to end: the message file a host posts goes when the caller
// abandons and stays when an editor ran; slots a caller may not use are not
// offered.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/support/door_run.h"

// The slots differ on purpose, and the tests below rely on it: slot 3 has a command but no name,
// so the menu leaves it out while Enter can still pick it, and slot 5 has a name but no command,
// so its key leads to a notice instead of an editor.
static const std::vector<std::string> kNames = {"One", "Two", "-NONE-", "Four", "Five"};
static const std::vector<std::string> kCommands = {"slot1", "slot2", "slot3", "slot4", "-NONE-"};

// Uses lstat, so a symbolic link counts as present even when its target is gone; a path that
// cannot be examined counts as absent.
static bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The host's MSGTMP for node 3, holding the quote as a host writes it.
static std::string writeMessageFile(DoorRun& run)
{
    mkdir(run.dir.file("node3").c_str(), 0755);
    run.dir.write("node3/MSGTMP", " > the quoted text\r\n");
    // The braces go into the file literally and the door fills in its node number: started with
    // /N3, node{node}/MSGTMP becomes node3/MSGTMP, the path returned here. A caller must therefore
    // start the door as node 3.
    run.dir.write("selvane.ini", "[message]\nfile = " + run.dir.file("node{node}/MSGTMP") + "\n");
    return run.dir.file("node3/MSGTMP");
}

TEST(EditorSettingsE2E, TheMessageFileGoesWhenNoEditorRanAndStaysWhenOneDid)
{
    struct Case {
        const char* what;
        std::string keys;      // "" hangs up at the menu, "TERM" sends SIGTERM there
        const char* comspec;   // nullptr: the stand-in editor
        bool editorRuns;
        // 143 is 128 plus 15, the number of SIGTERM.
        int exitCode;
    } cases[] = {
        {"Q at the menu", "q", nullptr, false, 0},
        {"ESC at the menu", "\x1b", nullptr, false, 0},
        {"a hang-up at the menu", "", nullptr, false, 0},
        {"SIGTERM at the menu", "TERM", nullptr, false, 143},
        {"a slot with no editor, Enter at the notice", "5", nullptr, false, 0},
        {"an interpreter that cannot start", "1", "/nonexistent/command.com", false, 0},
        {"an editor that ran", "1", nullptr, true, 0},
        {"SIGTERM while the editor runs", "1TERM", nullptr, true, 143},
    };
    for (const auto& c : cases) {
        DoorRun run;
        run.configure(kNames, kCommands);
        run.writeDoorSys();
        std::string message = writeMessageFile(run);
        std::vector<std::pair<std::string, std::string>> env;
        if (c.keys == "1TERM")
            env.push_back({"RECORD_HOLD", run.dir.file("never")});  // the editor waits for the signal
        run.startRemote({"/N3"}, false, env, c.comspec);
        ASSERT_TRUE(run.menuShown()) << c.what;
        if (c.keys.empty()) {
            run.caller.hangUp();
        } else if (c.keys == "TERM") {
            run.sysop->signal(SIGTERM);
        } else if (c.keys == "1TERM") {
            run.caller.send("1");
            // The signal must not go out before the editor has left its record. Sent earlier, it
            // could find the door still at the menu, where the message file is expected to go
            // rather than stay. The wait is bounded at 250 rounds of 20 ms, about 5 seconds.
            for (int i = 0; i < 250 && !run.record().present; i++)
                run.pumpBoth(20);
            run.sysop->signal(SIGTERM);
        } else {
            run.caller.send(c.keys);
            if (c.keys == "5") {
                // Enter waits for the notice to show, so that it answers the notice and not the
                // menu.
                ASSERT_TRUE(run.callerWaitFor("To continue.")) << c.what;
                run.caller.send("\r");
            }
        }
        EXPECT_EQ(run.finish(), c.exitCode) << c.what;
        EXPECT_EQ(run.record().present, c.editorRuns) << c.what;
        // One flag decides both expectations: the file stays exactly when an editor left a record.
        // Picking a slot is not enough, as the interpreter that cannot start shows: key 1 is
        // accepted, yet the file goes.
        EXPECT_EQ(exists(message), c.editorRuns) << c.what;
    }
}

TEST(EditorSettingsE2E, WithoutTheSettingNothingIsRemoved)
{
    DoorRun run;
    run.configure(kNames, kCommands);
    run.writeDoorSys();
    run.dir.write("MSGTMP", "quote\r\n");
    // A settings file is present but has no [message] section, so quitting with q, which removes
    // the file in the test above, must leave this one.
    run.dir.write("selvane.ini", "[editor1]\nterminal = auto\n");
    run.startRemote({"/N3"});
    ASSERT_TRUE(run.menuShown());
    run.caller.send("q");
    EXPECT_EQ(run.finish(), 0);
    EXPECT_TRUE(exists(run.dir.file("MSGTMP")));
}

// The caller of writeDoorSys has security level 50.
TEST(EditorSettingsE2E, ASlotAboveTheCallersLevelIsNotDrawnAndItsKeyDoesNothing)
{
    DoorRun run;
    run.configure(kNames, kCommands);
    run.writeDoorSys();
    // The minimum is inclusive: at level 50, slot 4 (50) is open while slot 1 (51) is shut by a
    // single point.
    run.dir.write("selvane.ini",
                  "[editor1]\nminimum-security = 51\n[editor2]\nminimum-security = 100\n"
                  "[editor4]\nminimum-security = 50\n");
    run.startRemote({"/N3"});
    ASSERT_TRUE(run.menuShown());
    EXPECT_FALSE(run.callerScreen().contains("One"));
    EXPECT_FALSE(run.callerScreen().contains("Two"));
    EXPECT_TRUE(run.callerScreen().contains("(4) Four"));
    run.caller.send("12");
    // Gives the door time to act on both keys; without the pause, the missing record would prove
    // nothing.
    run.pumpBoth(300);
    EXPECT_FALSE(run.record().present);
    // Enter: the first slot this caller may use, here slot 3, hidden by its name only.
    run.caller.send("\r");
    EXPECT_EQ(run.finish(), 0);
    // The door appends the node number to the command, so slot3 under /N3 arrives as "slot3 3".
    EXPECT_EQ(run.record().args, (std::vector<std::string>{"/C", "slot3 3"}));
}

TEST(EditorSettingsE2E, EnterWithNoSlotOpenToTheCallerIsTheNotConfiguredNotice)
{
    DoorRun run;
    run.configure(kNames, kCommands);
    run.writeDoorSys();
    std::string ini;
    for (int slot = 1; slot <= 5; slot++)
        ini += "[editor" + std::to_string(slot) + "]\nminimum-security = 1000\n";
    run.dir.write("selvane.ini", ini);
    run.startRemote({"/N3"});
    ASSERT_TRUE(run.menuShown());
    run.caller.send("\r");
    ASSERT_TRUE(run.callerWaitFor("NOT Configured"));
    // The second Enter dismisses the notice, after which the door ends normally with no editor
    // run.
    run.caller.send("\r");
    EXPECT_EQ(run.finish(), 0);
    EXPECT_FALSE(run.record().present);
}

TEST(EditorSettingsE2E, AnAnsiOnlySlotIsHiddenFromAPlainTextCaller)
{
    struct Case {
        const char* graphics;
        bool offered;
    } cases[] = {{"NG", false}, {"GR", true}};
    for (const auto& c : cases) {
        DoorRun run;
        run.configure(kNames, kCommands);
        run.writeDoorSys(c.graphics);
        run.dir.write("selvane.ini", "[editor2]\nneeds-ansi = yes\n");
        run.startRemote({"/N3"});
        ASSERT_TRUE(run.menuShown()) << c.graphics;
        EXPECT_EQ(run.callerScreen().contains("Two"), c.offered) << c.graphics;
        run.caller.send("2");
        run.pumpBoth(300);
        // When slot 2 is hidden its key is ignored and the door is still at the menu, so key 4 is
        // needed to end the run. The recorded command then tells the cases apart: "slot2 3" if key
        // 2 worked, "slot4 3" if not.
        if (!c.offered)
            run.caller.send("4");
        EXPECT_EQ(run.finish(), 0) << c.graphics;
        EXPECT_EQ(run.record().args, (std::vector<std::string>{"/C", c.offered ? "slot2 3" : "slot4 3"}))
            << c.graphics;
    }
}

// A bad selvane.ini is the sysop's to hear about: the door ends before it
// opens the caller's line, so the caller's side receives nothing.
TEST(EditorSettingsE2E, ABadFileEndsTheRunBeforeTheCallersLineIsTouched)
{
    DoorRun run;
    run.configure(kNames, kCommands);
    run.writeDoorSys();
    run.dir.write("selvane.ini", "[editor1]\nterminal = tty\n");
    run.startRemote({"/N3"}, false, {{"KAVREL_LOG", run.dir.file("door.log")}});
    // There is no wait for the menu here, because the door ends with 1 before drawing it.
    EXPECT_EQ(run.finish(), 1);
    EXPECT_EQ(run.caller.received, "");
    std::string log = readFile(run.dir.file("door.log"));
    EXPECT_NE(log.find(": selvane.ini line 2: bad value \"tty\"\n"), std::string::npos) << log;
}
