// The program's entry, end to end on the built binary: help, and the ways a
// door can fail to start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/harness.h"

static const char kHelp[] =
    "\r\n"
    "           Marrick's Selvane Version 0.02\r\n"
    "           -----------------------------\r\n"
    "\r\n"
    "/?   - This screen \r\n"
    "/B#  - Sets the locked baud rate to #, ex. selvane.exe /B57600 \r\n"
    "/D?  - Path to where the Drop file is found, ex. selvane.exe /Dc:\\bbs \r\n"
    "/L   - Local Mode \r\n"
    "/Nx  - x is the node number, ex. selvanee.exe /N1 \r\n"
    "/Hx  - Used for passing a hot OS/2 com handle to door\r\n";

static const char kEditors[] = "Ed\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\ntrue\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n";

TEST(Entry, HelpIsPlainTextOnStdoutWithExitOne)
{
    TempDir dir;  // no configuration file: help must not need one
    for (const char* arg : {"/?", "?"}) {
        std::string out, err;
        EXPECT_EQ(runProgram(selvaneBinary(), {arg, "/N3"}, dir.path, &out, &err), 1) << arg;
        EXPECT_EQ(out, kHelp) << arg;
        EXPECT_EQ(err, "") << arg;
    }
}

TEST(Entry, OnlyTheExactFirstParameterAsksForHelp)
{
    TempDir dir;
    dir.write("selvane.cfg", std::string("BBS\r\nAlpha Beta\r\nDOOR.SYS\r\n0\r\n") + kEditors);
    dir.write("DOOR.SYS", "COM0:\r\n");
    for (const char* arg : {"/??", "-?", "/h", "/H", "/?x"}) {
        SpawnSpec runSpec;
        runSpec.exe = selvaneBinary();
        runSpec.args = {arg, "/?"};
        runSpec.cwd = dir.path;
        PtyProcess door(runSpec);
        door.pump(800);
        EXPECT_EQ(door.output.find("This screen"), std::string::npos) << arg;
        door.send("q");
        int code = door.wait(5000);
        if (code < 0) {
            door.signal(SIGTERM);
            code = door.wait(5000);
        }
        EXPECT_NE(code, 1) << arg;  // the door started: no help, no start-up failure
    }
}

struct StartFailure {
    const char* name;
    std::string cfg;      // empty: no file at all
    std::string shown;    // what the local console shows
};

// The lines of the local console as the log has them: no BEL, one line each.
static std::vector<std::string> shownLines(const std::string& shown)
{
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = shown.find("\r\n", at)) != std::string::npos; at = end + 2) {
        std::string line = shown.substr(at, end - at);
        if (!line.empty() && line[0] == '\a')
            line.erase(0, 1);
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

// Stdout may be the caller's line under a host, so it carries none of it; a
// stderr that is no terminal is the host's log and has every line.
TEST(Entry, StartUpFailuresLogTheirLinesAndEndWithOne)
{
    const StartFailure cases[] = {
        {"missing", "", "\r\nHEY! Can't Load \"selvane.cfg\", which is the Config File!\r\n"},
        {"type", "BBS\r\nA B\r\n door.sy \r\n0\r\n",
         "\aThe Drop file type you specified, \"DOOR.SY\", is not valid!\r\n"
         "Valid types are: LOCAL, DOOR.SYS, DOOR32.SYS and DORINFO.DEF.\r\n"},
        {"empty type", "BBS\r\nA B\r\n",
         "\aThe Drop file type you specified, \"\", is not valid!\r\n"
         "Valid types are: LOCAL, DOOR.SYS, DOOR32.SYS and DORINFO.DEF.\r\n"},
        {"rate", "BBS\r\nA B\r\nLOCAL\r\n300\r\n",
         "\aBPS Rate in config file, \"selvane.cfg\", is not valid!\r\n"
         "Valid rates are: 2400, 4800, 9600, 19200, 38400, 57600, and 115200.\r\n"},
        {"both wrong", "BBS\r\nA B\r\nNONE\r\n300\r\n",
         "\aThe Drop file type you specified, \"NONE\", is not valid!\r\n"
         "Valid types are: LOCAL, DOOR.SYS, DOOR32.SYS and DORINFO.DEF.\r\n"},
        {"binary junk", std::string("\x00\xff\x1b[2J\x07\x00zz", 9),
         "\aThe Drop file type you specified, \"\", is not valid!\r\n"
         "Valid types are: LOCAL, DOOR.SYS, DOOR32.SYS and DORINFO.DEF.\r\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (!c.cfg.empty())
            dir.write("SELVANE.CFG", c.cfg);  // found whatever its letter case
        std::string out, err;
        EXPECT_EQ(runProgram(selvaneBinary(), {}, dir.path, &out, &err), 1) << c.name;
        EXPECT_EQ(out, "") << c.name;
        for (const std::string& line : shownLines(c.shown))
            EXPECT_NE(err.find(" node -: " + line + "\n"), std::string::npos) << c.name << ": " << line << "\n" << err;
        EXPECT_NE(err.find(" node -: exit code 1\n"), std::string::npos) << c.name << err;
    }
}

TEST(Entry, ASignalWhileFailingStillEndsThroughTheChain)
{
    TempDir dir;
    SpawnSpec runSpec;
    runSpec.exe = selvaneBinary();
    runSpec.cwd = dir.path;
    runSpec.env = {{"KAVREL_LOG", dir.file("door.log")}};  // the terminal on stdout may be the caller's: no text
    PtyProcess door(runSpec);
    for (int i = 0; i < 150 && readFile(dir.file("door.log")).find("Config File!") == std::string::npos; i++)
        door.pump(20);
    ASSERT_NE(readFile(dir.file("door.log")).find("Config File!"), std::string::npos);
    EXPECT_EQ(door.output, "");
    std::string before = door.sttyState();
    door.signal(SIGTERM);
    EXPECT_EQ(door.wait(5000), 143);
    EXPECT_EQ(door.sttyState(), before);
}
