// vantrel, the real binary in a scratch folder: door.sys in, dorinfo1.def out.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/drop_file_texts.h"
#include "tests/support/harness.h"
#include "tests/support/tool_runs.h"

static const char kSuccess[] = "DORINFO1.DEF file successfully created... try other Ondrix programs today!";
static const int kSuccessCode = sizeof kSuccess - 1;  // the length that writing it reports
static const char kNotFound[] = "Door.sys file not found!\n";

static ToolRun vantrel(const std::string& dir, const std::vector<std::string>& args)
{
    return runTool(VANTREL_BIN, dir, args);
}

// The twelve lines of dorinfo1.def, each with CR LF; `lines` replaces some (1-based).
static std::string dorinfoBytes(const std::map<int, std::string>& lines = {})
{
    return dropFileText({{1, "My Board "}, {2, "Alpha"}, {3, "Beta"}, {4, "COM1"}, {5, "38400 baud,N,8,1"},
                         {6, "1"}, {7, "Alpha"}, {8, "Beta"}, {9, "Springfield"}, {10, "1"}, {11, "1000"},
                         {12, "60"}},
                        lines, "\r\n", 12);
}

struct ConversionCase {
    const char* name;
    std::vector<std::string> args;
    std::string doorSys;
    std::string dorinfo;
};

static const std::vector<std::string> kArgs = {"Alpha", "Beta", "My", "Board"};

TEST(Vantrel, ConvertsDoorSysLineByLine)
{
    const ConversionCase cases[] = {
        {"well formed", kArgs, doorSysText(), dorinfoBytes()},
        {"two arguments: no BBS name", {"Alpha", "Beta"}, doorSysText(), dorinfoBytes({{1, ""}})},
        {"BBS name words each with a space", {"Sys", "Op", "The", "Big", "Board"}, doorSysText(),
         dorinfoBytes({{1, "The Big Board "}, {2, "Sys"}, {3, "Op"}})},
        {"COM0: is local, whatever the rate", kArgs, doorSysText({{1, "COM0:"}}),
         dorinfoBytes({{4, "COM0"}, {5, "0 baud,N,8,1"}, {6, "0"}})},
        {"COM2: with 19200", kArgs, doorSysText({{1, "COM2:"}, {5, "19200"}}),
         dorinfoBytes({{4, "COM2"}, {5, "19200 baud,N,8,1"}, {6, "2"}})},
        {"COM7: has no digit of its own", kArgs, doorSysText({{1, "COM7:"}}), dorinfoBytes({{4, "COM7"}, {6, "5"}})},
        {"COM10: keeps four characters", kArgs, doorSysText({{1, "COM10:"}}), dorinfoBytes({{4, "COM1"}, {6, "1"}})},
        {"COM4:", kArgs, doorSysText({{1, "COM4:"}}), dorinfoBytes({{4, "COM4"}, {6, "4"}})},
        {"NG", kArgs, doorSysText({{20, "NG"}}), dorinfoBytes({{10, "0"}})},
        {"GR", kArgs, doorSysText({{20, "GR"}}), dorinfoBytes({{10, "1"}})},
        {"RIP", kArgs, doorSysText({{20, "RIP"}}), dorinfoBytes({{10, "1"}})},
        {"NG anywhere in the line", kArgs, doorSysText({{20, "xNGx"}}), dorinfoBytes({{10, "0"}})},
        {"the security level is always 1000", kArgs, doorSysText({{15, "5"}}), dorinfoBytes()},
        {"a percent sign is copied", kArgs, doorSysText({{19, "60%s%n%d"}}), dorinfoBytes({{12, "60%s%n%d"}})},
        {"LF line ends", kArgs, doorSysText({}, "\n"), dorinfoBytes()},
        // Step g takes " Jon"; address gets "es"; every later read is a line behind.
        {"a three-word name", kArgs, doorSysText({{10, "Alpha Beta Jones"}}),
         dorinfoBytes({{9, "es"}, {12, "3600"}})},
        {"a one-word name takes the location as last name", kArgs,
         doorSysText({{10, "Wildfire"}, {11, "Town"}}),
         dorinfoBytes({{7, "Wildfire"}, {8, "Town"}, {9, "555-0101"}, {12, "GR"}})},
        // The rate read takes nine characters and leaves "0" for the next read, so the
        // name is read from lines 9 and 10.
        {"a rate of more than eight characters", kArgs, doorSysText({{5, "1234567890"}}),
         dorinfoBytes({{5, "12345678 baud,N,8,1"}, {7, "Y"}, {8, "Alpha"}, {9, "a"}, {12, "3600"}})},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("door.sys", c.doorSys);
        ToolRun r = vantrel(dir.path, c.args);
        EXPECT_EQ(r.code, kSuccessCode) << c.name;
        EXPECT_EQ(r.out, kSuccess) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
        EXPECT_EQ(dir.read("dorinfo1.def"), c.dorinfo) << c.name;
    }
}

TEST(Vantrel, ADoorSysThatEndsEarlyKeepsWhatWasRead)
{
    TempDir dir;
    // Five lines: the reads after them get nothing, so oneline keeps line 5, the
    // names and address stay empty and the address brings no line end of its own.
    dir.write("door.sys", doorSysText({{1, "COM2:"}, {5, "2400"}}, "\r\n", 5));
    ASSERT_EQ(vantrel(dir.path, kArgs).code, kSuccessCode);
    EXPECT_EQ(dir.read("dorinfo1.def"),
              "My Board \r\nAlpha\r\nBeta\r\nCOM2\r\n2400 baud,N,8,1\r\n2\r\n\r\n\r\n1\r\n1000\r\n");

    // Twenty lines but the last without its end: the graphics test still sees it.
    std::string bytes = doorSysText({{20, "NG"}});
    dir.write("door.sys", bytes.substr(0, bytes.size() - 2));
    ASSERT_EQ(vantrel(dir.path, kArgs).code, kSuccessCode);
    EXPECT_EQ(dir.read("dorinfo1.def"), dorinfoBytes({{10, "0"}}));

    // An empty door.sys: nothing but the fixed parts.
    dir.write("door.sys", "");
    ASSERT_EQ(vantrel(dir.path, kArgs).code, kSuccessCode);
    EXPECT_EQ(dir.read("dorinfo1.def"), "My Board \r\nAlpha\r\nBeta\r\n\r\n baud,N,8,1\r\n5\r\n\r\n\r\n1\r\n1000\r\n");
}

TEST(Vantrel, TheFileEndMarkEndsTheInput)
{
    TempDir dir;
    std::string bytes = doorSysText();
    dir.write("door.sys", bytes.substr(0, bytes.find("Springfield")) + "\x1a" + "Town\r\n" + bytes);
    ASSERT_EQ(vantrel(dir.path, kArgs).code, kSuccessCode);
    // Line 11 and everything after it are gone; oneline keeps the rest of line 10.
    EXPECT_EQ(dir.read("dorinfo1.def"), "My Board \r\nAlpha\r\nBeta\r\nCOM1\r\n38400 baud,N,8,1\r\n1\r\n"
                                        "Alpha\r\nBeta\r\n1\r\n1000\r\n");
}

// Mended: the original wrote past its texts here.
TEST(Vantrel, TextsAreCutAtTheirCapacity)
{
    TempDir dir;
    dir.write("door.sys", doorSysText({{10, std::string(40, 'F') + " " + std::string(35, 'L')}}));
    std::vector<std::string> args = {"Alpha", "Beta"};
    for (int i = 0; i < 30; i++)
        args.push_back("Word" + std::to_string(i));
    ASSERT_EQ(vantrel(dir.path, args).code, kSuccessCode);
    std::string joined;
    for (size_t i = 2; i < args.size(); i++)
        joined += args[i] + " ";
    // Whole words are read, only 29 characters kept: the later reads stay in step.
    EXPECT_EQ(dir.read("dorinfo1.def"), dorinfoBytes({{1, joined.substr(0, 99)}, {2, "Alpha"}, {3, "Beta"},
                                                      {7, std::string(29, 'F')}, {8, std::string(29, 'L')}}));

    // The input ends before the rate line: the rate is made from a full line 4.
    dir.write("door.sys", "COM1:\r\n2\r\n3\r\n" + std::string(49, 'x'));
    ASSERT_EQ(vantrel(dir.path, kArgs).code, kSuccessCode);
    EXPECT_EQ(dir.read("dorinfo1.def"), "My Board \r\nAlpha\r\nBeta\r\nCOM1\r\n" + std::string(48, 'x') +
                                            " \r\n1\r\n\r\n\r\n1\r\n1000\r\n");

    // So many arguments that the join must stop by itself.
    std::vector<std::string> many = {"A", "B"};
    many.insert(many.end(), 40000, "");
    ASSERT_EQ(vantrel(dir.path, many).code, kSuccessCode);
    EXPECT_EQ(dir.read("dorinfo1.def").substr(0, 101), std::string(99, ' ') + "\r\n");
}

TEST(Vantrel, UsageWithFewerThanTwoArguments)
{
    const std::vector<std::string> argLists[] = {{}, {"Alpha"}};
    for (const auto& args : argLists) {
        TempDir dir;
        dir.write("door.sys", doorSysText());
        ToolRun r = vantrel(dir.path, args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "USAGE:  VANTREL [SysOp's Name] [BBS Name]\n");
        EXPECT_EQ(filesIn(dir.path), (std::set<std::string>{"door.sys"}));
    }
}

TEST(Vantrel, NoDoorSysLeavesDorinfoAlone)
{
    TempDir dir;
    dir.write("DORINFO1.DEF", "old");
    ToolRun r = vantrel(dir.path, kArgs);
    EXPECT_EQ(r.code, 25);
    EXPECT_EQ(r.out, kNotFound);
    EXPECT_EQ(dir.read("DORINFO1.DEF"), "old");

    ::mkdir(dir.file("door.sys").c_str(), 0755);  // a directory is no file
    r = vantrel(dir.path, kArgs);
    EXPECT_EQ(r.code, 25);
    EXPECT_EQ(r.out, kNotFound);
    EXPECT_EQ(dir.read("DORINFO1.DEF"), "old");
}

// The not-found end is no success even when its message cannot be written:
// standard output closed, or a full device.
TEST(Vantrel, NoDoorSysIsNeverExitZeroWhenTheMessageCannotBeWritten)
{
    struct Case { const char* what; const char* redirect; } cases[] = {
        {"stdout closed", "exec \"$@\" >&-"},
        {"stdout full", "exec \"$@\" >/dev/full"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<std::string> args = {"-c", c.redirect, "sh", VANTREL_BIN};
        args.insert(args.end(), kArgs.begin(), kArgs.end());
        ToolRun r = runTool("/bin/sh", dir.path, args);
        EXPECT_EQ(r.code, 25) << c.what;
        EXPECT_FALSE(dir.exists("dorinfo1.def")) << c.what;
    }
}

TEST(Vantrel, NamesOnDiskInAnyLetterCase)
{
    for (const char* in : {"DOOR.SYS", "door.sys", "Door.Sys"}) {
        for (const char* old : {"", "DORINFO1.DEF", "dorinfo1.def", "DorInfo1.Def"}) {
            TempDir dir;
            dir.write(in, doorSysText());
            if (*old)
                dir.write(old, "old");
            ASSERT_EQ(vantrel(dir.path, kArgs).code, kSuccessCode) << in << " " << old;
            std::string out = *old ? old : "dorinfo1.def";
            EXPECT_EQ(filesIn(dir.path), (std::set<std::string>{in, out})) << in << " " << old;
            EXPECT_EQ(dir.read(out), dorinfoBytes()) << in << " " << old;
        }
    }
}

// What each real host's DOOR.SYS gives: their names are of one or two words.
TEST(Vantrel, EveryRealHostsDoorSys)
{
    struct Case { const char* folder; std::string dorinfo; } cases[] = {
        {"synchronet-telnet-node1",  // one word: the location's first word becomes the last name
         "My Board \r\nAlpha\r\nBeta\r\nCOM1\r\n38400 baud,N,8,1\r\n1\r\nWildfire\r\nCincinnati,\r\n"
         "513-555-0142\r\n1\r\n1000\r\nGR\r\n"},
        {"synchronet-native-lowercase",
         "My Board \r\nAlpha\r\nBeta\r\nCOM1\r\n38400 baud,N,8,1\r\n1\r\nWildfire\r\nCincinnati,\r\n"
         "513-555-0142\r\n1\r\n1000\r\nGR\r\n"},
        {"mystic-linux-telnet-node1",
         "My Board \r\nAlpha\r\nBeta\r\nCOM1\r\n38400 baud,N,8,1\r\n1\r\nJane\r\nDoe\r\nCincinnati, OH\r\n"
         "1\r\n1000\r\n60\r\n"},
        {"wwiv-telnet-node1",  // "COM1" without a colon: step b takes the line end
         "My Board \r\nAlpha\r\nBeta\r\nCOM1\r\n38400 baud,N,8,1\r\n1\r\nJane\r\nDoe\r\nCincinnati, OH\r\n"
         "1\r\n1000\r\n60\r\n"},
        {"dos-1994-local",
         "My Board \r\nAlpha\r\nBeta\r\nCOM0\r\n0 baud,N,8,1\r\n0\r\nCORPORAL\r\nCLEGG\r\nMedia, PA\r\n"
         "1\r\n1000\r\n32756\r\n"},
        {"mystic-door-game",
         "My Board \r\nAlpha\r\nBeta\r\nCOM1\r\n38400 baud,N,8,1\r\n1\r\nDexter\r\nCellfish\r\nHokksund\r\n"
         "1\r\n1000\r\n999\r\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string folder = fixture(std::string("dropfiles/") + c.folder);
        for (const char* name : {"DOOR.SYS", "door.sys"})
            if (access((folder + "/" + name).c_str(), R_OK) == 0)
                dir.write(name, readFile(folder + "/" + name));
        ASSERT_EQ(vantrel(dir.path, kArgs).code, kSuccessCode) << c.folder;
        EXPECT_EQ(dir.read("dorinfo1.def"), c.dorinfo) << c.folder;
    }
}

// --- bad input: a defined file, never a crash or a read past a text ---

static void expectWellFormed(const std::string& bytes, const std::string& what)
{
    size_t lines = 0;
    for (size_t i = 0; i < bytes.size(); i++) {
        if (bytes[i] == '\n') {
            EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << what << ": LF without CR at " << i;
            lines++;
        }
    }
    EXPECT_LE(lines, 12u) << what;
    EXPECT_EQ(bytes.find('\0'), std::string::npos) << what;
    // Every text full: bbs, the two arguments, comport, baud, port, the names,
    // address, graphics, 1000, timeleft, each with its line end.
    EXPECT_LE(bytes.size(), 101u + 7 + 6 + 6 + 51 + 3 + 31 + 31 + 50 + 3 + 6 + 50) << what;
}

TEST(Vantrel, BadDoorSysGivesADefinedFile)
{
    std::mt19937 rng(1994);
    std::string junk(20000, '\0');
    for (char& c : junk)
        c = static_cast<char>(rng());
    struct Case { const char* name; std::string bytes; } cases[] = {
        {"binary junk", junk},
        {"NUL bytes", std::string("COM\0:\r\n\0\0\0\r\n", 12) + doorSysText()},
        {"10,000-character lines", doorSysText({{1, std::string(10000, 'C')}, {10, std::string(10000, 'n')},
                                                {11, std::string(10000, ' ')}, {19, std::string(10000, '9')}})},
        {"no line ends", std::string(10000, 'x')},
        {"white space only", std::string(10000, ' ') + std::string(10000, '\n')},
        {"CR alone ends no line", doorSysText({}, "\r")},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("door.sys", c.bytes);
        ToolRun r = vantrel(dir.path, {"Alpha", "Beta"});
        EXPECT_EQ(r.code, kSuccessCode) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
        expectWellFormed(dir.read("dorinfo1.def"), c.name);
    }
}

// --- mended: a dorinfo1.def that cannot be written is an error, never a success ---

static void expectWriteFailure(const ToolRun& r, int code, const std::string& what)
{
    EXPECT_EQ(r.code, code) << what;
    EXPECT_EQ(r.out, "") << what;  // no success message
    EXPECT_EQ(r.err, "DORINFO1.DEF file could not be written! (error " + std::to_string(code) + ")\n") << what;
}

TEST(Vantrel, AnUnwritableDorinfoIsAnErrorAndTheOldFileStays)
{
    TempDir dir;
    dir.write("door.sys", doorSysText());
    dir.write("DORINFO1.DEF", "old");
    ToolRun r = runWithoutWriteAccess(VANTREL_BIN, dir.path, kArgs);
    expectWriteFailure(r, 5, "folder without write access");
    EXPECT_EQ(dir.read("DORINFO1.DEF"), "old");
    EXPECT_EQ(filesIn(dir.path), (std::set<std::string>{"door.sys", "DORINFO1.DEF"}));

    TempDir asDir;
    asDir.write("door.sys", doorSysText());
    ::mkdir(asDir.file("dorinfo1.def").c_str(), 0755);
    expectWriteFailure(vantrel(asDir.path, kArgs), 5, "a directory named dorinfo1.def");
}

TEST(Vantrel, AFullDiskIsAnErrorAndTheOldFileStays)
{
    TempDir dir;
    dir.write("door.sys", doorSysText());
    dir.write("dorinfo1.def", "old");
    expectWriteFailure(runWithNoRoomToWrite(VANTREL_BIN, dir.path, kArgs), 101, "no room to write");
    EXPECT_EQ(dir.read("dorinfo1.def"), "old");
    EXPECT_EQ(filesIn(dir.path), (std::set<std::string>{"door.sys", "dorinfo1.def"}));  // no temporary left

    TempDir stage, after;
    stage.write("door.sys", doorSysText());
    stage.write("dorinfo1.def", "old");
    ToolRun r = runOnFullDisk(stage.path, after.path, VANTREL_BIN, kArgs);
    if (r.code == kNoFullDisk)
        GTEST_SKIP() << "no tmpfs of our own can be mounted here";
    expectWriteFailure(r, 101, "full tmpfs");
    EXPECT_EQ(after.read("dorinfo1.def"), "old");
    EXPECT_EQ(filesIn(after.path), (std::set<std::string>{"door.sys", "dorinfo1.def"}));  // no temporary left
}
