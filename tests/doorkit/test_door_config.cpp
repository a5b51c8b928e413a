#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "doorkit/door_config.h"
#include "doorkit/door_state.h"
#include "platform/dos/clock.h"
#include "platform/dos/runtime.h"
#include "tests/support/harness.h"
#include "tests/support/program_args.h"
#include "tests/support/recording_driver.h"

// Copies exactly len bytes, so a NUL inside the text is kept and shows up in a comparison instead
// of cutting the string short.
static std::string str(Text t) { return std::string(t.s, t.len); }

struct ConfigTest : ::testing::Test {
    TempDir dir;
    void SetUp() override
    {
        // Without the reset, a field the loader failed to set could still hold the right value
        // from an earlier test.
        resetDoorForTest();
        // The switch tables fill the same arguments, so emptying them here keeps the file tests
        // independent of the order the tests run in.
        setProgramArgs({});
    }
    // Only for content that must be accepted, since a bad file would end the test program itself.
    // It does not reset door, so a second call within one test starts from the values the first
    // one left.
    void load(const std::string& bytes)
    {
        dir.write("selvane.cfg", bytes);
        door.configFileName = textFrom(dir.file("selvane.cfg").c_str());
        loadDoorConfig();
    }
};

TEST_F(ConfigTest, FourLinesFillTheState)
{
    // Blanks at both ends of a line do not count: " door.sys " is still recognised and "38400   "
    // is still a rate. In the sysop's line the split comes after the trim, so "Alpha  Beta Gamma"
    // gives "Alpha" and keeps the second blank at the head of the last name.
    load("  My BBS  \r\n  Alpha  Beta Gamma \r\n door.sys \r\n38400   \r\n");
    EXPECT_EQ(str(door.bbsName), "My BBS");
    EXPECT_EQ(str(door.sysopFirstName), "Alpha");
    EXPECT_EQ(str(door.sysopLastName), " Beta Gamma");  // only the first space separates
    EXPECT_EQ(door.dropFileType, kDropFileDoorSys);
    EXPECT_EQ(door.lockedBaud, 38400);
}

TEST_F(ConfigTest, EveryRateAndTypeOfTheTables)
{
    // Types match in either case. Rates must come through in full, 115200 included, unlike the /B
    // switch further down, which keeps 16 bits. Neighbouring rows have different rates, so a rate
    // left over from the row before cannot pass.
    struct Case { const char* type; int kind; const char* rate; int32_t value; } cases[] = {
        {"LOCAL", kDropFileLocal, "0", 0},
        {"local", kDropFileLocal, "2400", 2400},
        {"DoOr.SyS", kDropFileDoorSys, "4800", 4800},
        {"DORINFO.DEF", kDropFileDorinfo, "9600", 9600},
        {"dorinfo.def", kDropFileDorinfo, "19200", 19200},
        {"LOCAL", kDropFileLocal, "57600", 57600},
        {"LOCAL", kDropFileLocal, "115200", 115200},
        {"DOOR32.SYS", kDropFileDoor32Sys, "38400", 38400},
        {" door32.sys ", kDropFileDoor32Sys, "0", 0},
        {"Door32.Sys", kDropFileDoor32Sys, "2400", 2400},
    };
    for (auto& c : cases) {
        load(std::string("B\r\nS O\r\n") + c.type + "\r\n" + c.rate + "\r\n");
        EXPECT_EQ(door.dropFileType, c.kind) << c.type;
        EXPECT_EQ(door.lockedBaud, c.value) << c.rate;
    }
}

TEST_F(ConfigTest, LineEndStylesAllReadTheSame)
{
    // CR LF has to count as one line end. Taken as two, it would put an empty line after the name,
    // and the sysop and type would be read from the wrong lines.
    for (const char* eol : {"\r\n", "\r", "\n"}) {
        std::string e = eol;
        load("Board" + e + "Alpha Beta" + e + "DORINFO.DEF" + e + "2400" + e);
        EXPECT_EQ(str(door.bbsName), "Board") << e.size();
        EXPECT_EQ(str(door.sysopLastName), "Beta");
        EXPECT_EQ(door.dropFileType, kDropFileDorinfo);
        EXPECT_EQ(door.lockedBaud, 2400);
    }
}

TEST_F(ConfigTest, LongLinesKeep255AndTheNextLineReadsNormally)
{
    // The 9745 characters beyond the limit must be read and dropped up to the line end; otherwise
    // the rest of the x's would arrive as the sysop's name. "One" has no space, so the last name
    // is empty.
    load(std::string(10000, 'x') + "\r\nOne\r\nlocal\r\n0\r\n");
    EXPECT_EQ(door.bbsName.len, 255);
    EXPECT_EQ(str(door.sysopFirstName), "One");
    EXPECT_EQ(str(door.sysopLastName), "");
    EXPECT_EQ(door.dropFileType, kDropFileLocal);
}

TEST_F(ConfigTest, EndOfFileMarkEndsTheFileEarly)
{
    // Line 3 after the 1Ah mark is never seen, so the type is empty: the type error.
    dir.write("selvane.cfg", "Board\r\nA B\x1a\r\nLOCAL\r\n0\r\n");
    door.configFileName = textFrom(dir.file("selvane.cfg").c_str());
    // The call runs in a child process, so the exit does not stop the other tests and this
    // process's door stays as it was. Returning normally would fail the test too.
    EXPECT_EXIT(loadDoorConfig(), ::testing::ExitedWithCode(1), "");
}

TEST_F(ConfigTest, BadContentEndsWithOne)
{
    // The binary entry must stay at index 6, because the loop picks it out by that position to
    // give its length; measured as a C string it would end at its leading NUL and the file would
    // be empty.
    const char* files[] = {
        "B\r\nS\r\n",                          // two lines: empty type
        "B\r\nS\r\nLOCAL\r\n",                 // three lines: empty rate
        "B\r\nS\r\nLOCAL\r\n38,400\r\n",       // rates are compared as text
        "B\r\nS\r\nLOCAL\r\n00\r\n",
        "B\r\nS\r\nLOCAL\r\n300\r\n",
        "B\r\nS\r\nDOORSYS\r\n0\r\n",
        "\x00\x01\x02\xff\xfe\x80garbage",     // binary junk, no line ends
    };
    for (const char* f : files) {
        // The junk holds NUL bytes, so its length is given: 13 bytes.
        dir.write("selvane.cfg", std::string(f, f == files[6] ? 13 : std::string(f).size()));
        door.configFileName = textFrom(dir.file("selvane.cfg").c_str());
        EXPECT_EXIT(loadDoorConfig(), ::testing::ExitedWithCode(1), "") << f;
    }
}

TEST_F(ConfigTest, MissingFileEndsWithOne)
{
    // The directory exists but this name was never written to it, so only the file is missing. The
    // exit code equals that of bad content; the pauses tested below tell the two ends apart.
    door.configFileName = textFrom(dir.file("nothere.cfg").c_str());
    EXPECT_EXIT(loadDoorConfig(), ::testing::ExitedWithCode(1), "");
}

// The unit tests' main skips the pauses of a fatal end; they are still asked
// for, at their lengths: two tones twice and a second after fatalExit's
// message, two seconds after a content error.
static void tellPause(unsigned ms) { std::fprintf(stderr, "pause %u\n", ms); }

TEST_F(ConfigTest, EachFatalEndStillPausesForTheSysopToRead)
{
    // The closing $ means nothing may follow the one-second pause, while text before the first
    // tone, such as the message, is allowed.
    const char* fatal = "pause 100\npause 100\npause 100\npause 100\npause 1000\n$";
    door.configFileName = textFrom(dir.file("nothere.cfg").c_str());
    // The hook is set inside the death test's statement, so it is installed in the child only. The
    // extra parentheses keep the comma from splitting the macro's arguments.
    EXPECT_EXIT((clockSetPauseHook(tellPause), loadDoorConfig()), ::testing::ExitedWithCode(1), fatal);
    // One file fails on its type and the other on its rate; both must end in the same way.
    for (const char* f : {"B\r\nS\r\nDOORSYS\r\n0\r\n", "B\r\nS\r\nLOCAL\r\n300\r\n"}) {
        dir.write("selvane.cfg", f);
        door.configFileName = textFrom(dir.file("selvane.cfg").c_str());
        EXPECT_EXIT((clockSetPauseHook(tellPause), loadDoorConfig()), ::testing::ExitedWithCode(1),
                    "is not valid!\n.*\npause 2000\n$")
            << f;
    }
}

TEST(DoorSwitches, Table)
{
    struct Case {
        std::vector<std::string> args;
        const char* path; int type; int node; int baud;
    } cases[] = {
        {{}, "", kDropFileDoorSys, 9, 0},
        {{"/dc:\\bbs"}, "C:\\BBS\\", kDropFileDoorSys, 9, 0},
        {{"/Dc:\\bbs\\"}, "C:\\BBS\\", kDropFileDoorSys, 9, 0},
        {{"/D"}, "\\", kDropFileDoorSys, 9, 0},
        {{"/D/home/bbs/node1"}, "/HOME/BBS/NODE1\\", kDropFileDoorSys, 9, 0},
        {{"/n12"}, "", kDropFileDoorSys, 12, 0},
        {{"/N0"}, "", kDropFileDoorSys, 0, 0},         // raised to 1 once the drop file is read
        {{"/N255"}, "", kDropFileDoorSys, 255, 0},
        {{"/N$10"}, "", kDropFileDoorSys, 16, 0},
        {{"/B57600"}, "", kDropFileDoorSys, 9, 57600},
        {{"/B115200"}, "", kDropFileDoorSys, 9, 49664}, // low 16 bits
        {{"/L"}, "", kDropFileLocal, 9, 0},
        {{"/Lxyz", "/N3"}, "", kDropFileLocal, 3, 0},
        {{"/N3", "/N4"}, "", kDropFileDoorSys, 4, 0},    // a later switch wins
        {{"/", "N5", "-N6", "/H7", "/?"}, "", kDropFileDoorSys, 9, 0},
    };
    for (auto& c : cases) {
        resetDoorForTest();
        door.dropFileType = kDropFileDoorSys;
        door.nodeNumber = 9;
        door.dropFilePath = textFrom("old");
        setProgramArgs(c.args);
        readDoorSwitches();
        std::string label = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(str(door.dropFilePath), c.path) << label;
        EXPECT_EQ(door.dropFileType, c.type) << label;
        EXPECT_EQ(door.nodeNumber, c.node) << label;
        EXPECT_EQ(door.baudRate, c.baud) << label;
    }
    setProgramArgs({});
}

// Regression: /N257 ran as node 1 and /N-1 as node 255 (the low 8 bits), so
// the caller edited another node's message.  A node the kit cannot hold, or
// no number at all, ends the run with a message that names it.
TEST(DoorSwitches, ANodeTheKitCannotHoldEndsTheRunNamingIt)
{
    struct Case { const char* arg; const char* message; } cases[] = {
        {"/N256", "HEY! Node \"256\" from /N is not valid! Valid nodes are 1 to 255."},
        {"/N257", "Node \"257\" from /N"},
        {"/N300", "Node \"300\" from /N"},
        {"/N-1", "Node \"-1\" from /N"},
        {"/N", "Node \"\" from /N"},        // a host's empty %N
        {"/Nx", "Node \"X\" from /N"},
        {"/N4294967297", "Node \"4294967297\" from /N"},
    };
    for (const Case& c : cases) {
        resetDoorForTest();
        setProgramArgs({c.arg});
        EXPECT_EXIT(readDoorSwitches(), ::testing::ExitedWithCode(1), c.message) << c.arg;
    }
    resetDoorForTest();
    setProgramArgs({"/N300", "/N5"});  // only the last /N counts
    readDoorSwitches();
    EXPECT_EQ(door.nodeNumber, 5);
    setProgramArgs({"/N3 "});          // a host's trailing space is no part of the number
    readDoorSwitches();
    EXPECT_EQ(door.nodeNumber, 3);
    setProgramArgs({});
}

// /N says the node is the command line's, whatever the drop file says; /H
// names the caller's descriptor only when its value is a number.
TEST(DoorSwitches, NodeAndHandleAreMarkedAsGiven)
{
    struct Case {
        std::vector<std::string> args;
        bool nodeGiven; bool handleGiven; int32_t handle;
    } cases[] = {
        {{}, false, false, 0},
        {{"/N3"}, true, false, 0},
        {{"/H8"}, false, true, 8},
        {{"/h0"}, false, true, 0},
        {{"/H-1"}, false, true, -1},      // the caller on stdio
        {{"/H$0A"}, false, true, 10},
        {{"/H"}, false, false, 0},        // a host's empty %H
        {{"/Hx"}, false, false, 0},
        {{"/H8 "}, false, false, 0},
        {{"/H8", "/Hx"}, false, false, 0},  // a later switch wins
        {{"/N2", "/H5"}, true, true, 5},
    };
    for (auto& c : cases) {
        resetDoorForTest();
        door.nodeSwitchGiven = true;  // left from an earlier run: the reader starts afresh
        door.handleSwitchGiven = true;
        setProgramArgs(c.args);
        readDoorSwitches();
        std::string label = c.args.empty() ? "(none)" : c.args.back();
        EXPECT_EQ(door.nodeSwitchGiven, c.nodeGiven) << label;
        EXPECT_EQ(door.handleSwitchGiven, c.handleGiven) << label;
        if (c.handleGiven) {
            EXPECT_EQ(door.handleSwitch, c.handle) << label;
        }
    }
    setProgramArgs({});
}

// /S names the port a socket host listens on for its door: 1 to 65535.
TEST(DoorSwitches, SocketPortTable)
{
    // Values out of range become 0 and are not cut to 16 bits as /B does: -5 would otherwise turn
    // into 65531. Port 0 therefore also means that no port was given.
    struct Case { std::vector<std::string> args; int port; } cases[] = {
        {{}, 0},
        {{"/S2323"}, 2323},
        {{"/s65535"}, 65535},
        {{"/S1"}, 1},
        {{"/S0"}, 0},
        {{"/S65536"}, 0},
        {{"/S-5"}, 0},
        {{"/S"}, 0},        // a host's empty {srvPort}
        {{"/Sport"}, 0},
        {{"/S2323", "/S"}, 0},  // a later switch wins
    };
    for (auto& c : cases) {
        resetDoorForTest();
        door.socketPort = 99;  // left from an earlier run: the reader starts afresh
        setProgramArgs(c.args);
        readDoorSwitches();
        EXPECT_EQ(door.socketPort, c.port) << (c.args.empty() ? "(none)" : c.args.back());
    }
    setProgramArgs({});
}

// The classification itself, without a file and without the run ending.
TEST(DoorConfigLines, VerdictAndFieldsTable)
{
    // The texts are filled in even when the verdict is bad, and the rate is then 0. A refused type
    // leaves kDropFileLocal, the same as a genuine LOCAL line, so only the verdict tells them
    // apart. Empty names are accepted.
    struct Case {
        const char *l1, *l2, *l3, *l4;
        DoorConfigVerdict verdict;
        const char *bbs, *first, *last, *typeText;
        int type;
        int32_t rate;
    } cases[] = {
        {" My BBS ", " Alpha  Beta ", " door.sys ", "38400  ", doorConfigOk, "My BBS", "Alpha", " Beta", "DOOR.SYS", kDropFileDoorSys, 38400},
        {"B", "One", "dorinfo.def", "0", doorConfigOk, "B", "One", "", "DORINFO.DEF", kDropFileDorinfo, 0},
        {"", "", "LOCAL", "115200", doorConfigOk, "", "", "", "LOCAL", kDropFileLocal, 115200},
        {"B", "A B", "", "", doorConfigBadType, "B", "A", "B", "", kDropFileLocal, 0},
        {"B", "A B", "NONE", "300", doorConfigBadType, "B", "A", "B", "NONE", kDropFileLocal, 0},  // type before rate
        {"B", "A B", "door.sy", "0", doorConfigBadType, "B", "A", "B", "DOOR.SY", kDropFileLocal, 0},
        {"B", "A B", " DoOr32.sYs ", "0", doorConfigOk, "B", "A", "B", "DOOR32.SYS", kDropFileDoor32Sys, 0},
        {"B", "A B", "DOOR32", "0", doorConfigBadType, "B", "A", "B", "DOOR32", kDropFileLocal, 0},
        {"B", "A B", "DOOR.SYS", "", doorConfigBadRate, "B", "A", "B", "DOOR.SYS", kDropFileDoorSys, 0},
        {"B", "A B", "DORINFO.DEF", "38,400", doorConfigBadRate, "B", "A", "B", "DORINFO.DEF", kDropFileDorinfo, 0},
        {"B", "A B", "LOCAL", "00", doorConfigBadRate, "B", "A", "B", "LOCAL", kDropFileLocal, 0},
        {"B", "A B", "LOCAL", "+2400", doorConfigBadRate, "B", "A", "B", "LOCAL", kDropFileLocal, 0},  // text, not number
    };
    for (auto& c : cases) {
        // A new struct for each row, so no field can pass on a value left by the row before.
        DoorConfigLines out;
        DoorConfigVerdict v = readDoorConfigLines(textFrom(c.l1), textFrom(c.l2), textFrom(c.l3), textFrom(c.l4), out);
        EXPECT_EQ(v, c.verdict) << c.l3 << " / " << c.l4;
        EXPECT_EQ(str(out.bbsName), c.bbs) << c.l1;
        EXPECT_EQ(str(out.sysopFirstName), c.first) << c.l2;
        EXPECT_EQ(str(out.sysopLastName), c.last) << c.l2;
        EXPECT_EQ(str(out.dropFileText), c.typeText) << c.l3;
        EXPECT_EQ(out.dropFileType, c.type) << c.l3;
        EXPECT_EQ(out.lockedBaud, c.rate) << c.l4;
    }
}
