// Drop files as real BBS hosts write them, end to end on the built door: the
// node the host names reaches the editor, DOOR32.SYS brings a caller.
#include <gtest/gtest.h>

#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/door_run.h"

static const std::vector<std::string> kNames = {"One", "-NONE-", "-NONE-", "-NONE-", "-NONE-"};
static const std::vector<std::string> kCommands = {"slot1", "-NONE-", "-NONE-", "-NONE-", "-NONE-"};

static std::string slurp(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    std::string bytes;
    if (!f)
        return bytes;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}

// Starts the run, takes slot 1 and gives the words the editor was started with.
static std::vector<std::string> editorArgs(DoorRun& run, const std::vector<std::string>& args,
                                           const std::string& what)
{
    run.startRemote(args);
    EXPECT_TRUE(run.menuShown()) << what;
    run.caller.send("1");
    EXPECT_EQ(run.finish(), 0) << what;
    return run.record().args;
}

// Regression: with no /N the door ran as node 1 whatever DOOR.SYS line 4 said,
// so the editor was started for another node's caller.
TEST(HostsE2E, DoorSysLine4IsTheNodeUnlessSlashNGivesOne)
{
    struct Case { const char* what; std::string line4; std::vector<std::string> args; std::string node; } cases[] = {
        {"line 4 says 3", "3", {}, "3"},
        {"line 4 says 12, /D names the folder", "12", {"/D."}, "12"},
        {"/N5 wins over line 4", "3", {"/N5"}, "5"},
        {"line 4 is no node", "0", {}, "1"},
    };
    for (const auto& c : cases) {
        DoorRun run;
        run.configure(kNames, kCommands);
        run.dir.write("DOOR.SYS", "COM1:\r\n38400\r\n8\r\n" + c.line4 +
                                      "\r\n38400\r\nY\r\nN\r\nY\r\nY\r\nJane Doe\r\nTown\r\n555\r\n555\r\n"
                                      "PW\r\n50\r\n27\r\n06/14/26\r\n3600\r\n60\r\nGR\r\n");
        EXPECT_EQ(editorArgs(run, c.args, c.what), (std::vector<std::string>{"/C", "slot1 " + c.node})) << c.what;
    }
}

// Both real DOOR32.SYS files: LF only, the first without a final line end.
// The port map names the caller's link here, so the run does not depend on
// the descriptor the file names.
TEST(HostsE2E, Door32SysBringsTheCallerAndItsNode)
{
    struct Case { const char* folder; std::vector<std::string> args; std::string name; std::string node; } cases[] = {
        {"talisman-telnet-socket8", {}, "Mason Green", "1"},  // node 0 in the file: no node
        {"mystic-local", {}, "James Coyle", "1"},
        {"mystic-local", {"/N4"}, "James Coyle", "4"},
    };
    for (const auto& c : cases) {
        DoorRun run;
        run.configure(kNames, kCommands, " door32.sys ");
        run.dir.write("door32.sys", slurp(fixture(std::string("door32/") + c.folder + "/door32.sys")));
        run.startRemote(c.args);
        ASSERT_TRUE(run.menuShown()) << c.folder;
        EXPECT_TRUE(run.sysop->screen.contains(c.name)) << c.folder;  // the status line
        run.caller.send("1");
        EXPECT_EQ(run.finish(), 0) << c.folder;
        EXPECT_EQ(run.record().args, (std::vector<std::string>{"/C", "slot1 " + c.node})) << c.folder;
    }
}

TEST(HostsE2E, AMissingDoor32SysEndsWithItsMessage)
{
    DoorRun run;
    run.configure(kNames, kCommands, "DOOR32.SYS");
    run.writeDoorSys();  // another kind's file is not taken instead
    std::string out, err;
    EXPECT_EQ(runProgram(selvaneBinary(), {}, run.dir.path, &out, &err), 1);
    EXPECT_NE((out + err).find("HEY! DOOR32.SYS Can't be opened for input!"), std::string::npos) << out << err;
}

// A DORINFO as hosts write it that put the rate alone on line 5 and name
// nodes from 10 by one character; CR LF, 13 lines.
static std::string bareRateDorinfo(const std::string& first)
{
    return "Test BBS\r\nSys\r\nOp\r\nCOM1\r\n57600\r\n0\r\n" + first +
           "\r\nDoe\r\nAnywhere\r\n1\r\n100\r\n60\r\n-1\r\n";
}

// Regression: a bare rate on line 5 made the remote caller a local sysop, and
// node 10 found no file.
TEST(HostsE2E, DorinfoWithABareRateBringsTheCaller)
{
    struct Case { const char* file; std::string node; } cases[] = {
        {"DORINFO1.DEF", "1"},
        {"DORINFO0.DEF", "10"},
        {"DORINFOb.DEF", "12"},
    };
    for (const auto& c : cases) {
        DoorRun run;
        run.configure(kNames, kCommands, "DORINFO.DEF");
        run.dir.write(c.file, bareRateDorinfo("Jane"));
        run.startRemote({"/N" + c.node});
        ASSERT_TRUE(run.menuShown()) << c.file;  // the caller sees the menu: a remote run
        EXPECT_TRUE(run.sysop->screen.contains("Jane Doe")) << c.file;
        run.caller.send("1");
        EXPECT_EQ(run.finish(), 0) << c.file;
        EXPECT_EQ(run.record().args, (std::vector<std::string>{"/C", "slot1 " + c.node})) << c.file;
    }
}

// Hosts that write dorinfo1.def for every node, each in the node's own
// folder: /D names the file, and node 2 runs with node 2's caller.
TEST(HostsE2E, SlashDNamesEachNodesDorinfo1Def)
{
    DoorRun run;
    run.configure(kNames, kCommands, "DORINFO.DEF");
    ::mkdir(run.dir.file("tmp").c_str(), 0755);
    for (const char* node : {"1", "2"}) {
        ::mkdir(run.dir.file(std::string("tmp/") + node).c_str(), 0755);
        run.dir.write(std::string("tmp/") + node + "/dorinfo1.def",
                      std::string("Test BBS\nSys\nOp\nCOM1\n38400 BAUD,N,8,1\n0\nNode") + node +
                          "\nCaller\nTown\n1\n20\n45\n");
    }
    EXPECT_EQ(editorArgs(run, {"/N2", "/D" + run.dir.file("tmp/2/dorinfo1.def")}, "node 2"),
              (std::vector<std::string>{"/C", "slot1 2"}));
    EXPECT_TRUE(run.sysop->screen.contains("Node2 Caller"));

    // Named as a folder, node 2 looks for DORINFO2.DEF and does not take node 1's file.
    std::string out, err;
    EXPECT_EQ(runProgram(selvaneBinary(), {"/N2", "/D" + run.dir.file("tmp/1")}, run.dir.path, &out, &err), 1);
    EXPECT_NE((out + err).find("HEY! DORINFO2.DEF Can't be opened for input!"), std::string::npos) << out << err;
}

// The Envy-style host end to end: a script with the node as its only
// argument, on a raw 24 x 80 pty that is the caller's line, stderr to a log.
TEST(HostsE2E, AScriptHostRunsTheDoorOnItsPtyWithTheNodeAsItsArgument)
{
    TempDir board;
    for (const char* folder : {"doors", "doors/selvane", "tmp", "tmp/2"})
        ::mkdir(board.file(folder).c_str(), 0755);
    board.write("doors/selvane/selvane.cfg",
                "Test BBS\r\nAlpha Beta\r\nDORINFO.DEF\r\n0\r\nOne\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n"
                "slot1\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n");
    board.write("tmp/2/dorinfo1.def", "Test BBS\nSys\nOp\nCOM1\n38400 BAUD,N,8,1\n0\nNode2\nCaller\nTown\n1\n20\n45\n");
    board.write("selvane.sh", "#!/bin/sh\nstty raw -echo\ncd " + board.file("doors/selvane") + " || exit 1\nexec " +
                                  selvaneBinary() + " /N$1 /D" + board.file("tmp") + "/$1/dorinfo1.def\n");
    ::chmod(board.file("selvane.sh").c_str(), 0755);
    int log = ::open(board.file("door.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(log, 0);
    SpawnSpec runSpec;
    runSpec.exe = board.file("selvane.sh");
    runSpec.args = {"2"};
    runSpec.cwd = board.path;
    runSpec.rows = 24;
    runSpec.stderrFd = log;
    runSpec.env = {{"COMSPEC", recordEditorBinary()}, {"SELVANE_RECORD", board.file("record.txt")}, {"TERM", "xterm"}};
    PtyProcess host(runSpec);
    ::close(log);
    ASSERT_TRUE(host.waitFor("Make your selection:")) << host.screen.all();
    EXPECT_TRUE(host.screen.contains("(1) One"));
    host.send("1");
    EXPECT_EQ(host.wait(10000), 0);
    EXPECT_EQ(readEditorRecord(board.file("record.txt")).args, (std::vector<std::string>{"/C", "slot1 2"}));
}

// A host that passes its socket on the command line (/H, %H-style) with a
// DOOR.SYS: no KAVREL_PORTS, the descriptor alone carries the caller.
TEST(HostsE2E, SlashHNamesTheCallersDescriptorWithADoorSys)
{
    DoorRun run;
    run.configure(kNames, kCommands);
    run.writeDoorSys();
    CallerEnd::socketPair(run.caller);
    run.startHandedOver({"/N3", "/H5"}, 5, run.caller.childFd);
    run.caller.closeChildSide();
    run.remote = true;
    ASSERT_TRUE(run.callerWaitFor("Make your selection:", 10000)) << run.callerScreen().all();
    run.caller.send("1");
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(run.record().args, (std::vector<std::string>{"/C", "slot1 3"}));
}

// A connect-back host (WWIV-style /S): a key the caller typed after the
// host's prompt, before the door connected, waits on the socket and
// reaches the door's menu.
TEST(HostsE2E, AKeyTypedBeforeASocketDoorConnectsReachesItsMenu)
{
    DoorRun run;
    run.configure(kNames, kCommands);
    run.writeDoorSys();
    ASSERT_TRUE(run.startSocketHost({"/N2"}));
    run.caller.send("1");  // at once, before any of the menu has arrived
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(run.record().args, (std::vector<std::string>{"/C", "slot1 2"}));
}
