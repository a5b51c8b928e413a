// The drop-file readers and the local log-on, on small files in a scratch
// folder and on the drop files real BBS hosts wrote.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "doorkit/door_config.h"
#include "doorkit/door_state.h"
#include "doorkit/drop_files.h"
#include "platform/dos/dos_files.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "tests/support/drop_file_texts.h"
#include "tests/support/harness.h"
#include "tests/support/program_args.h"
#include "tests/support/recording_driver.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scripted_typist.h"

static std::string str(Text t) { return std::string(t.s, t.len); }

using Fields = std::vector<std::pair<std::string, std::string>>;

// The fields the readers fill, as text, so that a table row can name what it expects.
static std::string field(const std::string& name)
{
    const std::map<std::string, std::string> all = {
        {"comPort", std::to_string(door.comPort)},
        {"localMode", door.localMode ? "local" : "remote"},
        {"baudRate", std::to_string(door.baudRate)},
        {"nodeNumber", std::to_string(door.nodeNumber)},
        {"userFullName", str(door.userFullName)},
        {"userFirstName", str(door.userFirstName)},
        {"userLastName", str(door.userLastName)},
        {"userLocation", str(door.userLocation)},
        {"userPhone", str(door.userPhone)},
        {"securityLevel", std::to_string(door.securityLevel)},
        {"minutesLeft", std::to_string(door.minutesLeft)},
        {"graphicsMode", std::to_string(door.graphicsMode)},
        {"hostCommType", std::to_string(door.hostCommType)},
        {"hostHandle", std::to_string(door.hostHandle)},
    };
    auto it = all.find(name);
    return it == all.end() ? "<no such field " + name + ">" : it->second;
}

static void expectFields(const Fields& expected, const std::string& what)
{
    for (const auto& [name, value] : expected)
        EXPECT_EQ(field(name), value) << what << ": " << name;
}

// A POSIX directory as the /D switch leaves it: a backslash at the end.
static Text dosDir(const std::string& dir) { return textFrom((dir + "\\").c_str()); }

struct LineCase {
    std::map<int, std::string> lines;
    Fields expected;
};

struct DropFileTest : ::testing::Test {
    TempDir dir;
    void SetUp() override
    {
        resetDoorForTest();
        setProgramArgs({});
        door.nodeNumber = 1;
        door.dropFilePath = dosDir(dir.path);
    }
    void loadDoorSysText(const std::string& bytes, const std::string& name = "DOOR.SYS")
    {
        dir.write(name, bytes);
        door.dropFileType = kDropFileDoorSys;
        loadDropFile();
    }
    void loadDorinfoText(const std::string& bytes, const std::string& name = "DORINFO1.DEF")
    {
        dir.write(name, bytes);
        door.dropFileType = kDropFileDorinfo;
        loadDropFile();
    }
    void loadDoor32Text(const std::string& bytes, const std::string& name = "DOOR32.SYS")
    {
        dir.write(name, bytes);
        door.dropFileType = kDropFileDoor32Sys;
        loadDropFile();
    }
    // A well-formed file of the type with the case's lines in it gives the case's fields.
    void checkLineCase(const LineCase& c, int type)
    {
        SetUp();
        if (type == kDropFileDoorSys)
            loadDoorSysText(doorSysText(c.lines));
        else if (type == kDropFileDorinfo)
            loadDorinfoText(dorinfoText(c.lines));
        else
            loadDoor32Text(door32Text(c.lines));
        const auto& [line, text] = *c.lines.begin();
        expectFields(c.expected, "line " + std::to_string(line) + " \"" + text + "\"");
    }
};


TEST_F(DropFileTest, DoorSysLineRules)
{
    const LineCase cases[] = {
        // line 1: COM, digit, colon; only the port makes the door local
        {{{1, "COM2:"}}, {{"comPort", "1"}, {"localMode", "remote"}}},
        {{{1, "COM1:"}}, {{"comPort", "0"}, {"localMode", "remote"}}},
        {{{1, "COM0:"}}, {{"comPort", "-1"}, {"localMode", "local"}}},
        {{{1, "COM10:"}}, {{"comPort", "-1"}, {"localMode", "local"}}},  // "1:" is no number
        {{{1, "COM1"}}, {{"comPort", "0"}, {"localMode", "remote"}}},    // no colon: nothing to delete
        {{{1, ""}}, {{"comPort", "-1"}, {"localMode", "local"}}},
        {{{1, "LOCAL"}}, {{"comPort", "-1"}, {"localMode", "local"}}},
        {{{1, "COM1:"}, {5, "0"}}, {{"baudRate", "0"}, {"localMode", "remote"}}},
        // line 5: the rate, low 16 bits, the whole text a number
        {{{5, "38400"}}, {{"baudRate", "38400"}}},
        {{{5, "115200"}}, {{"baudRate", "49664"}}},
        {{{5, "19200 "}}, {{"baudRate", "0"}}},
        {{{5, "  19200"}}, {{"baudRate", "19200"}}},
        {{{5, "$4B00"}}, {{"baudRate", "19200"}}},
        // line 10: every space dropped, the words after the first joined
        {{{10, "ALPHA BETA JR"}},
         {{"userFullName", "ALPHA BETA JR"}, {"userFirstName", "ALPHA"}, {"userLastName", "BETAJR"}}},
        {{{10, "Alpha de Beta"}},
         {{"userFullName", "Alpha de Beta"}, {"userFirstName", "ALPHA"}, {"userLastName", "DEBETA"}}},
        {{{10, " Alpha"}}, {{"userFirstName", ""}, {"userLastName", "ALPHA"}}},
        {{{10, "alpha"}}, {{"userFullName", "alpha"}, {"userFirstName", "ALPHA"}, {"userLastName", ""}}},
        {{{10, "J\x94rg M\x81ller"}}, {{"userFirstName", "J\x94RG"}, {"userLastName", "M\x81LLER"}}},
        // lines 11, 12 and 15
        {{{11, "  Town, ST  "}, {12, "555 0199"}}, {{"userLocation", "  Town, ST  "}, {"userPhone", "555 0199"}}},
        {{{15, "255"}}, {{"securityLevel", "255"}}},
        {{{15, "-5"}}, {{"securityLevel", "-5"}}},
        {{{15, "high"}}, {{"securityLevel", "0"}}},
        // line 19: the 999 cap; negative values stay
        {{{19, "1000"}}, {{"minutesLeft", "999"}}},
        {{{19, "999"}}, {{"minutesLeft", "999"}}},
        {{{19, "45"}}, {{"minutesLeft", "45"}}},
        {{{19, "-3"}}, {{"minutesLeft", "-3"}}},
        {{{19, "-70000"}}, {{"minutesLeft", "-4464"}}},  // low 16 bits
        {{{19, "60 "}}, {{"minutesLeft", "0"}}},
        // line 20: exactly "GR" or "RIP"
        {{{20, "GR"}}, {{"graphicsMode", "3"}}},
        {{{20, "RIP"}}, {{"graphicsMode", "5"}}},
        {{{20, "gr"}}, {{"graphicsMode", "1"}}},
        {{{20, "GR "}}, {{"graphicsMode", "1"}}},
        {{{20, "NG"}}, {{"graphicsMode", "1"}}},
        {{{20, ""}}, {{"graphicsMode", "1"}}},
    };
    for (const auto& c : cases)
        checkLineCase(c, kDropFileDoorSys);
}

TEST_F(DropFileTest, DoorSysLeavesTheNodeAsTheSwitchesSetIt)
{
    door.nodeNumber = 7;
    door.nodeSwitchGiven = true;
    loadDoorSysText(doorSysText({{4, "2"}}));
    EXPECT_EQ(door.nodeNumber, 7);
    SetUp();
    door.nodeNumber = 0;  // /N0
    door.nodeSwitchGiven = true;
    loadDoorSysText(doorSysText({{4, "2"}}));
    EXPECT_EQ(door.nodeNumber, 1);
}

// Regression: with no /N the door ran as node 1 whatever node the host named,
// so the editor was started for the wrong node; a node the kit cannot hold
// was taken as node 1 too.  It is refused now, naming the text.
TEST_F(DropFileTest, WithoutSlashNTheNodeComesFromTheDropFile)
{
    struct Case { int type; int line; const char* text; int node; } cases[] = {
        {kDropFileDoorSys, 4, "2", 2},
        {kDropFileDoorSys, 4, "12", 12},
        {kDropFileDoorSys, 4, " 255", 255},
        {kDropFileDoorSys, 4, "2 ", 2},     // spaces around the number do not count
        {kDropFileDoorSys, 4, "$0C", 12},
        {kDropFileDoorSys, 4, "0", 1},      // no node: the default stays
        {kDropFileDoorSys, 4, "", 1},
        {kDropFileDoor32Sys, 11, "3", 3},
        {kDropFileDoor32Sys, 11, "0", 1},
        {kDropFileDoor32Sys, 11, "  ", 1},
    };
    for (const auto& c : cases) {
        SetUp();
        door.nodeNumber = 1;  // as doorStart leaves it
        if (c.type == kDropFileDoorSys)
            loadDoorSysText(doorSysText({{c.line, c.text}}));
        else
            loadDoor32Text(door32Text({{c.line, c.text}}));
        EXPECT_EQ(door.nodeNumber, c.node) << c.type << " \"" << c.text << "\"";
    }
}

TEST_F(DropFileTest, ANodeTheKitCannotHoldEndsTheRunNamingIt)
{
    struct Case { int type; int line; const char* text; const char* message; } cases[] = {
        {kDropFileDoorSys, 4, "256", "HEY! Node \"256\" from DOOR.SYS line 4 is not valid!"},
        {kDropFileDoorSys, 4, "257", "Node \"257\" from DOOR.SYS line 4"},
        {kDropFileDoorSys, 4, "-1", "Node \"-1\" from DOOR.SYS line 4"},
        {kDropFileDoorSys, 4, "node1", "Node \"node1\" from DOOR.SYS line 4"},
        {kDropFileDoorSys, 4, "99999999999", "Node \"99999999999\""},
        {kDropFileDoor32Sys, 11, "300", "Node \"300\" from DOOR32.SYS line 11"},
        {kDropFileDoor32Sys, 11, "node", "Node \"node\" from DOOR32.SYS line 11"},
        {kDropFileDoor32Sys, 11, "-3", "Valid nodes are 1 to 255."},
    };
    for (const auto& c : cases) {
        SetUp();
        std::string label = std::to_string(c.type) + " \"" + c.text + "\"";
        if (c.type == kDropFileDoorSys)
            EXPECT_EXIT(loadDoorSysText(doorSysText({{c.line, c.text}})), ::testing::ExitedWithCode(1), c.message)
                << label;
        else
            EXPECT_EXIT(loadDoor32Text(door32Text({{c.line, c.text}})), ::testing::ExitedWithCode(1), c.message)
                << label;
    }
    SetUp();
    door.nodeNumber = 7;
    door.nodeSwitchGiven = true;  // /N wins: the drop file's node is not read
    loadDoorSysText(doorSysText({{4, "257"}}));
    EXPECT_EQ(door.nodeNumber, 7);
}

TEST_F(DropFileTest, Door32LineRules)
{
    const LineCase cases[] = {
        // line 1: the comm type goes to the driver; no comm type makes the run local
        {{{1, "2"}}, {{"hostCommType", "2"}, {"comPort", "0"}, {"localMode", "remote"}}},
        {{{1, "1"}}, {{"hostCommType", "1"}, {"comPort", "0"}, {"localMode", "remote"}}},
        {{{1, "0"}}, {{"hostCommType", "0"}, {"comPort", "0"}, {"localMode", "remote"}}},  // stdio
        {{{1, "telnet"}}, {{"hostCommType", "0"}, {"localMode", "remote"}}},
        {{{1, "65538"}}, {{"hostCommType", "65538"}}},  // no kind at all, not telnet by its low bits
        {{{1, ""}}, {{"hostCommType", "0"}, {"localMode", "remote"}}},
        // line 2: the handle, a descriptor the door inherits; -1 is stdio
        {{{2, "8"}}, {{"hostHandle", "8"}}},
        {{{2, "-1"}}, {{"hostHandle", "-1"}}},
        {{{2, "8 "}}, {{"hostHandle", "0"}}},
        // line 3: the rate, low 16 bits
        {{{3, "38400"}}, {{"baudRate", "38400"}}},
        {{{3, "115200"}}, {{"baudRate", "49664"}}},
        {{{3, "0"}}, {{"baudRate", "0"}, {"localMode", "remote"}}},
        // lines 6 and 7: the real name, split as DOOR.SYS splits it; the alias when it is empty
        {{{6, "Alpha de Beta"}},
         {{"userFullName", "Alpha de Beta"}, {"userFirstName", "ALPHA"}, {"userLastName", "DEBETA"}}},
        {{{6, ""}, {7, "Zed Ex"}}, {{"userFullName", "Zed Ex"}, {"userFirstName", "ZED"}, {"userLastName", "EX"}}},
        {{{6, "Alpha"}, {7, "Ab"}}, {{"userFullName", "Alpha"}, {"userLastName", ""}}},
        // line 8: security; line 9: minutes with the 999 cap
        {{{8, "255"}}, {{"securityLevel", "255"}}},
        {{{8, "x"}}, {{"securityLevel", "0"}}},
        {{{9, "1000"}}, {{"minutesLeft", "999"}}},
        {{{9, "45"}}, {{"minutesLeft", "45"}}},
        {{{9, "-3"}}, {{"minutesLeft", "-3"}}},
        // line 10: the emulation, 0 plain and every other kind ANSI
        {{{10, "0"}}, {{"graphicsMode", "1"}}},
        {{{10, "1"}}, {{"graphicsMode", "3"}}},
        {{{10, "2"}}, {{"graphicsMode", "3"}}},
        {{{10, "3"}}, {{"graphicsMode", "3"}}},
        {{{10, "4"}}, {{"graphicsMode", "3"}}},
        {{{10, "-1"}}, {{"graphicsMode", "1"}}},
        {{{10, "ANSI"}}, {{"graphicsMode", "1"}}},
        {{{10, ""}}, {{"graphicsMode", "1"}}},
        // line 11: the node
        {{{11, "3"}}, {{"nodeNumber", "3"}}},
        {{{11, "0"}}, {{"nodeNumber", "1"}}},
    };
    for (const auto& c : cases)
        checkLineCase(c, kDropFileDoor32Sys);
}

TEST_F(DropFileTest, Door32SwitchesWinOverItsLines)
{
    door.nodeNumber = 7;
    door.nodeSwitchGiven = true;
    door.handleSwitchGiven = true;
    door.handleSwitch = 9;
    loadDoor32Text(door32Text({{2, "5"}, {11, "3"}}));
    expectFields({{"nodeNumber", "7"}, {"hostHandle", "9"}, {"hostCommType", "2"}}, "/N7 /H9");
    SetUp();
    door.handleSwitchGiven = true;
    door.handleSwitch = -1;  // the host relays a pty: the caller on stdio
    loadDoor32Text(door32Text({{2, "5"}}));
    expectFields({{"hostHandle", "-1"}}, "/H-1");
}

TEST_F(DropFileTest, Door32FilesThatEndEarlyAndEveryLineEnd)
{
    loadDoor32Text("");
    expectFields({{"localMode", "remote"}, {"comPort", "0"}, {"hostCommType", "0"}, {"hostHandle", "0"},
                  {"baudRate", "0"}, {"userFullName", ""}, {"minutesLeft", "0"}, {"graphicsMode", "1"},
                  {"nodeNumber", "1"}},
                 "empty DOOR32.SYS");
    for (const char* eol : {"\r\n", "\r", "\n"}) {
        SetUp();
        loadDoor32Text(door32Text({}, eol).substr(0, door32Text({}, eol).size() - std::string(eol).size()));
        expectFields({{"hostCommType", "2"}, {"hostHandle", "5"}, {"baudRate", "38400"}, {"userFirstName", "ALPHA"},
                      {"userLastName", "BETA"}, {"securityLevel", "50"}, {"minutesLeft", "60"},
                      {"graphicsMode", "3"}, {"nodeNumber", "3"}},
                     "DOOR32.SYS without a final line end, line end of " + std::to_string(std::string(eol).size()));
    }
}

TEST_F(DropFileTest, DorinfoLineRules)
{
    const LineCase cases[] = {
        // line 4: the fourth character alone
        {{{4, "COM2"}}, {{"comPort", "1"}, {"localMode", "remote"}}},
        {{{4, "COM2:"}}, {{"comPort", "1"}, {"localMode", "remote"}}},
        {{{4, "COM0"}}, {{"comPort", "-1"}, {"localMode", "local"}}},
        {{{4, "COMX"}}, {{"comPort", "-1"}, {"localMode", "local"}}},
        {{{4, "COM"}}, {{"comPort", "-1"}, {"localMode", "local"}}},  // no fourth character
        {{{4, ""}}, {{"comPort", "-1"}, {"localMode", "local"}}},
        {{{4, "COM12"}}, {{"comPort", "0"}, {"localMode", "remote"}}},
        // line 5: what stands before the character in front of BAUD
        {{{5, "38400 BAUD,N,8,1"}}, {{"baudRate", "38400"}, {"localMode", "remote"}}},
        {{{5, "38400 baud,N,8,1"}}, {{"baudRate", "38400"}}},
        {{{5, " 9600 BAUD"}}, {{"baudRate", "9600"}}},
        {{{5, "2400BAUD"}}, {{"baudRate", "240"}, {"localMode", "remote"}}},
        {{{5, "115200 BAUD,N,8,1"}}, {{"baudRate", "49664"}, {"localMode", "remote"}}},
        {{{5, "0 BAUD,N,8,1"}}, {{"baudRate", "0"}, {"localMode", "local"}}},
        // without BAUD: a bare whole number above 0 is a remote caller's rate, anything else local
        {{{5, "19200"}}, {{"baudRate", "19200"}, {"localMode", "remote"}}},
        {{{5, "57600"}}, {{"baudRate", "57600"}, {"localMode", "remote"}}},
        {{{5, "  57600"}}, {{"baudRate", "57600"}, {"localMode", "remote"}}},
        {{{5, "115200"}}, {{"baudRate", "49664"}, {"localMode", "remote"}}},
        {{{5, "57600 "}}, {{"baudRate", "0"}, {"localMode", "local"}}},  // no whole number
        {{{5, "0"}}, {{"baudRate", "0"}, {"localMode", "local"}}},
        {{{5, "-1"}}, {{"baudRate", "0"}, {"localMode", "local"}}},
        {{{5, "LOCAL"}}, {{"baudRate", "0"}, {"localMode", "local"}}},
        {{{5, ""}}, {{"baudRate", "0"}, {"localMode", "local"}}},
        {{{5, "57600,N,8,1"}}, {{"baudRate", "0"}, {"localMode", "local"}}},
        // a bare rate is plain digits, and 0 in 16 bits is local as with BAUD
        {{{5, "65536"}}, {{"baudRate", "0"}, {"localMode", "local"}}},
        {{{5, "65536 BAUD"}}, {{"baudRate", "0"}, {"localMode", "local"}}},
        {{{5, "131072"}}, {{"baudRate", "0"}, {"localMode", "local"}}},
        {{{5, "$E100"}}, {{"baudRate", "0"}, {"localMode", "local"}}},
        {{{5, "+2400"}}, {{"baudRate", "0"}, {"localMode", "local"}}},
        {{{5, "99999999999"}}, {{"baudRate", "0"}, {"localMode", "local"}}},
        {{{5, "65537"}}, {{"baudRate", "1"}, {"localMode", "remote"}}},
        {{{4, "COM0"}, {5, "57600"}}, {{"baudRate", "57600"}, {"localMode", "local"}}},  // the port still counts
        {{{5, "BAUD"}}, {{"baudRate", "0"}, {"localMode", "local"}}},
        {{{5, "LOCAL BAUD"}}, {{"baudRate", "0"}, {"localMode", "local"}}},
        // lines 7 to 9 unchanged; the full name from them
        {{{7, "alpha"}, {8, "beta"}},
         {{"userFullName", "alpha beta"}, {"userFirstName", "ALPHA"}, {"userLastName", "BETA"}}},
        {{{7, "Alpha"}, {8, ""}}, {{"userFullName", "Alpha"}, {"userFirstName", "ALPHA"}, {"userLastName", ""}}},
        {{{7, "Al pha"}, {8, " Be"}}, {{"userFullName", "Al pha  Be"}, {"userLastName", " BE"}}},
        {{{9, " Town "}}, {{"userLocation", " Town "}}},
        // line 10: 0, 1, 2 map to 1, 3, 5; other numbers stay
        {{{10, "0"}}, {{"graphicsMode", "1"}}},
        {{{10, "1"}}, {{"graphicsMode", "3"}}},
        {{{10, "2"}}, {{"graphicsMode", "5"}}},
        {{{10, "3"}}, {{"graphicsMode", "3"}}},
        {{{10, "2   "}}, {{"graphicsMode", "5"}}},
        {{{10, " 1"}}, {{"graphicsMode", "3"}}},
        {{{10, "   2"}}, {{"graphicsMode", "5"}}},
        {{{10, "A"}}, {{"graphicsMode", "1"}}},
        {{{10, "300"}}, {{"graphicsMode", "44"}}},  // low 8 bits
        {{{10, ""}}, {{"graphicsMode", "1"}}},
        // lines 11 and 12: trimmed numbers, no cap on the minutes
        {{{11, " 50 "}}, {{"securityLevel", "50"}}},
        {{{12, "1000"}}, {{"minutesLeft", "1000"}}},
        {{{12, " 30  "}}, {{"minutesLeft", "30"}}},
        {{{12, "-1"}}, {{"minutesLeft", "-1"}}},
        {{{12, "3x"}}, {{"minutesLeft", "0"}}},
    };
    for (const auto& c : cases)
        checkLineCase(c, kDropFileDorinfo);
}

TEST_F(DropFileTest, DorinfoIsNamedByTheNode)
{
    door.nodeNumber = 12;
    loadDorinfoText(dorinfoText({{7, "Twelve"}}), "DORINFO12.DEF");
    EXPECT_EQ(str(door.userFullName), "Twelve Beta");
    EXPECT_EQ(door.nodeNumber, 12);

    SetUp();
    door.nodeNumber = 0;  // /N0: DORINFO0.DEF, then node 1
    dir.write("DORINFO1.DEF", dorinfoText({{7, "One"}}));
    loadDorinfoText(dorinfoText({{7, "Zero"}}), "DORINFO0.DEF");
    EXPECT_EQ(str(door.userFullName), "Zero Beta");
    EXPECT_EQ(door.nodeNumber, 1);
}

// Regression: nodes 10 and up found no file from hosts that name them by one
// character (DORINFO0.DEF for node 10, then a letter).
TEST_F(DropFileTest, NodesFromTenAlsoFindTheOneCharacterName)
{
    struct Case { int node; const char* file; bool found; } cases[] = {
        {10, "DORINFO0.DEF", true},
        {11, "DORINFOA.DEF", true},
        {12, "dorinfob.def", true},  // either case
        {36, "DORINFOZ.DEF", true},
        {37, "DORINFO[.DEF", false}, // past Z there is no one-character name
        {9, "DORINFO0.DEF", false},  // below 10 only the decimal name
        {12, "DORINFOC.DEF", false}, // another node's letter is not taken
    };
    for (const auto& c : cases) {
        TempDir d;
        d.write(c.file, dorinfoText({{7, c.file}}));
        SetUp();
        door.dropFilePath = dosDir(d.path);
        door.nodeNumber = static_cast<uint8_t>(c.node);
        door.dropFileType = kDropFileDorinfo;
        std::string decimal = "HEY! DORINFO" + std::to_string(c.node) + ".DEF Can't be opened for input!";
        if (c.found) {
            loadDropFile();
            EXPECT_EQ(str(door.userFullName), std::string(c.file) + " Beta") << c.node;
        } else {
            EXPECT_EXIT(loadDropFile(), ::testing::ExitedWithCode(1), decimal) << c.node << " " << c.file;
        }
    }
    // The decimal name comes first.
    SetUp();
    door.nodeNumber = 10;
    dir.write("DORINFO0.DEF", dorinfoText({{7, "Letter"}}));
    dir.write("DORINFO10.DEF", dorinfoText({{7, "Decimal"}}));
    loadDorinfoText(dorinfoText({{7, "Decimal"}}), "DORINFO10.DEF");
    EXPECT_EQ(str(door.userFullName), "Decimal Beta");
}

// Regression: hosts that write dorinfo1.def for every node, each in the
// node's own folder, left node 2 without a drop file.
TEST_F(DropFileTest, SlashDMayNameTheDropFileItself)
{
    ::mkdir(dir.file("node2").c_str(), 0755);
    dir.write("node2/dorinfo1.def", dorinfoText({{7, "Second"}}));
    struct Case { std::string arg; int type; const char* name; } cases[] = {
        {"/D" + dir.path + "/node2/dorinfo1.def", kDropFileDorinfo, "Second Beta"},
        {"/D" + dir.path + "/NODE2/DORINFO1.DEF", kDropFileDorinfo, "Second Beta"},  // as the switch reader leaves it
        {"/D" + dir.path + "/node2/dorinfo1.def\\", kDropFileDorinfo, "Second Beta"},
    };
    for (const auto& c : cases) {
        SetUp();
        setProgramArgs({"/N2", c.arg});
        readDoorSwitches();
        door.dropFileType = static_cast<uint8_t>(c.type);
        loadDropFile();
        EXPECT_EQ(str(door.userFullName), c.name) << c.arg;
        EXPECT_EQ(door.nodeNumber, 2) << c.arg;
    }
    // Of the kind line 3 names, whatever the file is called.
    dir.write("node2/drop.txt", doorSysText({{4, "2"}, {10, "Door Sys"}}));
    SetUp();
    setProgramArgs({"/D" + dir.path + "/node2/drop.txt"});
    readDoorSwitches();
    door.dropFileType = kDropFileDoorSys;
    loadDropFile();
    EXPECT_EQ(str(door.userFullName), "Door Sys");
    EXPECT_EQ(door.nodeNumber, 2);
}

TEST_F(DropFileTest, SlashDAsAFolderTakesNoOtherNodesFile)
{
    // A shared folder holding only node 1's file: node 2 must not get node 1's caller.
    dir.write("DORINFO1.DEF", dorinfoText({{7, "First"}}));
    setProgramArgs({"/N2", "/D" + dir.path});
    readDoorSwitches();
    door.dropFileType = kDropFileDorinfo;
    EXPECT_EXIT(loadDropFile(), ::testing::ExitedWithCode(1), "HEY! DORINFO2.DEF Can't be opened for input!");
    // A /D naming a file that is not there is a folder that is not there.
    setProgramArgs({"/N2", "/D" + dir.path + "/dorinfo2.def"});
    readDoorSwitches();
    EXPECT_EXIT(loadDropFile(), ::testing::ExitedWithCode(1), "HEY! DORINFO2.DEF Can't be opened for input!");
    setProgramArgs({});
}

TEST_F(DropFileTest, FilesThatEndEarlyReadAsEmptyLines)
{
    loadDoorSysText("");
    expectFields({{"comPort", "-1"}, {"localMode", "local"}, {"baudRate", "0"}, {"userFullName", ""},
                  {"minutesLeft", "0"}, {"graphicsMode", "1"}},
                 "empty DOOR.SYS");
    SetUp();
    loadDoorSysText(doorSysText({}, "\r\n", 10));
    expectFields({{"comPort", "0"}, {"localMode", "remote"}, {"baudRate", "38400"}, {"userFirstName", "ALPHA"},
                  {"userLocation", ""}, {"securityLevel", "0"}, {"minutesLeft", "0"}, {"graphicsMode", "1"}},
                 "DOOR.SYS of 10 lines");
    SetUp();
    loadDoorSysText("COM1:");  // no line end at all
    expectFields({{"comPort", "0"}, {"localMode", "remote"}, {"baudRate", "0"}}, "one line, no end");
    SetUp();
    loadDorinfoText(dorinfoText({}, "\r\n", 5));
    expectFields({{"comPort", "1"}, {"localMode", "remote"}, {"baudRate", "19200"}, {"userFullName", ""},
                  {"graphicsMode", "1"}, {"minutesLeft", "0"}},
                 "DORINFO of 5 lines");
    SetUp();
    loadDorinfoText("");
    expectFields({{"comPort", "-1"}, {"localMode", "local"}, {"graphicsMode", "1"}}, "empty DORINFO");
}

TEST_F(DropFileTest, TheThreeLineEndStylesReadTheSame)
{
    for (const char* eol : {"\r\n", "\r", "\n"}) {
        SetUp();
        loadDoorSysText(doorSysText({{10, "Alpha de Beta"}, {19, "1000"}, {20, "RIP"}}, eol));
        expectFields({{"comPort", "0"}, {"baudRate", "38400"}, {"userLastName", "DEBETA"},
                      {"userPhone", "555-0101"}, {"securityLevel", "50"}, {"minutesLeft", "999"},
                      {"graphicsMode", "5"}},
                     "DOOR.SYS, line end of " + std::to_string(std::string(eol).size()));
        SetUp();
        loadDorinfoText(dorinfoText({{8, ""}, {12, "1000"}}, eol));
        expectFields({{"comPort", "1"}, {"baudRate", "19200"}, {"userFullName", "Alpha"},
                      {"userLocation", "Springfield"}, {"graphicsMode", "3"}, {"minutesLeft", "1000"}},
                     "DORINFO, line end of " + std::to_string(std::string(eol).size()));
    }
}

TEST_F(DropFileTest, LongLinesKeep255AndTheNextLineStaysInPlace)
{
    for (size_t n : {300u, 100000u}) {
        SetUp();
        std::string longName = "Alpha " + std::string(n, 'b');
        loadDoorSysText(doorSysText({{1, "COM2:" + std::string(n, ' ')}, {10, longName}, {11, "Town"}}));
        EXPECT_EQ(door.comPort, -1) << n;  // the spaces after the colon make it no number
        EXPECT_EQ(str(door.userFullName), longName.substr(0, 255)) << n;
        EXPECT_EQ(str(door.userLastName), std::string(249, 'B')) << n;
        EXPECT_EQ(str(door.userLocation), "Town") << n;
        EXPECT_EQ(door.minutesLeft, 60) << n;

        SetUp();
        loadDorinfoText(dorinfoText({{7, std::string(n, 'f')}, {9, "Town"}, {10, "2" + std::string(n, ' ')}}));
        EXPECT_EQ(door.userFirstName.len, 255) << n;
        EXPECT_EQ(str(door.userLocation), "Town") << n;
        EXPECT_EQ(door.graphicsMode, kGraphicsRip) << n;  // the first 255 are "2" and spaces
        EXPECT_EQ(door.minutesLeft, 60) << n;
    }
}

TEST_F(DropFileTest, FileNamesAreFoundInAnyLetterCase)
{
    for (const char* name : {"DOOR.SYS", "door.sys", "Door.Sys"}) {
        TempDir d;
        d.write(name, doorSysText({{10, name}}));
        SetUp();
        door.dropFilePath = dosDir(d.path);
        door.dropFileType = kDropFileDoorSys;
        loadDropFile();
        EXPECT_EQ(str(door.userFullName), name);
    }
    for (const char* name : {"DOOR32.SYS", "door32.sys", "Door32.Sys"}) {
        TempDir d;
        d.write(name, door32Text({{6, name}}));
        SetUp();
        door.dropFilePath = dosDir(d.path);
        door.dropFileType = kDropFileDoor32Sys;
        loadDropFile();
        EXPECT_EQ(str(door.userFullName), name);
    }
    for (const char* name : {"DORINFO1.DEF", "dorinfo1.def", "DorInfo1.Def"}) {
        TempDir d;
        d.write(name, dorinfoText({{7, name}}));
        SetUp();
        door.dropFilePath = dosDir(d.path);
        door.dropFileType = kDropFileDorinfo;
        loadDropFile();
        EXPECT_EQ(str(door.userFullName), std::string(name) + " Beta");
    }
}

TEST_F(DropFileTest, TheDropFilePathSwitchFindsTheFile)
{
    // As a BBS on Linux passes it: /D/srv/bbs/node1, upper-cased by the switch reader.
    ::mkdir(dir.file("node1").c_str(), 0755);
    dir.write("node1/door.sys", doorSysText({{10, "From Node One"}}));
    setProgramArgs({"/D" + dir.path + "/node1"});
    readDoorSwitches();
    door.dropFileType = kDropFileDoorSys;
    loadDropFile();
    EXPECT_EQ(str(door.userFullName), "From Node One");

    // A drive letter maps through KAVREL_DRIVES.
    SetUp();
    {
        ScopedEnv drives("KAVREL_DRIVES", ("C=/nowhere,D=" + dir.path).c_str());
        setProgramArgs({"/dd:\\node1"});
        readDoorSwitches();
        door.dropFileType = kDropFileDoorSys;
        loadDropFile();
    }
    EXPECT_EQ(str(door.userFullName), "From Node One");
}

TEST_F(DropFileTest, SlashDAloneLooksInTheRoot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs chroot to give the test a root of its own";
    dir.write("DOOR.SYS", doorSysText({{1, "COM3:"}}));
    setProgramArgs({"/D"});
    EXPECT_EXIT(
        {
            if (chroot(dir.path.c_str()) != 0 || chdir("/") != 0)
                _exit(3);
            readDoorSwitches();
            door.dropFileType = kDropFileDoorSys;
            loadDropFile();
            _exit(door.comPort == 2 ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

// What each real host's file must give.
struct FixtureCase {
    const char* folder;
    int type;
    Fields expected;
};

TEST_F(DropFileTest, EveryRealHostsFileLoads)
{
    const Fields wildfire = {{"comPort", "0"}, {"localMode", "remote"}, {"baudRate", "38400"},
                             {"userFullName", "Wildfire"}, {"userFirstName", "WILDFIRE"}, {"userLastName", ""},
                             {"userLocation", "Cincinnati, OH"}, {"userPhone", "513-555-0142"},
                             {"securityLevel", "50"}, {"minutesLeft", "60"}, {"graphicsMode", "3"}};
    const Fields janeDoe = {{"comPort", "0"}, {"localMode", "remote"}, {"baudRate", "38400"},
                            {"userFullName", "Jane Doe"}, {"userFirstName", "JANE"}, {"userLastName", "DOE"},
                            {"userLocation", "Cincinnati, OH"}, {"userPhone", "513-555-0142"},
                            {"securityLevel", "50"}, {"minutesLeft", "60"}, {"graphicsMode", "3"}};
    const FixtureCase cases[] = {
        {"synchronet-telnet-node1", kDropFileDoorSys, wildfire},
        {"synchronet-native-lowercase", kDropFileDoorSys, wildfire},  // door.sys, LF only
        {"mystic-linux-telnet-node1", kDropFileDoorSys, janeDoe},
        {"wwiv-telnet-node1", kDropFileDoorSys, janeDoe},             // "COM1" without a colon is still port 1
        {"dos-1994-local", kDropFileDoorSys,
         {{"comPort", "-1"}, {"localMode", "local"}, {"baudRate", "0"}, {"userFullName", "CORPORAL CLEGG"},
          {"userFirstName", "CORPORAL"}, {"userLastName", "CLEGG"}, {"userLocation", "Media, PA"},
          {"userPhone", "215 566-4648"}, {"securityLevel", "255"}, {"minutesLeft", "999"},  // 32756 capped
          {"graphicsMode", "3"}}},
        {"mystic-door-game", kDropFileDoorSys,
         {{"comPort", "0"}, {"localMode", "remote"}, {"baudRate", "38400"}, {"userFullName", "Dexter Cellfish"},
          {"userFirstName", "DEXTER"}, {"userLastName", "CELLFISH"}, {"userLocation", "Hokksund"},
          {"userPhone", ""}, {"securityLevel", "255"}, {"minutesLeft", "999"}, {"graphicsMode", "3"}}},
        {"synchronet-telnet-node1", kDropFileDorinfo,  // all upper case
         {{"comPort", "0"}, {"localMode", "remote"}, {"baudRate", "38400"}, {"userFullName", "WILDFIRE"},
          {"userLastName", ""}, {"userLocation", "CINCINNATI, OH"}, {"securityLevel", "50"},
          {"minutesLeft", "60"}, {"graphicsMode", "3"}}},
        {"mystic-linux-telnet-node1", kDropFileDorinfo,  // LF only; its 13th line is never read
         {{"comPort", "0"}, {"localMode", "remote"}, {"baudRate", "38400"}, {"userFullName", "Wildfire"},
          {"userFirstName", "WILDFIRE"}, {"userLocation", "Cincinnati, OH"}, {"securityLevel", "50"},
          {"minutesLeft", "60"}, {"graphicsMode", "3"}}},
        {"wwiv-telnet-node1", kDropFileDorinfo,  // the sysop's whole name on line 2 does not matter
         {{"comPort", "0"}, {"localMode", "remote"}, {"baudRate", "38400"}, {"userFullName", "Jane Doe"},
          {"userFirstName", "JANE"}, {"userLastName", "DOE"}, {"userLocation", "Cincinnati, OH"},
          {"securityLevel", "50"}, {"minutesLeft", "60"}, {"graphicsMode", "3"}}},
        {"hobby-bbs-dorinfo", kDropFileDorinfo,  // "COM2:" is port 2 by its fourth character
         {{"comPort", "1"}, {"localMode", "remote"}, {"baudRate", "2400"}, {"userFullName", "anubis"},
          {"userFirstName", "ANUBIS"}, {"userLastName", ""}, {"userLocation", ""}, {"securityLevel", "0"},
          {"minutesLeft", "19"}, {"graphicsMode", "3"}}},
    };
    for (const auto& c : cases) {
        SetUp();
        door.dropFilePath = dosDir(fixture(std::string("dropfiles/") + c.folder));
        door.dropFileType = static_cast<uint8_t>(c.type);
        loadDropFile();
        expectFields(c.expected, std::string(c.folder) + (c.type == kDropFileDoorSys ? " DOOR.SYS" : " DORINFO1.DEF"));
    }
}

TEST_F(DropFileTest, EveryRealHostsDoor32SysLoads)
{
    const FixtureCase cases[] = {
        {"talisman-telnet-socket8", kDropFileDoor32Sys,  // LF only, no final line end; node 0 is no node
         {{"hostCommType", "2"}, {"hostHandle", "8"}, {"comPort", "0"}, {"localMode", "remote"},
          {"baudRate", "38400"}, {"userFullName", "Mason Green"}, {"userFirstName", "MASON"},
          {"userLastName", "GREEN"}, {"securityLevel", "100"}, {"minutesLeft", "90"}, {"graphicsMode", "3"},
          {"nodeNumber", "1"}}},
        {"mystic-local", kDropFileDoor32Sys,  // comm type 0: on Linux the caller on stdio, not a local run
         {{"hostCommType", "0"}, {"hostHandle", "0"}, {"comPort", "0"}, {"localMode", "remote"},
          {"baudRate", "38400"}, {"userFullName", "James Coyle"}, {"userFirstName", "JAMES"},
          {"userLastName", "COYLE"}, {"securityLevel", "255"}, {"minutesLeft", "58"}, {"graphicsMode", "3"},
          {"nodeNumber", "1"}}},
    };
    for (const auto& c : cases) {
        SetUp();
        door.dropFilePath = dosDir(fixture(std::string("door32/") + c.folder));
        door.dropFileType = kDropFileDoor32Sys;
        loadDropFile();
        expectFields(c.expected, std::string(c.folder) + " door32.sys");
    }
    // The DOS host's local file names node 2 on line 4.
    SetUp();
    door.dropFilePath = dosDir(fixture("dropfiles/dos-1994-local"));
    door.dropFileType = kDropFileDoorSys;
    loadDropFile();
    EXPECT_EQ(door.nodeNumber, 2);
}

// --- bad input ---

TEST_F(DropFileTest, NulBytesStayInTheirLines)
{
    loadDoorSysText(doorSysText({{1, std::string("COM1:\0", 6)}, {10, std::string("Al\0x Beta", 9)}}));
    EXPECT_EQ(door.comPort, -1);  // "1" and a NUL is no number
    EXPECT_EQ(str(door.userFullName), std::string("Al\0x Beta", 9));
    EXPECT_EQ(str(door.userFirstName), std::string("AL\0X", 4));
    EXPECT_EQ(str(door.userLocation), "Springfield");
}

TEST_F(DropFileTest, BinaryJunkGivesSomeCallerAndNoFault)
{
    std::mt19937 rng(1994);
    for (int round = 0; round < 20; round++) {
        std::string junk(2000 + round * 500, '\0');
        for (char& c : junk)
            c = static_cast<char>(rng());
        // A junk node line ends the run (tested above): the node comes from /N here.
        SetUp();
        door.nodeSwitchGiven = true;
        loadDoorSysText(junk);
        EXPECT_TRUE(door.graphicsMode == kGraphicsPlain || door.graphicsMode == kGraphicsAnsi ||
                    door.graphicsMode == kGraphicsRip);
        EXPECT_NE(door.nodeNumber, 0);
        SetUp();
        loadDorinfoText(junk);
        EXPECT_NE(door.nodeNumber, 0);
        SetUp();
        door.nodeSwitchGiven = true;
        loadDoor32Text(junk);
        EXPECT_TRUE(door.graphicsMode == kGraphicsPlain || door.graphicsMode == kGraphicsAnsi);
        EXPECT_NE(door.nodeNumber, 0);
    }
}

TEST_F(DropFileTest, AFileThatCannotBeOpenedEndsWithItsMessage)
{
    door.dropFileType = kDropFileDoorSys;
    EXPECT_EXIT(loadDropFile(), ::testing::ExitedWithCode(1), "HEY! DOOR.SYS Can't be opened for input!");
    door.dropFileType = kDropFileDorinfo;
    door.nodeNumber = 12;
    EXPECT_EXIT(loadDropFile(), ::testing::ExitedWithCode(1), "HEY! DORINFO12.DEF Can't be opened for input!");
    door.dropFileType = kDropFileDoor32Sys;
    dir.write("DOOR.SYS", doorSysText());  // another kind's file is not taken instead
    EXPECT_EXIT(loadDropFile(), ::testing::ExitedWithCode(1), "HEY! DOOR32.SYS Can't be opened for input!");
    ::unlink(dir.file("DOOR.SYS").c_str());
    // A directory where the file should be is no file.
    ::mkdir(dir.file("DOOR.SYS").c_str(), 0755);
    door.dropFileType = kDropFileDoorSys;
    EXPECT_EXIT(loadDropFile(), ::testing::ExitedWithCode(1), "HEY! DOOR.SYS Can't be opened for input!");
    // A missing directory on the path.
    door.dropFilePath = dosDir(dir.file("no/such"));
    EXPECT_EXIT(loadDropFile(), ::testing::ExitedWithCode(1), "HEY! DOOR.SYS Can't be opened for input!");
}

TEST_F(DropFileTest, AnUnreadableFileEndsWithItsMessage)
{
    dir.write("DORINFO1.DEF", dorinfoText({}));
    ::chmod(dir.path.c_str(), 0755);
    ::chmod(dir.file("DORINFO1.DEF").c_str(), 0);
    door.dropFileType = kDropFileDorinfo;
    EXPECT_EXIT(
        {
            // Root reads anything: be someone who may not.
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(3);
            loadDropFile();
        },
        ::testing::ExitedWithCode(1), "HEY! DORINFO1.DEF Can't be opened for input!");
}

// --- local log-on ---

// A console row as plain text, trailing blanks removed.
static std::string consoleRow(int row)
{
    const uint8_t* v = videoMemory();
    std::string s;
    for (int c = 0; c < kScreenCols; c++)
        s += static_cast<char>(v[((row - 1) * kScreenCols + c) * 2]);
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

// The row without its colour codes, so that the words show whether or not the
// output in this build interprets them.
static std::string visibleRow(int row)
{
    std::string s = consoleRow(row), out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '|' && i + 2 < s.size() && isdigit(static_cast<unsigned char>(s[i + 1])) &&
            isdigit(static_cast<unsigned char>(s[i + 2])))
            i += 2;
        else
            out += s[i];
    }
    return out;
}

struct LogonTest : ::testing::Test {
    void SetUp() override
    {
        resetDoorForTest();
        setProgramArgs({});
        door.nodeNumber = 1;
        door.dropFileType = kDropFileLocal;
        door.sysopFirstName = textFrom("Alpha");
        door.sysopLastName = textFrom("Beta");
        door.baudRate = 19200;  // from /B: local log-on has no rate
    }
    void logOn(const std::string& keys)
    {
        typeKeys(keys);
        loadDropFile();
    }
};

TEST_F(LogonTest, ThePromptAsTheSysopSeesIt)
{
    consoleWrite("before", 6);  // the prompt begins on a line of its own
    logOn("\r");
    EXPECT_EQ(consoleRow(1), "before");
    EXPECT_EQ(visibleRow(2), "Running door locally....");
    EXPECT_EQ(visibleRow(3), "Enter your name [hit enter for Alpha Beta]");
    EXPECT_EQ(visibleRow(4), ">");  // "> " and the answer, here empty
    EXPECT_EQ(consoleWhereY(), 5);

    SetUp();
    door.sysopLastName.len = 0;
    logOn("\r");
    EXPECT_EQ(visibleRow(3), "Enter your name [hit enter for Alpha]");
}

struct LogonCase {
    const char* keys;
    const char* full;
    const char* first;
    const char* last;
    const char* echo;  // the answer's row as it is left on the screen
};

TEST_F(LogonTest, TheAnswerIsTrimmedAndSplitAtTheFirstSpace)
{
    const LogonCase cases[] = {
        {"\r", "Alpha Beta", "ALPHA", "BETA", ">"},
        {"  alpha  \r", "alpha", "ALPHA", "", ">   alpha"},
        {"Gamma  Delta\r", "Gamma  Delta", "GAMMA", " DELTA", "> Gamma  Delta"},
        {"Gamma Delta Jr\r", "Gamma Delta Jr", "GAMMA", "DELTA JR", "> Gamma Delta Jr"},
        {"Gx\bamma Dx\b\belta\r", "Gamma elta", "GAMMA", "ELTA", "> Gamma elta"},
        {"ab\b\b\b\b  \r", "Alpha Beta", "ALPHA", "BETA", ">"},  // erased to nothing: the sysop
        {"\x01z\x1b\r", "z", "Z", "", "> z"},                    // control keys are not taken
    };
    for (const auto& c : cases) {
        SetUp();
        logOn(c.keys);
        EXPECT_EQ(str(door.userFullName), c.full) << c.keys;
        EXPECT_EQ(str(door.userFirstName), c.first) << c.keys;
        EXPECT_EQ(str(door.userLastName), c.last) << c.keys;
        EXPECT_EQ(visibleRow(4).substr(visibleRow(4).find(">")), c.echo) << c.keys;
        EXPECT_EQ(keysNotYetTyped() + keyboardCount(), 0u) << c.keys;
    }
}

TEST_F(LogonTest, TheRestOfTheRunIsLocal)
{
    logOn("Gamma Delta\r");
    expectFields({{"localMode", "local"}, {"comPort", "-1"}, {"baudRate", "0"}, {"graphicsMode", "3"},
                  {"minutesLeft", "120"}, {"securityLevel", "255"}, {"nodeNumber", "1"}},
                 "local log-on");
    EXPECT_TRUE(door.ansiEnabled);
    EXPECT_EQ(str(door.sysopFirstName), "Gamma");  // the typed name replaces the sysop's
    EXPECT_EQ(str(door.sysopLastName), "Delta");
}

TEST_F(LogonTest, TheFirstArgumentSetsTheNode)
{
    struct Case { std::vector<std::string> args; int startNode; int node; } cases[] = {
        {{"3", "/N5"}, 5, 3},
        {{"/L", "/N5"}, 5, 5},
        {{"0"}, 5, 5},
        {{"-2"}, 5, 5},
        {{"300"}, 5, 44},  // low 8 bits
        {{"256"}, 0, 1},   // low 8 bits 0, then raised to 1
        {{}, 0, 1},
    };
    for (const auto& c : cases) {
        SetUp();
        setProgramArgs(c.args);
        door.nodeNumber = static_cast<uint8_t>(c.startNode);
        logOn("\r");
        EXPECT_EQ(door.nodeNumber, c.node) << (c.args.empty() ? "" : c.args[0]);
    }
}

TEST_F(LogonTest, AtMost255CharactersOfTheAnswerCount)
{
    std::string keys = "Gamma " + std::string(300, 'd') + "\r";
    logOn(keys);
    EXPECT_EQ(door.userFullName.len, 255);
    EXPECT_EQ(str(door.userLastName), std::string(249, 'D'));
    EXPECT_EQ(keysNotYetTyped() + keyboardCount(), 0u);
}

// The reading without its fatal ends: what a start would have said, and the
// file, as a verdict.
TEST_F(DropFileTest, TheReadingGivesAVerdictAndTheFileItLookedAt)
{
    struct Case {
        uint8_t type;
        uint8_t node;
        const char* written;  // nullptr: no file
        DropFileVerdict verdict;
        const char* fileName;
        const char* pathEnd;  // what the file's name on disk ends with
    };
    const Case cases[] = {
        {kDropFileDoorSys, 1, "DOOR.SYS", dropFileRead, "DOOR.SYS", "/DOOR.SYS"},
        {kDropFileDoorSys, 1, "door.sys", dropFileRead, "DOOR.SYS", "/door.sys"},  // as found on disk
        {kDropFileDoorSys, 1, nullptr, dropFileNotOpened, "DOOR.SYS", "/DOOR.SYS"},
        {kDropFileDoor32Sys, 1, nullptr, dropFileNotOpened, "DOOR32.SYS", "/DOOR32.SYS"},
        {kDropFileDorinfo, 12, nullptr, dropFileNotOpened, "DORINFO12.DEF", "/DORINFOB.DEF"},
        {kDropFileDorinfo, 12, "DORINFO12.DEF", dropFileRead, "DORINFO12.DEF", "/DORINFO12.DEF"},
    };
    for (const Case& c : cases) {
        TempDir d;
        if (c.written != nullptr)
            d.write(c.written, c.type == kDropFileDorinfo ? dorinfoText() : doorSysText());
        door.dropFilePath = dosDir(d.path);
        door.dropFileType = c.type;
        door.nodeNumber = c.node;
        DropFileReading r;
        EXPECT_EQ(readDropFile(r), c.verdict) << c.fileName;
        EXPECT_EQ(str(r.fileName), c.fileName);
        char onDisk[512];
        ASSERT_EQ(dosResolve(r.path, onDisk, sizeof onDisk, true), 0) << r.path;
        std::string path = onDisk;
        EXPECT_EQ(path.substr(path.size() - std::string(c.pathEnd).size()), c.pathEnd) << path;
    }
}
