// The local log-on on the real binary, with the sysop at a real terminal.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/support/harness.h"

static const char kConfig[] =
    "Board\r\nAlpha Beta\r\nLOCAL\r\n0\r\n"
    "Ed\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\ntrue\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n";

struct LocalDoor {
    TempDir dir;
    PtyProcess* door = nullptr;
    std::string before;
    explicit LocalDoor(const std::vector<std::string>& args)
    {
        dir.write("selvane.cfg", kConfig);
        SpawnSpec runSpec;
        runSpec.exe = selvaneBinary();
        runSpec.args = args;
        runSpec.cwd = dir.path;
        door = new PtyProcess(runSpec);
        before = door->sttyAtStart;
    }
    ~LocalDoor()
    {
        if (door->running()) {
            door->signal(SIGTERM);
            door->wait(5000);
        }
        delete door;
    }
    // The prompt once it is drawn; false when this build shows no local screen.
    bool promptShown() { return door->waitFor("Enter your name", 5000); }
};

// Until the console is mirrored on the terminal the door draws nothing there at
// all; anything drawn without the prompt is a failure.
#define SKIP_UNLESS_MIRRORED(d)                                                                 \
    do {                                                                                       \
        if (!(d).promptShown()) {                                                              \
            ASSERT_TRUE((d).door->running()) << (d).door->output;                              \
            ASSERT_EQ((d).door->output, "") << (d).door->screen.all();                         \
            GTEST_SKIP() << "the local screen is not mirrored on the terminal in this build";  \
        }                                                                                      \
    } while (0)

TEST(LocalLogon, ThePromptAsTheSysopSeesIt)
{
    LocalDoor d({});
    SKIP_UNLESS_MIRRORED(d);
    VtScreen& s = d.door->screen;
    EXPECT_EQ(s.row(1), "");
    EXPECT_EQ(s.row(2), "Running door locally....");
    EXPECT_EQ(s.row(3), "Enter your name [hit enter for Alpha Beta]");
    EXPECT_EQ(s.row(4), ">");
    EXPECT_EQ(s.cursorRow(), 4);
    EXPECT_EQ(s.cursorCol(), 3);
    struct Colour { int row, col, fg; } colours[] = {
        {2, 1, 9}, {2, 21, 11},                          // the words, the dots
        {3, 1, 11}, {3, 17, 3}, {3, 18, 5}, {3, 42, 3},  // text, brackets, the default name
        {4, 1, 15},
    };
    for (const auto& c : colours)
        EXPECT_EQ(s.cell(c.row, c.col).fg, c.fg) << c.row << "," << c.col;
}

// True once the prompt has left the screen: the log-on is over and the door goes on.
static bool promptGone(PtyProcess& door)
{
    for (int waited = 0; waited < 5000; waited += 100) {
        if (!door.screen.contains("Enter your name"))
            return true;
        door.pump(100);
    }
    return false;
}

struct Answer {
    const char* name;
    std::vector<std::string> args;
    std::string keys;
    const char* echo;  // row 4 before Enter
};

// Who was logged on is the unit tests' to check, field by field; here the
// sysop's keys reach the console's line editing and the door moves on.
TEST(LocalLogon, TheAnswerIsEditedAndTheDoorGoesOn)
{
    const Answer answers[] = {
        {"spaces and backspaces", {"3"}, "  Gamma  Dx\b" "elta  ", ">   Gamma  Delta"},
        {"the empty answer", {}, "", ">"},
        {"erased to nothing", {}, "ab\b\b\b", ">"},
    };
    for (const auto& a : answers) {
        LocalDoor d(a.args);
        SKIP_UNLESS_MIRRORED(d);
        d.door->send(a.keys);
        d.door->pump(300);
        EXPECT_EQ(d.door->screen.row(4), a.echo) << a.name;
        d.door->send("\r");
        EXPECT_TRUE(promptGone(*d.door)) << a.name << "\n" << d.door->screen.all();
        if (d.door->running())
            d.door->signal(SIGTERM);
        int code = d.door->wait(5000);
        EXPECT_TRUE(code == 0 || code == 143) << a.name << ": " << code;  // not a failed start
        EXPECT_EQ(d.door->sttyState(), d.before) << a.name;
    }
}
