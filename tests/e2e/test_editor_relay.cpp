// A caller whose line is no terminal (a socket) still gets a full-screen
// editor: the door runs it on a terminal of its own and relays it, keeping
// telnet and the caller's character set.  End to end with the real nano, a
// telnet caller and a code-page-437 screen.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/support/door_run.h"

namespace {

const std::vector<std::string> kNames = {"Nano", "-NONE-", "-NONE-", "-NONE-", "-NONE-"};
const std::vector<std::string> kCommands = {"sh ed.sh", "-NONE-", "-NONE-", "-NONE-", "-NONE-"};

// The message as the editor finds it: UTF-8, one character code page 437
// has (é) and one it lacks (★).
const char kMessage[] = "caf\xc3\xa9 \xe2\x98\x85\n";

bool haveNano()
{
    struct stat st;
    return stat("/usr/bin/nano", &st) == 0;
}

// nano on the message, with its lock file, as a sysop's editor would run it.
void setUp(DoorRun& run)
{
    run.configure(kNames, kCommands);
    run.writeDoorSys();
    run.dir.write("ed.sh", "exec nano --ignorercfiles --locking --restricted msg.txt\n");
    run.dir.write("msg.txt", kMessage);
}

std::vector<std::pair<std::string, std::string>> logEnv(const DoorRun& run)
{
    return {{"KAVREL_LOG", run.dir.file("door.log")}};
}

bool callerSees(DoorRun& run, const std::string& text, int timeoutMs = 10000)
{
    return run.callerWaitFor(text, timeoutMs);
}

}  // namespace

// Keys in, screen out, the character set both ways: the caller's CP437 é
// reaches nano as UTF-8, nano's é reaches the caller as CP437 and its ★ as
// '?'; Enter as telnet's CR NUL is one new line, and a telnet command in the
// middle of the typing never reaches the editor.
TEST(EditorRelayE2E, ATelnetCallerWritesWithNanoInCodePage437)
{
    if (!haveNano())
        GTEST_SKIP() << "nano is not installed";
    DoorRun run;
    run.term = "";  // the host set none: the door gives one
    setUp(run);
    ASSERT_TRUE(run.startTelnetListen({"/N2"}, true, logEnv(run), ""));
    ASSERT_TRUE(run.menuShown(10000));
    run.caller.send("1");
    ASSERT_TRUE(callerSees(run, "GNU nano")) << run.callerScreen().all();
    EXPECT_TRUE(callerSees(run, "caf\xc3\xa9 ?")) << run.callerScreen().all();
    EXPECT_EQ(run.caller.received.find("\xe2\x98\x85"), std::string::npos) << "no UTF-8 on a CP437 line";
    run.caller.send("Ol\x82");
    run.caller.send("\xff\xf1");  // IAC NOP
    run.caller.send("!\r");
    run.caller.send(std::string("\0", 1));  // CR NUL: telnet's Enter
    run.caller.send("2nd ");
    ASSERT_TRUE(callerSees(run, "Ol\xc3\xa9!")) << run.callerScreen().all();
    ASSERT_TRUE(callerSees(run, "2nd caf\xc3\xa9 ?")) << run.callerScreen().all();
    run.caller.send("\x18");  // ^X: save the modified buffer?
    ASSERT_TRUE(callerSees(run, "Save modified buffer")) << run.callerScreen().all();
    run.caller.send("y");
    ASSERT_TRUE(callerSees(run, "File Name to Write")) << run.callerScreen().all();
    run.caller.send("\r");
    EXPECT_EQ(run.finish(20000), 0);
    EXPECT_EQ(run.dir.read("msg.txt"), std::string("Ol\xc3\xa9!\n2nd ") + kMessage);
    EXPECT_FALSE(run.dir.exists(".msg.txt.swp"));
    std::string log = run.dir.read("door.log");
    EXPECT_NE(log.find("TERM=ansi"), std::string::npos) << log;
    EXPECT_EQ(run.sysop->sttyState(), run.sysopTtyBefore);
}

// A UTF-8 caller gets nano's UTF-8 as it is, ★ included, and types UTF-8.
TEST(EditorRelayE2E, AUtf8CallerGetsTheEditorsCharactersAsTheyAre)
{
    if (!haveNano())
        GTEST_SKIP() << "nano is not installed";
    DoorRun run;
    setUp(run);
    ASSERT_TRUE(run.startTcpHost({"/N2"}, "utf8:", logEnv(run), ""));
    ASSERT_TRUE(run.caller.waitFor("Make your selection:", 10000)) << run.caller.screen.all();
    run.caller.send("1");
    ASSERT_TRUE(run.caller.waitFor("caf\xc3\xa9 \xe2\x98\x85", 10000)) << run.caller.screen.all();
    run.caller.send("\xe2\x82\xac ");  // €, which code page 437 lacks
    ASSERT_TRUE(run.caller.waitFor("\xe2\x82\xac caf")) << run.caller.screen.all();
    run.caller.send("\x18");
    ASSERT_TRUE(run.caller.waitFor("Save modified buffer")) << run.caller.screen.all();
    run.caller.send("y");
    ASSERT_TRUE(run.caller.waitFor("File Name to Write")) << run.caller.screen.all();
    run.caller.send("\r");
    EXPECT_EQ(run.finish(20000), 0);
    EXPECT_EQ(run.dir.read("msg.txt"), std::string("\xe2\x82\xac ") + kMessage);
}

// The caller hangs up inside nano: nano gets SIGHUP at once, and has the time
// to go as it should (its lock file removed) before anything harder; the
// door ends as after any hang-up, with nothing left running.  Relayed or on
// a pty line handed over as it is.
TEST(EditorRelayE2E, AHangUpInsideNanoEndsItCleanlyAndTheDoor)
{
    if (!haveNano())
        GTEST_SKIP() << "nano is not installed";
    enum class Link { Telnet, Socket, Pty };
    for (Link link : {Link::Telnet, Link::Socket, Link::Pty}) {
        SCOPED_TRACE(link == Link::Telnet ? "telnet-listen" : link == Link::Socket ? "fd:3, a socket" : "fd:3, a pty");
        DoorRun run;
        setUp(run);
        if (link == Link::Telnet)
            ASSERT_TRUE(run.startTelnetListen({"/N2"}, true, logEnv(run), ""));
        else
            run.startRemote({"/N2"}, link == Link::Pty, logEnv(run), "");
        ASSERT_TRUE(run.menuShown(10000));
        run.caller.send("1");
        ASSERT_TRUE(callerSees(run, "GNU nano")) << run.callerScreen().all();
        run.caller.send("unsaved words");
        ASSERT_TRUE(callerSees(run, "unsaved words")) << run.callerScreen().all();
        ASSERT_TRUE(run.dir.exists(".msg.txt.swp"));
        run.caller.hangUp();
        int code = -1;
        for (int waited = 0; waited < 20000 && code < 0; waited += 20)
            code = run.sysop->wait(20);
        EXPECT_EQ(code, 0);
        EXPECT_FALSE(run.dir.exists(".msg.txt.swp")) << "nano was given the time to remove its lock";
        EXPECT_EQ(run.dir.read("msg.txt"), kMessage);
        EXPECT_FALSE(run.dir.exists("msg.txt.save")) << "nothing of the abandoned words kept";
        std::string log = run.dir.read("door.log");
        EXPECT_NE(log.find("the caller hung up while the editor ran"), std::string::npos) << log;
        EXPECT_NE(log.find("ended at SIGHUP"), std::string::npos) << log;
        EXPECT_EQ(run.sysop->sttyState(), run.sysopTtyBefore);
    }
}

// A telnet client that reports its window (NAWS) gets an editor's terminal of
// its rows, 80 columns wide; a size it reports while the editor runs reaches
// the editor as a resize.  Without a report the terminal is 24 rows.
TEST(EditorRelayE2E, TheEditorsTerminalTakesTheRowsATelnetClientReports)
{
    const std::string iac = "\xff", sb = "\xfa", se = "\xf0", naws = "\x1f";
    auto size = [&](int cols, int rows) {
        return iac + sb + naws + std::string(1, char(cols >> 8)) + std::string(1, char(cols & 0xff)) +
               std::string(1, char(rows >> 8)) + std::string(1, char(rows & 0xff)) + iac + se;
    };
    for (bool reports : {true, false}) {
        SCOPED_TRACE(reports ? "the client reports 100x30, then 100x40" : "the client says nothing");
        DoorRun run;
        run.configure(kNames, kCommands);
        run.writeDoorSys();
        run.dir.write("ed.sh", "stty size > first.txt\n"
                               "trap 'stty size > resized.txt; exit 0' WINCH\n"
                               "printf 'EDITOR UP'\n"
                               "while :; do sleep 0.05; done\n");
        ASSERT_TRUE(run.startTelnetListen({"/N2"}, true, {}, ""));
        if (reports)
            run.caller.send(iac + "\xfb" + naws + size(100, 30));  // WILL NAWS, and the size
        ASSERT_TRUE(run.menuShown(10000));
        run.caller.send("1");
        ASSERT_TRUE(callerSees(run, "EDITOR UP")) << run.callerScreen().all();
        EXPECT_EQ(run.dir.read("first.txt"), reports ? "30 80\n" : "24 80\n");
        if (!reports) {
            run.caller.hangUp();
            continue;
        }
        run.caller.send(size(100, 40));
        for (int waited = 0; waited < 10000 && !run.dir.exists("resized.txt"); waited += 20)
            run.caller.pump(20);
        EXPECT_EQ(run.finish(20000), 0);
        EXPECT_EQ(run.dir.exists("resized.txt") ? run.dir.read("resized.txt") : "", "40 80\n");
    }
}
