// The sysop's seat at a real selvane: the door with its caller on a pty as a
// Linux BBS host runs it, kavrel-monitor on another pty, both screens
// rendered by libvterm.  The monitor sees the menu and the status line, its
// Alt-C chats with the caller and its Alt-H hangs the caller up, and the
// node's socket is gone after every end of the door.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "tests/support/harness.h"
#include "tests/support/monitor_spawn.h"

namespace {

const char kConfig[] =
    "Monitor BBS\r\nSysop Person\r\nDOOR.SYS\r\n0\r\n"
    "Line editor\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n"
    "true\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n";
const char kMenu[] = "Make your selection:";
const char kChatOpen[] = "You are now in CHAT, ALT-C quits";

struct Node {
    TempDir dir;
    std::string mon = dir.file("mon");
    std::unique_ptr<PtyProcess> door;    // its pty is the caller's line

    explicit Node(int node = 1, const std::vector<std::string>& extraArgs = {})
    {
        dir.write("selvane.cfg", kConfig);
        dir.write("DOOR.SYS", readFile(fixture("dropfiles/mystic-linux-telnet-node1/DOOR.SYS")));
        SpawnSpec runSpec;
        runSpec.exe = selvaneBinary();
        runSpec.args = {"/N" + std::to_string(node)};
        runSpec.args.insert(runSpec.args.end(), extraArgs.begin(), extraArgs.end());
        runSpec.cwd = dir.path;
        runSpec.env = {{"KAVREL_MONITOR_DIR", mon}};
        runSpec.unsetEnv = {"KAVREL_PORTS", "KAVREL_CONSOLE"};
        door = std::make_unique<PtyProcess>(runSpec);
    }
    std::unique_ptr<PtyProcess> monitor(int node = 1) { return startMonitor(mon, node); }
    bool socketExists(int node = 1) const
    {
        struct stat st;
        return stat((mon + "/node" + std::to_string(node) + ".sock").c_str(), &st) == 0;
    }
    // A monitor attached once the door shows its menu; null when either never does.
    std::unique_ptr<PtyProcess> monitorAtMenu()
    {
        if (!door->waitFor(kMenu, 10000))
            return nullptr;
        auto m = monitor();
        return both(*m, kMenu) ? std::move(m) : nullptr;
    }
    // Keeps the caller's screen read while waiting on a monitor's.
    bool both(PtyProcess& m, const std::string& text, int timeoutMs = 5000)
    {
        for (int waited = 0; waited < timeoutMs; waited += 20) {
            door->pump(10);
            m.pump(10);
            if (m.screen.contains(text))
                return true;
        }
        return false;
    }
};

// The colour of the first cell of text on a screen, or -1 when it is not there.
int colourOf(const VtScreen& s, const std::string& text)
{
    for (int r = 1; r <= s.rows; r++) {
        size_t at = s.row(r).find(text);
        if (at != std::string::npos)
            return s.cell(r, static_cast<int>(at) + 1).fg;  // the rows before it are ASCII here
    }
    return -1;
}

}  // namespace

TEST(MonitorDoor, TheMonitorShowsTheMenuAndTheStatusLine)
{
    Node n;
    auto m = n.monitorAtMenu();
    ASSERT_TRUE(m) << n.door->screen.all();
    EXPECT_TRUE(m->screen.contains("Please choose your editor"));
    std::string status = m->screen.row(25);
    EXPECT_EQ(status.substr(0, 8), " Node #1");
    EXPECT_NE(status.find("Jane Doe"), std::string::npos) << status;
    EXPECT_NE(status.find("ALT-C to Chat"), std::string::npos) << status;
    EXPECT_NE(status.find("Time Left:"), std::string::npos) << status;
    EXPECT_EQ(m->screen.cell(25, 2).fg, 14);
    EXPECT_EQ(m->screen.cell(25, 2).bg, 5);
    EXPECT_FALSE(n.door->screen.contains("ALT-C to Chat")) << "the caller never sees the status line";

    std::string out, err;
    EXPECT_EQ(runProgram(monitorBinary(), {}, "", &out, &err, {{"KAVREL_MONITOR_DIR", n.mon}}), 0);
    EXPECT_NE(out.find("   1  Jane Doe"), std::string::npos) << out;
}

TEST(MonitorDoor, AltCFromTheMonitorChatsAndTheCallersTypingShowsInColour12)
{
    Node n;
    auto m = n.monitorAtMenu();
    ASSERT_TRUE(m) << n.door->screen.all();
    m->send("\x1b" "c");
    ASSERT_TRUE(n.both(*m, kChatOpen)) << m->screen.all();
    ASSERT_TRUE(n.door->waitFor(kChatOpen)) << n.door->screen.all();

    n.door->send("hello");
    ASSERT_TRUE(n.both(*m, "hello")) << m->screen.all();
    EXPECT_EQ(colourOf(m->screen, "hello"), 12);
    EXPECT_TRUE(n.door->waitFor("hello"));
    EXPECT_EQ(colourOf(n.door->screen, "hello"), 12);

    m->send(" sysop");
    ASSERT_TRUE(n.both(*m, "hello sysop"));
    EXPECT_EQ(colourOf(m->screen, "sysop"), 9);
    ASSERT_TRUE(n.door->waitFor("hello sysop"));
    EXPECT_EQ(colourOf(n.door->screen, "sysop"), 9);

    m->send("\x1b" "c");
    EXPECT_TRUE(n.both(*m, "Chat with ya later.."));
    EXPECT_TRUE(n.door->waitFor("Chat with ya later.."));
}

TEST(MonitorDoor, TwoMonitorsSeeTheChatAndTheKeysOfEachCount)
{
    Node n;
    auto a = n.monitorAtMenu();
    auto b = n.monitorAtMenu();
    ASSERT_TRUE(a && b);
    a->send("\x1b" "c");
    ASSERT_TRUE(n.both(*b, kChatOpen));
    a->send("one ");
    ASSERT_TRUE(n.both(*b, "one"));
    b->send("two");
    ASSERT_TRUE(n.both(*a, "one two")) << a->screen.all();
    EXPECT_TRUE(n.door->waitFor("one two"));
    b->send("\x1b" "c");  // either seat ends the chat
    EXPECT_TRUE(n.both(*a, "Chat with ya later.."));
}

TEST(MonitorDoor, AltHFromTheMonitorHangsUpTheCaller)
{
    Node n;
    auto m = n.monitorAtMenu();
    ASSERT_TRUE(m) << n.door->screen.all();
    m->send("\x1b" "h");
    EXPECT_EQ(n.door->wait(10000), 0);
    EXPECT_EQ(m->wait(5000), 0);
    EXPECT_TRUE(m->screen.contains("User Hung up!  Returning to BBS!")) << m->screen.all();
    EXPECT_NE(m->output.find("kavrel-monitor: node 1 has ended"), std::string::npos);
    EXPECT_FALSE(n.socketExists());
}

TEST(MonitorDoor, DetachAndAttachAgainLeaveTheCallerUntouched)
{
    Node n;
    for (int round = 0; round < 2; round++) {
        auto m = n.monitorAtMenu();
        ASSERT_TRUE(m) << round;
        m->send("\x1d");
        EXPECT_EQ(m->wait(5000), 0) << round;
    }
    EXPECT_TRUE(n.door->running());
    n.door->send("A");  // the door still answers its caller: the About screen
    EXPECT_TRUE(n.door->waitFor("Tolvara"));
}

TEST(MonitorDoor, TheSocketIsGoneAfterEveryEnd)
{
    struct End {
        const char* name;
        bool inChat;  // the carrier is watched in getKey, which the menu's spinner does not call
        void (*end)(PtyProcess& door);
        int code;
    };
    const End ends[] = {
        {"the caller leaves the menu", false, [](PtyProcess& d) { d.send("Q"); }, 0},
        {"the caller hangs up in the chat", true,
         [](PtyProcess& d) {
             close(d.master);
             d.master = -1;
         },
         0},
        {"SIGTERM", false, [](PtyProcess& d) { d.signal(SIGTERM); }, 143},
    };
    for (const End& e : ends) {
        Node n;
        auto m = n.monitorAtMenu();
        ASSERT_TRUE(m) << e.name;
        EXPECT_TRUE(n.socketExists()) << e.name;
        if (e.inChat) {
            m->send("\x1b" "c");
            ASSERT_TRUE(n.both(*m, kChatOpen)) << e.name;
        }
        e.end(*n.door);
        EXPECT_EQ(n.door->wait(10000), e.code) << e.name;
        EXPECT_FALSE(n.socketExists()) << e.name;
        EXPECT_EQ(m->wait(5000), 0) << e.name;
        EXPECT_NE(m->output.find("node 1 has ended"), std::string::npos) << e.name;
    }
}

// The caller's screen from every byte sent, read as code page 437 one byte at
// a time: a UTF-8 terminal would turn each run of those bytes into however
// many replacement marks the reads happened to split it into.
static std::string callerScreen(const std::string& sent)
{
    std::string text;
    for (char b : sent)
        text += static_cast<uint8_t>(b) < 0x80 ? std::string(1, b) : iconvCp437ToUtf8(static_cast<uint8_t>(b));
    VtScreen screen;
    screen.feed(text);
    return screen.all();
}

TEST(MonitorDoor, TheCallerSeesTheSameWithOrWithoutAMonitor)
{
    std::string seen[2];
    for (int withMonitor = 0; withMonitor < 2; withMonitor++) {
        Node n;
        ASSERT_TRUE(n.door->waitFor(kMenu, 10000));
        std::unique_ptr<PtyProcess> m;
        if (withMonitor) {
            m = n.monitorAtMenu();
            ASSERT_TRUE(m);
        }
        n.door->send("A");
        ASSERT_TRUE(n.door->waitFor("ENTER"));
        n.door->send("\r");
        ASSERT_TRUE(n.door->waitFor(kMenu));
        n.door->send("Q");
        EXPECT_EQ(n.door->wait(10000), 0);
        seen[withMonitor] = callerScreen(n.door->output);
    }
    EXPECT_EQ(seen[0], seen[1]);
}

// The local mirror and a monitor draw the same console with the same code:
// cell for cell, colours included, they show the same.
TEST(MonitorDoor, TheMonitorDrawsExactlyWhatTheLocalScreenShows)
{
    TempDir dir;
    dir.write("selvane.cfg", kConfig);
    SpawnSpec runSpec;
    runSpec.exe = selvaneBinary();
    runSpec.args = {"/L", "/N2"};
    runSpec.cwd = dir.path;
    runSpec.env = {{"KAVREL_MONITOR_DIR", dir.file("mon")}};
    runSpec.unsetEnv = {"KAVREL_PORTS", "KAVREL_CONSOLE"};
    PtyProcess door(runSpec);  // local mode: this pty is the sysop's own screen
    ASSERT_TRUE(door.waitFor("Enter your name", 10000)) << door.screen.all();
    door.send("Local Sysop\r");
    ASSERT_TRUE(door.waitFor(kMenu, 10000)) << door.screen.all();
    PtyProcess m(monitorSpec(dir.file("mon"), 2));
    ASSERT_TRUE(m.waitFor(kMenu));
    door.send("A");
    ASSERT_TRUE(door.waitFor("ENTER"));
    ASSERT_TRUE(m.waitFor("ENTER"));
    door.pump(200);
    m.pump(200);
    // The spinner keeps turning: its cell (and the cursor by it) may be a step apart.
    auto spinner = [](uint32_t ch) { return ch == 0x2502 || ch == '/' || ch == 0x2500 || ch == '\\'; };
    int differ = 0;
    for (int r = 1; r <= 25; r++) {
        for (int c = 1; c <= 80; c++) {
            VtCell a = door.screen.cell(r, c), b = m.screen.cell(r, c);
            if (spinner(a.ch) && spinner(b.ch))
                continue;
            if (a.ch != b.ch || a.fg != b.fg || a.bg != b.bg || a.blink != b.blink)
                differ++;
        }
    }
    EXPECT_EQ(differ, 0) << "local screen:\n" << door.screen.all() << "monitor:\n" << m.screen.all();
    EXPECT_NE(m.screen.row(25).find("Local Sysop"), std::string::npos) << m.screen.row(25);
}
