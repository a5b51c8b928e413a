// Callers on UTF-8 terminals: the real door with utf8 on the link, the
// caller's screen rendered by a UTF-8 terminal emulator that takes the bytes
// as they come.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/door_run.h"
#include "tests/support/menu_model.h"

// Runs the door with a UTF-8 caller on each kind of link: the charset named by KAVREL_CHARSET, by
// a prefix on a socket link, or found by asking the terminal. The door's bytes gather in
// run.caller.received, and the fixture feeds them to its own terminal emulator, whose cells are
// compared with the menu model. The last test puts a real telnet client in the caller's place.
// Both ends have to be pumped while a test waits, since output reaches the screens only through
// the pumps.
static const std::vector<std::string> kNames = {"Alpha |12Edit", "Beta", "-NONE-", "-NONE-", "-NONE-"};
static const std::vector<std::string> kCommands = {"slot1", "slot2", "-NONE-", "-NONE-", "-NONE-"};

// A BBS caller's terminal homes the cursor at ED 2 (ESC [2J), as ANSI.SYS
// did; libvterm is told so by a CUP after it.
static VtScreen& utf8Screen(DoorRun& run, VtScreen& view, size_t& fed)
{
    // The view keeps its state between calls, so only bytes past fed go in; feeding old ones again
    // would replay the page over the current screen.
    std::string fresh = run.caller.received.substr(fed);
    fed = run.caller.received.size();
    // ESC [2J is four bytes, so the cursor-home goes in at + 4, before whatever the door draws
    // next.
    for (size_t at = fresh.find("\x1b[2J"); at != std::string::npos; at = fresh.find("\x1b[2J", at + 1))
        fresh.insert(at + 4, "\x1b[H");
    view.feed(fresh);
    return view;
}

static bool validUtf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        uint8_t b = static_cast<uint8_t>(s[i]);
        // The lead byte's top bits give the length: C3h >> 5 is 6, so two bytes; E2h >> 4 is 14,
        // so three. A stray 82h fits no case, gets 0 and fails.
        size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size())
            return false;
        for (size_t k = 1; k < len; k++)
            if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

struct Utf8Caller : ::testing::Test {
    DoorRun run;
    VtScreen view{25, 80};
    size_t fed = 0;
    VtScreen& screen() { return utf8Screen(run, view, fed); }
    // Looks before it pumps, so text already received costs no wait; gives up after 250 pumps of
    // 20 ms.
    bool sees(const std::string& text)
    {
        for (int waited = 0; waited < 5000; waited += 20) {
            if (screen().contains(text))
                return true;
            run.pumpBoth(20);
        }
        return false;
    }
};

TEST_F(Utf8Caller, TheMenuWithItsFrameAndShadesIsTheSameCellByCellAsTheSysopsOnKavrelCharset)
{
    run.configure(kNames, kCommands);
    run.writeDoorSys();
    run.startRemote({"/N3"}, false, {{"KAVREL_CHARSET", "utf8"}});
    ASSERT_TRUE(run.menuShown()) << run.sysop->screen.all();
    ASSERT_TRUE(sees("Make your selection:")) << screen().all();
    MenuModel model = menuModel(kNames);
    EXPECT_EQ(firstDiffs(compareMenu(model, screen())), "") << screen().all();
    EXPECT_EQ(firstDiffs(compareMenu(model, run.sysop->screen)), "") << run.sysop->screen.all();
    EXPECT_TRUE(screen().contains("\u2591") && screen().contains("\u2593") && screen().contains("\u2580"))
        << screen().all();
    EXPECT_TRUE(validUtf8(run.caller.received)) << "no byte of the page goes out raw";
    // The spinner keeps drawing after the menu is up; this gives it time to send some bars.
    run.pumpBoth(400);
    bool sawBar = false;
    // Searches the raw bytes because the screen keeps only the spinner's latest shape. The cursor
    // move is 8 bytes long, so the bar starts at p + 8, and each line character takes 3 bytes in
    // UTF-8.
    for (size_t p = run.caller.received.find("\x1b[20;44H"); p != std::string::npos;
         p = run.caller.received.find("\x1b[20;44H", p + 1))
        sawBar = sawBar || run.caller.received.compare(p + 8, 3, "\u2502") == 0 ||
                 run.caller.received.compare(p + 8, 3, "\u2500") == 0;
    EXPECT_TRUE(sawBar) << "the spinner's bars as characters";
}

TEST_F(Utf8Caller, AUtf8PrefixOnASocketDoorsLink)
{
    run.configure(kNames, kCommands);
    run.writeDoorSys();
    // KAVREL_CHARSET is not set here: the prefix on the link alone asks for UTF-8.
    ASSERT_TRUE(run.startTcpHost({"/N3"}, "utf8:"));
    ASSERT_TRUE(run.menuShown()) << screen().all();
    EXPECT_EQ(firstDiffs(compareMenu(menuModel(kNames), screen())), "") << screen().all();
}

TEST_F(Utf8Caller, AnEAcuteTypedInChatArrivesAsThePagesByteAndWhatThePageLacksIsDropped)
{
    run.configure(kNames, kCommands);
    run.writeDoorSys();
    run.startRemote({"/N3"}, false, {{"KAVREL_CHARSET", "utf8"}});
    ASSERT_TRUE(run.menuShown()) << run.sysop->screen.all();
    // The literal is split because c is a hex digit and would be read into the \x escape; the same
    // goes for the 5 after \xAC below.
    run.sysop->send("\x1b" "c");
    ASSERT_TRUE(sees("You are now in CHAT")) << screen().all();
    run.caller.send("caf\xC3\xA9 \xE2\x82\xAC" "5!");
    ASSERT_TRUE(sees("caf\u00E9 5!")) << screen().all();
    EXPECT_NE(run.caller.received.find("caf\xC3\xA9 5!"), std::string::npos) << "echoed back as UTF-8";
    // The caller's echo can arrive before the sysop's mirror is redrawn, so the mirror gets up to
    // 100 more pumps.
    for (int i = 0; i < 100 && !run.sysop->screen.contains("caf\u00E9 5!"); i++)
        run.pumpBoth(20);
    EXPECT_TRUE(run.sysop->screen.contains("caf\u00E9 5!")) << "the door got 82h, the mirror shows it"
                                                            << run.sysop->screen.all();
    // Chat has to be closed first, or the Q would be chat text and not the menu's key.
    run.sysop->send("\x1b" "c");
    ASSERT_TRUE(sees("Chat with ya later..")) << screen().all();
    run.caller.send("Q");
    EXPECT_EQ(run.finish(), 0);
}

TEST_F(Utf8Caller, AutoAskedOfACallersTerminalOnAPty)
{
    run.configure(kNames, kCommands);
    run.writeDoorSys();
    run.startRemote({"/N3"}, true, {{"KAVREL_CHARSET", "auto"}});
    // ESC [6n asks for the cursor position, and the answer has the form ESC [row;columnR. The
    // column comes from the emulator, so the test does not assume how wide the character was
    // drawn.
    ASSERT_TRUE(run.caller.waitForBytes("\x1b[6n")) << "asked";
    // The caller's emulator is a UTF-8 terminal: it answers where the character left it.
    run.caller.send("\x1b[1;" + std::to_string(run.caller.screen.cursorCol()) + "R");
    ASSERT_TRUE(run.menuShown()) << screen().all();
    EXPECT_EQ(firstDiffs(compareMenu(menuModel(kNames), screen())), "") << screen().all();
    EXPECT_TRUE(run.sysop->running());
}

// A real telnet client in a UTF-8 terminal emulator, which answers the
// door's question itself.
TEST(Utf8TelnetCaller, AutoOnTelnetListenGivesARealClientUtf8)
{
    DoorRun run;
    run.configure(kNames, kCommands);
    run.writeDoorSys();
    ASSERT_TRUE(run.startTelnetListen({"/N3"}, false, {{"KAVREL_CHARSET", "auto"}}));
    SpawnSpec client;
    client.exe = "/usr/bin/telnet";
    client.args = {"127.0.0.1", std::to_string(run.listenPort)};
    std::unique_ptr<PtyProcess> caller;
    for (int i = 0; i < 100 && !run.sysop->screen.contains("Make your selection:"); i++) {
        // The client may start only once the door says it is listening, or its connection would be
        // refused.
        if (!caller && run.sysop->output.find("waiting for a telnet caller") != std::string::npos)
            caller = std::make_unique<PtyProcess>(client);
        run.sysop->pump(20);
        if (caller)
            caller->pump(20);
    }
    ASSERT_TRUE(caller) << run.sysop->output;
    // The sysop's screen can show the menu before the client has drawn it. The door's side is
    // still drained, without waiting.
    for (int i = 0; i < 250 && !caller->screen.contains("Make your selection:"); i++) {
        caller->pump(20);
        run.sysop->pump(0);
    }
    EXPECT_TRUE(caller->screen.contains("Make your selection:")) << caller->screen.all();
    EXPECT_TRUE(caller->screen.contains("\u2584\u2584\u2584") && caller->screen.contains("\u2593    "))
        << caller->screen.all();
    EXPECT_NE(caller->output.find("\u2593"), std::string::npos) << "the door's bytes in UTF-8";
    caller->send("Q");
    int code = -1;
    // The client is pumped while the door ends, so its output does not back up; a code of 0 or
    // more stops the loop.
    for (int i = 0; i < 500 && code < 0; i++) {
        caller->pump(5);
        code = run.sysop->wait(15);
    }
    EXPECT_EQ(code, 0);
}
