// selvane.ini: what each good line sets, and where and why a bad one is refused.
#include <gtest/gtest.h>

#include <string>

#include "doorkit/door_config.h"
#include "doorkit/door_state.h"
#include "picker/editor_list.h"
#include "picker/editor_settings.h"
#include "tests/support/harness.h"
#include "tests/support/program_args.h"
#include "tests/support/recording_driver.h"

static std::string str(const Text& t) { return std::string(t.s, t.len); }

static SelvaneIniVerdict parse(const std::string& text, SelvaneIni& out, SelvaneIniProblem& problem)
{
    return readSelvaneIniText(text.data(), text.size(), out, problem);
}

TEST(SelvaneIni, GoodLinesSetTheirSlotAndLeaveTheRestAtDefaults)
{
    struct Case {
        const char* text;
        int slot;
        EditorSettings want;
    } cases[] = {
        {"[editor1]\nterminal = pty\n", 0, {execTerminalPty, 0, false}},
        {"[editor2]\r\nterminal=line\r\n", 1, {execTerminalLine, 0, false}},
        {"[ EDITOR3 ]\nTerminal = AUTO\nminimum-security = 100\n", 2, {execTerminalAuto, 100, false}},
        {"; a comment\n# another\n\n[editor4]\nneeds-ansi = yes ; inline comment\n", 3, {execTerminalAuto, 0, true}},
        {"[editor5]\nneeds-ansi = no\nminimum-security: 32767\n", 4, {execTerminalAuto, 32767, false}},
        {"\xEF\xBB\xBF[editor1]\n  minimum-security = 0\n", 0, {execTerminalAuto, 0, false}},
        {"[editor1]\nterminal = pty\nterminal = line\n", 0, {execTerminalLine, 0, false}},  // the last one holds
    };
    for (const Case& c : cases) {
        SelvaneIni ini;
        SelvaneIniProblem problem;
        ASSERT_EQ(parse(c.text, ini, problem), selvaneIniOk) << c.text << str(problem.value);
        for (int slot = 0; slot < kEditorSlots; slot++) {
            EditorSettings want = slot == c.slot ? c.want : EditorSettings{execTerminalAuto, 0, false};
            EXPECT_EQ(ini.slots[slot].terminal, want.terminal) << c.text << " slot " << slot + 1;
            EXPECT_EQ(ini.slots[slot].minimumSecurity, want.minimumSecurity) << c.text << " slot " << slot + 1;
            EXPECT_EQ(ini.slots[slot].needsAnsi, want.needsAnsi) << c.text << " slot " << slot + 1;
        }
        EXPECT_EQ(ini.messageFile.len, 0) << c.text;
    }
}

TEST(SelvaneIni, TheMessageFileIsKeptAsWrittenWithItsNodePattern)
{
    SelvaneIni ini;
    SelvaneIniProblem problem;
    ASSERT_EQ(parse("[message]\nfile = /srv/bbs/node{node}/MSGTMP\n", ini, problem), selvaneIniOk);
    EXPECT_EQ(str(ini.messageFile), "/srv/bbs/node{node}/MSGTMP");
    ASSERT_EQ(parse("", ini, problem), selvaneIniOk);
    EXPECT_EQ(ini.messageFile.len, 0);
}

TEST(SelvaneIni, ABadLineIsNamedByItsNumberAndValue)
{
    struct Case {
        const char* text;
        SelvaneIniVerdict verdict;
        int line;
        const char* value;
    } cases[] = {
        {"[editor6]\n", selvaneIniBadSection, 1, "editor6"},
        {"[editor1]\nterminal = pty\n[editors]\n", selvaneIniBadSection, 3, "editors"},
        {"terminal = pty\n", selvaneIniBadSection, 1, ""},
        {"[editor1]\nterminal = tty\n", selvaneIniBadValue, 2, "tty"},
        {"[editor1]\n\nminimum-security = -1\n", selvaneIniBadValue, 3, "-1"},
        {"[editor1]\nminimum-security = 32768\n", selvaneIniBadValue, 2, "32768"},
        {"[editor1]\nminimum-security = 1O\n", selvaneIniBadValue, 2, "1O"},
        {"[editor1]\nminimum-security =\n", selvaneIniBadValue, 2, ""},
        {"[editor1]\nneeds-ansi = true\n", selvaneIniBadValue, 2, "true"},
        {"[editor1]\nneeds ansi = yes\n", selvaneIniBadKey, 2, "needs ansi"},
        {"[message]\nterminal = pty\n", selvaneIniBadKey, 2, "terminal"},
        {"[message]\nfile =\n", selvaneIniBadValue, 2, ""},
        {"[editor1]\njust words\nterminal = tty\n", selvaneIniBadLine, 2, "just words"},
        {"[editor1\n", selvaneIniBadLine, 1, "[editor1"},
        {"[editor1]\nterminal = tty\njust words\n", selvaneIniBadValue, 2, "tty"},  // the first problem counts
    };
    SelvaneIni ini;
    SelvaneIniProblem problem;
    for (const Case& c : cases) {
        EXPECT_EQ(parse(c.text, ini, problem), c.verdict) << c.text;
        EXPECT_EQ(problem.line, c.line) << c.text;
        EXPECT_EQ(str(problem.value), c.value) << c.text;
    }
    // A NUL would end the line early for the library: the line is refused, not cut.
    EXPECT_EQ(parse(std::string("[editor1]\nterminal = p\0ty\n", 26), ini, problem), selvaneIniBadLine);
    EXPECT_EQ(problem.line, 2);
    EXPECT_EQ(str(problem.value), "terminal = p");
}

TEST(SelvaneIni, ALineTooLongForTheReaderIsRefusedNotSplit)
{
    std::string longValue(400, 'x');
    SelvaneIni ini;
    SelvaneIniProblem problem;
    EXPECT_EQ(parse("[message]\nfile = /" + longValue + "\n[editor1]\nterminal = pty\n", ini, problem),
              selvaneIniLongLine);
    EXPECT_EQ(problem.line, 2);
    EXPECT_EQ(str(problem.value), "file = /" + longValue.substr(0, 32));
}

TEST(SelvaneIni, TheProblemLineNamesTheFileTheLineAndTheValue)
{
    SelvaneIni ini;
    SelvaneIniProblem problem;
    parse("[editor1]\nterminal = tty\n", ini, problem);
    EXPECT_EQ(str(selvaneIniProblemText("/etc/selvane/selvane.ini", problem)),
              "/etc/selvane/selvane.ini line 2: bad value \"tty\"");
}

struct SelvaneIniFileTest : ::testing::Test {
    TempDir dir;
    void SetUp() override
    {
        resetDoorForTest();
        setProgramArgs({});
    }
};

TEST_F(SelvaneIniFileTest, NoFileIsTheDefaultsAndAFileTooLargeOrAFolderIsRefused)
{
    SelvaneIni ini;
    SelvaneIniProblem problem;
    EXPECT_EQ(readSelvaneIniFile(dir.file("selvane.ini").c_str(), ini, problem), selvaneIniOk);
    EXPECT_EQ(ini.slots[0].terminal, execTerminalAuto);

    dir.write("big.ini", "; " + std::string(kSelvaneIniMax, 'x') + "\n");
    EXPECT_EQ(readSelvaneIniFile(dir.file("big.ini").c_str(), ini, problem), selvaneIniTooLarge);
    EXPECT_EQ(readSelvaneIniFile(dir.path.c_str(), ini, problem), selvaneIniUnreadable);
    EXPECT_EQ(str(problem.value), "5");
}

TEST_F(SelvaneIniFileTest, TheFileBesideTheConfigurationIsTheOneRead)
{
    struct Case {
        const char* config;
        const char* ini;
    } cases[] = {
        {"selvane.cfg", "selvane.ini"},
        {"/etc/selvane/selvane.cfg", "/etc/selvane/selvane.ini"},
        {"C:\\BBS\\SELVANE.CFG", "C:\\BBS\\selvane.ini"},
        {"D:SELVANE.CFG", "D:selvane.ini"},
    };
    for (const Case& c : cases) {
        door.configFileName = textFrom(c.config);
        EXPECT_EQ(str(selvaneIniName()), c.ini);
    }
}

using SelvaneIniDeathTest = SelvaneIniFileTest;

// The configuration's one read brings selvane.ini too, so a bad one ends the
// run before the caller's line is ever opened.
TEST_F(SelvaneIniDeathTest, ABadFileEndsTheRunWithExitCode1NamingTheLine)
{
    dir.write("selvane.cfg", "Board\r\nA B\r\nLOCAL\r\n0\r\n");
    dir.write("selvane.ini", "[editor1]\nneeds-ansi = maybe\n");
    door.configFileName = textFrom(dir.file("selvane.cfg").c_str());
    door.configLinesHook = [] {
        readEditorList();
        loadSelvaneIni();
    };
    EXPECT_EXIT(loadDoorConfig(), ::testing::ExitedWithCode(1), "selvane.ini line 2: bad value \"maybe\"");
}
