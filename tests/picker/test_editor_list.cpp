#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/door_config.h"
#include "doorkit/door_state.h"
#include "picker/editor_list.h"
#include "tests/support/harness.h"
#include "tests/support/program_args.h"
#include "tests/support/recording_driver.h"

// Built from the length, not up to the first NUL: the name in the binary test begins with a NUL
// byte and would come out empty.
static std::string str(Text t) { return std::string(t.s, t.len); }

static const char kKitLines[] = "Board\r\nAlpha Beta\r\nLOCAL\r\n0\r\n";

struct EditorListTest : ::testing::Test {
    TempDir dir;
    void SetUp() override
    {
        resetDoorForTest();
        setProgramArgs({});
        door.configFileName = textFrom(dir.file("selvane.cfg").c_str());
        door.configLinesHook = readEditorList;
    }
    // The door's one read of its configuration: the kit's lines, then the list.
    void load(const std::string& bytes)
    {
        dir.write("selvane.cfg", bytes);
        loadDoorConfig();
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> v;
        for (auto& e : editors)
            v.push_back(str(e.name));
        return v;
    }
    std::vector<std::string> commands() const
    {
        std::vector<std::string> v;
        for (auto& e : editors)
            v.push_back(str(e.commandLine));
        return v;
    }
};

static std::string lines(const std::vector<std::string>& v, const std::string& eol)
{
    std::string s;
    for (auto& l : v)
        s += l + eol;
    return s;
}

TEST_F(EditorListTest, NamesComeFirstThenCommandLinesInEveryLineEndStyle)
{
    std::vector<std::string> file = {"Board", "Alpha Beta", "LOCAL", "0", "One", "Two", "Three", "Four", "Five",
                                     "cmd1", "cmd2", "cmd3", "cmd4", "cmd5", "line 15 is never read"};
    for (const char* eol : {"\r\n", "\r", "\n"}) {
        load(lines(file, eol));
        EXPECT_EQ(names(), (std::vector<std::string>{"One", "Two", "Three", "Four", "Five"})) << str(textFrom(eol));
        EXPECT_EQ(commands(), (std::vector<std::string>{"cmd1", "cmd2", "cmd3", "cmd4", "cmd5"}));
    }
}

TEST_F(EditorListTest, LinesAreKeptExactlyAsTheFileHoldsThem)
{
    // To the reader -NONE- is text like any other. The empty line is slot 3's command line; were
    // it skipped, EDIT.EXE would move up from slot 4 to slot 3.
    load(std::string(kKitLines) +
         "  Spaced Name  \r\n-none-\r\n-NONE- \r\n|12Red |15name\r\n-NONE-\r\n"
         "  edit.exe /x  \r\n-NONE-\r\n\r\nC:\\EDIT\\EDIT.EXE\r\n -NONE-\r\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"  Spaced Name  ", "-none-", "-NONE- ", "|12Red |15name", "-NONE-"}));
    EXPECT_EQ(commands(), (std::vector<std::string>{"  edit.exe /x  ", "-NONE-", "", "C:\\EDIT\\EDIT.EXE", " -NONE-"}));
}

TEST_F(EditorListTest, ShortFilesGiveEmptySlots)
{
    for (const std::string& file : {std::string(kKitLines), std::string(kKitLines) + "Only one name"}) {
        for (auto& e : editors)
            e.name = e.commandLine = textFrom("stale");
        load(file);
        std::vector<std::string> expectNames(5, "");
        if (file.find("Only one name") != std::string::npos)
            expectNames[0] = "Only one name";
        EXPECT_EQ(names(), expectNames) << file;
        EXPECT_EQ(commands(), std::vector<std::string>(5, ""));
    }
}

TEST_F(EditorListTest, A300CharacterLineKeeps255AndTheNextLineReadsNormally)
{
    std::string longLine(300, 'x');
    longLine[254] = 'E';  // the last character kept
    longLine[255] = 'Z';  // the first one skipped
    load(std::string(kKitLines) + longLine + "\r\nTwo\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n" + longLine + "\r\ncmd2\r\n");
    EXPECT_EQ(str(editors[0].name), longLine.substr(0, 255));
    EXPECT_EQ(str(editors[1].name), "Two");
    EXPECT_EQ(str(editors[0].commandLine), longLine.substr(0, 255));
    EXPECT_EQ(str(editors[1].commandLine), "cmd2");
}

TEST_F(EditorListTest, BinaryNamesArePassedThroughAnd1AhEndsTheFile)
{
    // CR, LF and 1Ah are left out because they end a line or the file. The first 200 of the
    // remaining bytes run from 00h to CAh.
    std::string binary;
    for (int c = 0; c < 256; c++)
        if (c != '\r' && c != '\n' && c != 0x1A)
            binary += static_cast<char>(c);
    load(std::string(kKitLines) + binary.substr(0, 200) + "\r\nTwo\x1AThree\r\nFour\r\n");
    EXPECT_EQ(str(editors[0].name), binary.substr(0, 200));
    // The text before 1Ah still counts as a line, so "Two" fills slot 2, while "Three" and "Four"
    // lie beyond the end.
    EXPECT_EQ(names(), (std::vector<std::string>{binary.substr(0, 200), "Two", "", "", ""}));
}

using EditorListDeathTest = EditorListTest;

TEST_F(EditorListDeathTest, ABadConfigurationNeverReachesTheList)
{
    dir.write("selvane.cfg", "Board\r\nA B\r\nNONE\r\n0\r\nOne\r\n");
    door.configLinesHook = [] { std::_Exit(42); };
    EXPECT_EXIT(loadDoorConfig(), ::testing::ExitedWithCode(1), "");
}
