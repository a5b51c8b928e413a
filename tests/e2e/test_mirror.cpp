// The sysop's terminal, end to end: a real program on a real pty, its screen
// rendered by libvterm against the console cells the program dumped, and the
// terminal's modes after every kind of end.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include "tests/support/console_view.h"
#include "tests/support/harness.h"

namespace {

const std::string kProbe = MIRROR_PROBE_BIN;
constexpr size_t kCellBytes = 80 * 25 * 2;

struct Dump {
    std::string cells;
    int x = 0, y = 0;
};

Dump readDump(const TempDir& dir)
{
    Dump d;
    std::string bytes = dir.read("dump");
    if (bytes.size() != kCellBytes + 2)
        return d;
    d.cells = bytes.substr(0, kCellBytes);
    d.x = static_cast<uint8_t>(bytes[kCellBytes]);
    d.y = static_cast<uint8_t>(bytes[kCellBytes + 1]);
    return d;
}

const uint8_t* cellsOf(const Dump& d)
{
    return reinterpret_cast<const uint8_t*>(d.cells.data());
}

SpawnSpec probe(const std::string& end, const TempDir& dir, int rows = 25, int cols = 80)
{
    SpawnSpec runSpec;
    runSpec.exe = kProbe;
    runSpec.args = {end, dir.file("dump")};
    runSpec.cwd = dir.path;
    runSpec.unsetEnv = {"KAVREL_CONSOLE"};
    runSpec.rows = rows;
    runSpec.cols = cols;
    return runSpec;
}

void expectShowsDump(PtyProcess& p, const TempDir& dir)
{
    Dump d = readDump(dir);
    ASSERT_EQ(d.cells.size(), kCellBytes);
    EXPECT_EQ(compareCellsWith(cellsOf(d), p.screen, 1, 25), "");
    EXPECT_EQ(p.screen.cursorCol(), d.x);
    EXPECT_EQ(p.screen.cursorRow(), d.y);
}

}  // namespace

TEST(Mirror, ShowsTheConsolesCellsAndKeys)
{
    TempDir dir;
    PtyProcess p(probe("quit", dir));
    ASSERT_TRUE(p.waitFor("probe ready"));
    p.pump(100);
    expectShowsDump(p, dir);
    // Plain text until the first clear (the pty is still cooked: CR CR LF), then only drawn cells.
    EXPECT_EQ(p.output.find("inline text\r\r\n\x1b[0m\x1b[2J"), 0u);
    EXPECT_NE(p.output.find('\a'), std::string::npos);  // the console's bell

    p.send("ab");
    ASSERT_TRUE(p.waitFor("[61][62]"));
    p.pump(50);
    expectShowsDump(p, dir);

    size_t before = p.output.size();
    p.send("q");
    EXPECT_EQ(p.wait(), 0);
    std::string tail = p.output.substr(before);
    EXPECT_NE(tail.find("\x1b[0m\x1b[?25h\x1b[25;1H\r\n"), std::string::npos) << tail;
    // Below the drawn screen: it scrolled up one row, the status row with it.
    EXPECT_EQ(p.screen.cursorRow(), 25);
    EXPECT_EQ(p.screen.cursorCol(), 1);
    EXPECT_EQ(p.screen.row(24), " probe ready");
}

TEST(Mirror, OneKeyIsASmallUpdate)
{
    TempDir dir;
    PtyProcess p(probe("quit", dir));
    ASSERT_TRUE(p.waitFor("probe ready"));
    p.pump(100);
    size_t before = p.output.size();
    p.send("x");
    ASSERT_TRUE(p.waitFor("[78]"));
    p.pump(100);
    // "[78]" is four new cells in one colour: a move, a colour and the text.
    EXPECT_EQ(p.output.substr(before), "\x1b[24;1H\x1b[0;37;40m[78]");
    p.send("q");
    EXPECT_EQ(p.wait(), 0);
}

struct EndCase {
    const char* name;
    const char* end;   // the probe's end
    int signal;        // sent once the screen is drawn; 0: the key q ends it
    std::vector<int> codes;
};

TEST(Mirror, EveryEndLeavesTheTerminalAsFound)
{
    const std::string found = untouchedPtyModes();
    const EndCase cases[] = {
        {"halt", "quit", 0, {0}},
        {"run-time error", "error", 0, {2}},
        {"fault", "segv", 0, {128 + SIGSEGV, 1}},  // 1 when a sanitizer reports it
        {"abort", "abort", 0, {128 + SIGABRT}},
        {"SIGTERM", "wait", SIGTERM, {143}},
        {"SIGHUP", "wait", SIGHUP, {129}},
        {"SIGINT", "wait", SIGINT, {255}},
        {"SIGQUIT", "wait", SIGQUIT, {128 + SIGQUIT}},
        {"SIGSEGV sent", "wait", SIGSEGV, {128 + SIGSEGV, 1}},
        {"SIGABRT sent", "wait", SIGABRT, {128 + SIGABRT}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        PtyProcess p(probe(c.end, dir));
        ASSERT_TRUE(p.waitFor("probe ready")) << c.name;
        EXPECT_NE(p.sttyState(), found) << c.name << ": raw while it runs";
        size_t before = p.output.size();
        if (c.signal != 0)
            p.signal(c.signal);
        else
            p.send("q");
        int code = p.wait(10000);
        EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), code), c.codes.end()) << c.name << " ended " << code;
        EXPECT_EQ(p.sttyState(), found) << c.name;
        std::string tail = p.output.substr(before);
        EXPECT_NE(tail.find("\x1b[0m\x1b[?25h\x1b[25;1H\r\n"), std::string::npos) << c.name;
        EXPECT_EQ(p.screen.cursorRow(), 25) << c.name;
        EXPECT_EQ(p.screen.cursorCol(), 1) << c.name;
    }
}

TEST(Mirror, ASmallTerminalShowsWhatFitsAndSaysSoOnce)
{
    TempDir dir;
    PtyProcess p(probe("quit", dir, 20, 60));
    ASSERT_TRUE(p.waitFor("80x25 needed"));
    p.pump(100);
    Dump d = readDump(dir);
    ASSERT_EQ(d.cells.size(), kCellBytes);
    EXPECT_EQ(compareCellsWith(cellsOf(d), p.screen, 2, 20, 60), "");
    EXPECT_EQ(compareCellsWith(cellsOf(d), p.screen, 1, 1, 60 - 32), "");
    EXPECT_EQ(p.screen.cursorRow(), 20);  // the console's row 24, kept on the terminal
    p.send("a");  // shown on row 24, which this terminal has not got
    p.pump(300);
    size_t notes = 0;
    for (size_t at = p.output.find("80x25 needed"); at != std::string::npos; at = p.output.find("80x25 needed", at + 1))
        notes++;
    EXPECT_EQ(notes, 1u);

    // Grown to 80 x 25: everything, and no notice.
    struct winsize ws = {25, 80, 0, 0};
    vterm_set_size(p.screen.vt, 25, 80);
    p.screen.rows = 25;
    p.screen.cols = 80;
    ioctl(p.master, TIOCSWINSZ, &ws);
    ASSERT_TRUE(p.waitFor("[61]"));
    p.pump(100);
    expectShowsDump(p, dir);
    EXPECT_FALSE(p.screen.contains("80x25 needed"));
    p.send("q");
    EXPECT_EQ(p.wait(), 0);
}

TEST(Mirror, NoneAndPipesGetNoScreen)
{
    TempDir dir;
    std::string out, err;
    EXPECT_EQ(runProgram(kProbe, {"now", dir.file("dump")}, dir.path, &out, &err), 0);
    EXPECT_EQ(out, "inline text\r\n");
    EXPECT_EQ(err, "");

    const std::string found = untouchedPtyModes();
    SpawnSpec runSpec = probe("wait", dir);
    runSpec.env = {{"KAVREL_CONSOLE", "none"}};
    PtyProcess p(runSpec);
    ASSERT_TRUE(p.waitForOutput("inline text\r\r\n"));
    p.pump(300);
    EXPECT_EQ(p.output, "inline text\r\r\n");
    EXPECT_EQ(p.sttyState(), found);  // never taken, never changed
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(), 143);
}

TEST(Mirror, KavrelConsoleThatIsNoTerminalIsSaidOnStderr)
{
    TempDir dir;
    std::string out, err;
    EXPECT_EQ(runProgram(kProbe, {"now", dir.file("dump")}, dir.path, &out, &err,
                         {{"KAVREL_CONSOLE", dir.path}}),
              0);
    EXPECT_EQ(out, "inline text\r\n");
    const std::string said = ": KAVREL_CONSOLE: " + dir.path + " is not a terminal; the local screen is not shown\n";
    ASSERT_GE(err.size(), said.size()) << err;
    EXPECT_EQ(err.substr(err.size() - said.size()), said);  // one line of the log, where the host keeps stderr
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// KAVREL_CONSOLE names another terminal: the screen and the keys are there,
// and it is the one left as found; the program's own stdout gets nothing.
TEST(Mirror, KavrelConsoleNamesTheSysopsTerminal)
{
    TempDir dir;
    CallerEnd sysop;  // a pty of our own, read by its own libvterm
    CallerEnd::ptyPair(sysop);
    struct termios t;
    tcgetattr(sysop.childFd, &t);
    std::string found = std::to_string(t.c_iflag) + ":" + std::to_string(t.c_oflag) + ":" + std::to_string(t.c_lflag);
    auto modes = [&]() {
        tcgetattr(sysop.childFd, &t);
        return std::to_string(t.c_iflag) + ":" + std::to_string(t.c_oflag) + ":" + std::to_string(t.c_lflag);
    };
    SpawnSpec runSpec = probe("quit", dir);
    runSpec.env = {{"KAVREL_CONSOLE", ptsname(sysop.fd)}};
    PtyProcess p(runSpec);
    ASSERT_TRUE(sysop.waitFor("probe ready"));
    sysop.pump(100);
    Dump d = readDump(dir);
    ASSERT_EQ(d.cells.size(), kCellBytes);
    EXPECT_EQ(compareCellsWith(cellsOf(d), sysop.screen, 1, 25), "");
    EXPECT_NE(modes(), found);
    sysop.send("z");
    ASSERT_TRUE(sysop.waitFor("[7A]"));
    sysop.send("q");
    EXPECT_EQ(p.wait(), 0);
    EXPECT_EQ(modes(), found);
    EXPECT_EQ(p.output, "inline text\r\r\n");
}

// The real door in local mode: its log-on prompt and the sysop's typing on the
// sysop's terminal, and the terminal as found after it ends.
TEST(Mirror, SelvaneLocalRunDrawsAndRestores)
{
    const std::string found = untouchedPtyModes();
    TempDir dir;
    dir.write("selvane.cfg", readFile(sourceDir() + "/demo/selvane.cfg"));
    SpawnSpec runSpec;
    runSpec.exe = selvaneBinary();
    runSpec.args = {"/L"};
    runSpec.cwd = dir.path;
    runSpec.unsetEnv = {"KAVREL_CONSOLE"};
    PtyProcess p(runSpec);
    ASSERT_TRUE(p.waitFor("Enter your name"));
    EXPECT_NE(p.sttyState(), found);
    p.send("Alpha Beta");
    EXPECT_TRUE(p.waitFor("> Alpha Beta"));
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(), 143);
    EXPECT_EQ(p.sttyState(), found);
    EXPECT_NE(p.output.find("\x1b[0m\x1b[?25h\x1b[25;1H\r\n"), std::string::npos);
}
