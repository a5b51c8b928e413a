// A Unix-socket door: the real selvane connecting to a host that listens for
// it on a Unix-domain socket, the host's end playing the caller.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "tests/support/door_run.h"
#include "tests/support/link_support.h"

// These tests run the real door against a host listening on a Unix-domain socket and check what
// passes over that connection and how the run ends. The fixture's tests first bring the door up to
// its menu, then act as the caller through run.caller or as the sysop through run.sysop. finish()
// gives the exit code, and what is left on the socket or the sysop's screen is checked after it.
// The last two tests set up their own runs, for port prefixes and for a connection that cannot be
// made.
static const std::vector<std::string> kNames = {"Alpha", "-NONE-", "-NONE-", "-NONE-", "-NONE-"};
static const std::vector<std::string> kCommands = {"slot1", "-NONE-", "-NONE-", "-NONE-", "-NONE-"};

struct UnixDoor : ::testing::Test {
    DoorRun run;
    // Returns void because the ASSERT_ macros leave a function with a plain return. The
    // configuration and drop file are written first, since the door needs them when it starts.
    void start(const std::string& prefix = "")
    {
        run.configure(kNames, kCommands);
        run.writeDoorSys();
        ASSERT_TRUE(run.startUnixHost({"/N2"}, prefix)) << "the door did not connect";
        ASSERT_TRUE(run.menuShown()) << run.callerScreen().all() << run.sysop->screen.all();
    }
};

TEST_F(UnixDoor, TheMenuReachesTheHostAndTheEditorRunsOnTheConnection)
{
    start();
    EXPECT_TRUE(run.callerScreen().contains("(1) Alpha")) << run.callerScreen().all();
    EXPECT_EQ(run.caller.received.find('\xff'), std::string::npos) << "raw bytes: no telnet";
    run.caller.send("1");
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(run.record().args, (std::vector<std::string>{"/C", "slot1 2"}));
    std::string rest;
    // End of file arrives only once no process holds the door's end open, so a descriptor left in
    // a surviving child would fail this too.
    EXPECT_TRUE(readToEnd(run.caller.fd, rest)) << "the door closes its connection when it ends";
}

TEST_F(UnixDoor, TheHostClosingIsCarrierLoss)
{
    start();
    run.caller.hangUp();
    EXPECT_EQ(run.finish(), 0);
    EXPECT_TRUE(run.sysop->screen.contains("User Hung up!  Returning to BBS!")) << run.sysop->screen.all();
}

TEST_F(UnixDoor, TheSysopHangingUpClosesTheConnection)
{
    start();
    run.sysop->send("\x1b" "h");  // Alt-H: DTR dropped
    EXPECT_EQ(run.finish(), 0);
    std::string rest;
    EXPECT_TRUE(readToEnd(run.caller.fd, rest)) << "the host sees the connection end";
}

TEST_F(UnixDoor, SighupIsTheCallerHangingUp)
{
    start();
    // The menu is already up, so the signal counts as carrier loss and the run ends with 0; in the
    // TCP tests the same signal during the connect gives 129.
    run.sysop->signal(SIGHUP);
    EXPECT_EQ(run.finish(), 0);
    EXPECT_TRUE(run.sysop->screen.contains("User Hung up!  Returning to BBS!")) << run.sysop->screen.all();
}

// With the telnet prefix the door answers what the host asks and offers
// nothing of its own; with a character-set prefix the menu goes as UTF-8.
TEST(UnixDoorPrefixes, TelnetAndCharsetPrefixesWorkAsOnTcp)
{
    DoorRun run;
    run.configure(kNames, kCommands);
    run.writeDoorSys();
    // With utf8 the spinner's bar, B3 in the plain menu, goes out as E2 94 82.
    ASSERT_TRUE(run.startUnixHost({"/N2"}, "utf8:telnet:"));
    writeAll(run.caller.fd, "\xff\xfd\x01");  // DO ECHO
    ASSERT_TRUE(run.caller.waitForBytes("Make your selection:", 10000)) << run.caller.received;
    // The spinner's bar, once the caller has read the whole menu.
    EXPECT_TRUE(run.caller.waitForBytes("\xe2\x94", 10000)) << "box drawing as UTF-8";
    ASSERT_TRUE(run.caller.waitForBytes("\xff\xfb\x01", 10000)) << "WILL ECHO, the answer";
    std::string rest = run.caller.received;
    // The ASSERT above guarantees the find succeeds. UTF-8 text never contains FF, so one left
    // after this erase would start another telnet command.
    rest.erase(rest.find("\xff\xfb\x01"), 3);
    EXPECT_EQ(rest.find('\xff'), std::string::npos) << "no other IAC: nothing offered unasked";
    run.caller.send("Q");
    EXPECT_EQ(run.finish(), 0);
}

TEST(UnixDoorRefused, NobodyListeningIsTheNoDriverMessageAndExitOne)
{
    struct Case { const char* what; bool socketFile; const char* why; };
    const Case cases[] = {
        {"no such socket", false, "No such file or directory"},
        {"a socket nobody listens on", true, "Connection refused"},
    };
    // Each case gets a new DoorRun, so door.sock exists only where the case creates it.
    for (const Case& c : cases) {
        DoorRun run;
        run.configure(kNames, kCommands);
        run.writeDoorSys();
        std::string path = run.dir.file("door.sock");
        if (c.socketFile)
            close(listenUnix(path));  // the file stays, nobody listens
        std::string err;
        int code = runProgram(selvaneBinary(), {"/N2"}, run.dir.path, nullptr, &err,
                              {{"KAVREL_PORTS", "COM1=unix:" + path}, {"KAVREL_CONSOLE", "none"}});
        EXPECT_EQ(code, 1) << c.what;
        EXPECT_NE(err.find("You need a FOSSIL DRIVER to run this DOOR!"), std::string::npos) << err;
        EXPECT_NE(err.find("COM1=unix:" + path + ": " + c.why), std::string::npos) << err;
    }
}
