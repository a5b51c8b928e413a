// Starting the chosen editor, end to end: the real selvane starts a stand-in
// editor that records how it was started and what it found.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/support/door_run.h"
#include "tests/support/menu_model.h"

static const std::vector<std::string> kNames = {"One", "Two", "-NONE-", "Four", "Five"};

static std::vector<std::string> commands(const std::string& first = "slot1")
{
    return {first, "slot2", "slot3", "slot4", "slot5"};
}

// The interpreter named by COMSPEC (here the stand-in itself) is started with
// "/C" and "<command line> <node>": nothing cut, nothing added.
TEST(LaunchE2E, TheInterpreterGetsTheCommandLineAndTheNodeNumber)
{
    std::string longLine(255, 'L');
    struct Case { const char* what; std::string node; std::string key; std::string first; std::string rest; } cases[] = {
        {"Enter, node 3", "3", "\r", "C:\\EDIT\\EDIT.EXE", "C:\\EDIT\\EDIT.EXE 3"},
        {"1, node 255", "255", "1", "C:\\EDIT\\EDIT.EXE", "C:\\EDIT\\EDIT.EXE 255"},
        {"2", "3", "2", "slot1", "slot2 3"},
        {"a hidden slot", "3", "3", "slot1", "slot3 3"},
        {"4", "3", "4", "slot1", "slot4 3"},
        {"slot 5, node 7", "7", "5", "slot1", "slot5 7"},
        {"an empty command line", "3", "1", "", " 3"},
        {"255 characters, node 255", "255", "1", longLine, longLine + " 255"},
    };
    for (auto& c : cases) {
        DoorRun run;
        run.configure(kNames, commands(c.first));
        run.writeDoorSys();
        run.startRemote({"/N" + c.node});
        ASSERT_TRUE(run.menuShown()) << c.what;
        run.caller.send(c.key);
        EXPECT_EQ(run.finish(), 0) << c.what;
        EditorRecord r = run.record();
        ASSERT_TRUE(r.present) << c.what;
        EXPECT_EQ(r.args, (std::vector<std::string>{"/C", c.rest})) << c.what;
    }
}

TEST(LaunchE2E, WithoutComspecTheShellRunsTheCommandLine)
{
    DoorRun run;
    run.configure(kNames, commands(recordEditorBinary() + " --reply 'to all'"));
    run.writeDoorSys();
    run.startRemote({"/N3"}, false, {}, "");
    ASSERT_TRUE(run.menuShown());
    run.caller.send("1");
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(run.record().args, (std::vector<std::string>{"--reply", "to all", "3"}));
}

// Whatever the editor did, the door ends with 0 and puts everything back.
TEST(LaunchE2E, ExitZeroAfterTheEditorWhateverItReturned)
{
    struct Case { const char* what; std::vector<std::pair<std::string, std::string>> env; const char* comspec; } cases[] = {
        {"exit code 5", {{"RECORD_EXIT", "5"}}, nullptr},
        {"killed by SIGKILL", {{"RECORD_SIGNAL", "9"}}, nullptr},
        {"killed by SIGTERM", {{"RECORD_SIGNAL", "15"}}, nullptr},
        {"no interpreter", {}, "/nonexistent/command.com"},
    };
    for (auto& c : cases) {
        DoorRun run;
        run.configure(kNames, commands());
        run.writeDoorSys();
        auto env = c.env;
        env.push_back({"RECORD_SAY", "EDITOR WAS HERE"});
        run.startRemote({"/N3"}, false, env, c.comspec);
        ASSERT_TRUE(run.menuShown()) << c.what;
        run.caller.send("1");
        EXPECT_EQ(run.finish(), 0) << c.what;
        EXPECT_EQ(run.sysop->sttyState(), run.sysopTtyBefore) << c.what;
        // The link is the door's again after the editor: the kit's exit
        // handler resets the caller's colours over it.
        size_t said = run.caller.received.find("EDITOR WAS HERE");
        size_t reset = run.caller.received.rfind("\x1b[0m");
        EXPECT_NE(reset, std::string::npos) << c.what;
        if (said != std::string::npos) {
            EXPECT_GT(reset, said) << c.what;
        }
    }
}

// While the editor runs it owns the line and the terminal as the door found
// them: a cooked pty link as its stdin, the sysop's terminal cooked, the
// editor in the terminal's foreground, and the driver reading nothing of what
// the caller types.
TEST(LaunchE2E, TheEditorGetsTheLinkAndTheTerminalAsTheyWereFound)
{
    DoorRun run;
    run.configure(kNames, commands());
    run.writeDoorSys();
    std::string release = run.dir.file("release");
    run.startRemote({"/N3"}, true,
                    {{"RECORD_LINK_FD", "3"}, {"RECORD_SAY", "EDITOR READY"}, {"RECORD_READ", "1"},
                     {"RECORD_HOLD", release}});
    ASSERT_TRUE(run.menuShown());
    std::string linkInDoor = ttyState(run.caller.fd);
    run.caller.send("\r");
    ASSERT_TRUE(run.callerWaitFor("EDITOR READY"));
    EXPECT_EQ(run.sysop->sttyState(), run.sysopTtyBefore);
    EXPECT_EQ(ttyState(run.caller.fd), run.linkTtyBefore);
    EXPECT_NE(linkInDoor, run.linkTtyBefore);  // the door itself runs the line raw
    run.caller.send("typed by the caller\r");
    ASSERT_TRUE(waitForEditorRecord(run.recordPath()));
    EditorRecord r = run.record();
    EXPECT_EQ(r.field("read"), "typed by the caller");
    EXPECT_EQ(r.field("linkopen"), "1");
    EXPECT_EQ(r.field("link"), run.linkTtyBefore);
    EXPECT_EQ(r.field("stdin"), run.linkTtyBefore);
    EXPECT_EQ(r.field("ttyforeground"), "1");
    EXPECT_EQ(r.field("signals"), "default");
    writeFile(release, "");
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(run.sysop->sttyState(), run.sysopTtyBefore);
    EXPECT_EQ(ttyState(run.caller.fd), run.linkTtyBefore);
}

TEST(LaunchE2E, LocallyTheEditorGetsTheSysopsTerminalInTheForeground)
{
    DoorRun run;
    run.configure(kNames, commands(), "LOCAL");
    std::string release = run.dir.file("release");
    run.startLocal({}, {{"RECORD_SAY", "EDITOR READY"}, {"RECORD_READ", "1"}, {"RECORD_HOLD", release}});
    ASSERT_TRUE(run.menuShown());
    EXPECT_EQ(firstDiffs(compareMenu(menuModel(kNames), run.sysop->screen)), "");
    run.sysop->send("1");
    ASSERT_TRUE(run.sysop->waitForOutput("EDITOR READY"));
    EXPECT_EQ(run.sysop->sttyState(), run.sysopTtyBefore);
    run.sysop->send("typed by the sysop\r");
    ASSERT_TRUE(waitForEditorRecord(run.recordPath()));
    EditorRecord r = run.record();
    EXPECT_EQ(r.args, (std::vector<std::string>{"/C", "slot1 1"}));
    EXPECT_EQ(r.field("read"), "typed by the sysop");
    EXPECT_EQ(r.field("foreground"), "1");
    size_t said = run.sysop->output.find("EDITOR READY");
    writeFile(release, "");
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(run.sysop->sttyState(), run.sysopTtyBefore);
    // The mirror has the terminal back after the editor: it draws the door's
    // screen again over whatever the editor left.
    EXPECT_NE(run.sysop->output.find("\u2580", said), std::string::npos);
}

TEST(LaunchE2E, AnEditorThatNeverReturnsKeepsTheDoorWaiting)
{
    DoorRun run;
    run.configure(kNames, commands());
    run.writeDoorSys();
    std::string release = run.dir.file("release");
    run.startRemote({"/N3"}, false, {{"RECORD_HOLD", release}});
    ASSERT_TRUE(run.menuShown());
    run.caller.send("1");
    ASSERT_TRUE(waitForEditorRecord(run.recordPath()));
    run.pumpBoth(1500);
    EXPECT_TRUE(run.sysop->running());
    EXPECT_TRUE(processAlive(run.record().pid));
    writeFile(release, "");
    EXPECT_EQ(run.finish(), 0);
}

// SIGTERM or SIGHUP while the editor runs: the editor's whole group ends too,
// the terminal is left as it was.  SIGTERM ends the door through its exit
// chain; SIGHUP with a caller on line is the caller gone, a normal end.
TEST(LaunchE2E, SigtermOrSighupWhileTheEditorRunsLeavesNothingBehind)
{
    struct Case { int sig; int exitCode; } cases[] = {{SIGTERM, 143}, {SIGHUP, 0}};
    for (auto& c : cases) {
        DoorRun run;
        run.configure(kNames, commands());
        run.writeDoorSys();
        run.startRemote({"/N3"}, false, {{"RECORD_HOLD", run.dir.file("never")}});
        ASSERT_TRUE(run.menuShown());
        run.caller.send("1");
        ASSERT_TRUE(waitForEditorRecord(run.recordPath()));
        int editor = run.record().pid;
        ASSERT_TRUE(processAlive(editor));
        run.sysop->signal(c.sig);
        EXPECT_EQ(run.finish(), c.exitCode) << c.sig;
        EXPECT_FALSE(processAlive(editor)) << c.sig;
        EXPECT_EQ(run.sysop->sttyState(), run.sysopTtyBefore) << c.sig;
    }
}

// Bad configurations: the menu as defined, the launch as defined, no crash.
TEST(LaunchE2E, OddConfigurationsGiveTheMenuAndTheLaunchAsDefined)
{
    std::string binary;
    for (int c = 1; c < 256; c++)
        if (c != '\r' && c != '\n' && c != 0x1A && c != '|')
            binary += static_cast<char>(c);
    std::string longLine(300, 'c');
    struct Case {
        const char* what;
        std::string cfg;
        std::vector<std::string> names;   // as the menu shows them
        std::string rest;                 // what slot 1 starts with
    } cases[] = {
        {"binary names", "B\r\nS O\r\nDOOR.SYS\r\n0\r\n" + binary.substr(0, 60) + "\r\n" + binary.substr(60, 60) +
                             "\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\nslot1\r\n",
         {binary.substr(0, 60), binary.substr(60, 60), "-NONE-", "-NONE-", "-NONE-"}, "slot1 3"},
        {"300-character command line", "B\r\nS O\r\nDOOR.SYS\r\n0\r\nLong\r\n\r\n\r\n\r\n\r\n" + longLine + "\r\n",
         {"Long", "", "", "", ""}, longLine.substr(0, 255) + " 3"},
        {"only the kit's lines", "B\r\nS O\r\nDOOR.SYS\r\n0\r\n", {"", "", "", "", ""}, " 3"},
        {"CR-only line ends", "B\rS O\rDOOR.SYS\r0\rOne\rTwo\r-NONE-\r-NONE-\r-NONE-\rslot1\r",
         {"One", "Two", "-NONE-", "-NONE-", "-NONE-"}, "slot1 3"},
        {"LF-only line ends", "B\nS O\nDOOR.SYS\n0\nOne\nTwo\n-NONE-\n-NONE-\n-NONE-\nslot1\n",
         {"One", "Two", "-NONE-", "-NONE-", "-NONE-"}, "slot1 3"},
    };
    for (auto& c : cases) {
        DoorRun run;
        run.writeRaw(c.cfg);
        run.writeDoorSys();
        run.startRemote({"/N3"});
        ASSERT_TRUE(run.menuShown()) << c.what;
        std::vector<std::string> diffs = compareMenu(menuModel(c.names), run.callerScreen());
        if (c.names[0].size() <= 60 && c.names[0].find('\x1b') == std::string::npos) {
            EXPECT_TRUE(diffs.empty()) << c.what << ": " << (diffs.empty() ? "" : diffs[0]);
        }
        run.caller.send("1");
        EXPECT_EQ(run.finish(), 0) << c.what;
        EXPECT_EQ(run.record().args, (std::vector<std::string>{"/C", c.rest})) << c.what;
    }
}
