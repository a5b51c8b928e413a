// Drop files as real BBS hosts write them, end to end on the built door: the
// node the host names reaches the editor, DOOR32.SYS brings a caller.
#include <gtest/gtest.h>

#include <string>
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
