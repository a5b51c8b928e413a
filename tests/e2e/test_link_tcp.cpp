// A socket door: the real selvane connecting to a host that listens for it
// on 127.0.0.1, the host's end playing the caller.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "tests/support/door_run.h"
#include "tests/support/link_support.h"

// The test listens on loopback, the door connects to it, and the accepted end becomes run.caller,
// on which keys are sent and the screen is read. From there the tests end the connection from
// either side, start an editor on it, or give the door a port where the connection is refused or
// never completes. The configuration and DOOR.SYS must be written before the door starts, which
// start() does for the fixture's tests. The runs that should fail to connect are judged by exit
// code, and by the messages on stderr where the door gives up by itself.
static const std::vector<std::string> kNames = {"Alpha", "-NONE-", "-NONE-", "-NONE-", "-NONE-"};
static const std::vector<std::string> kCommands = {"slot1", "-NONE-", "-NONE-", "-NONE-", "-NONE-"};

struct TcpDoor : ::testing::Test {
    DoorRun run;
    // Returns void because gtest's ASSERT macros leave the function with a plain return. The
    // prefix goes in front of the port's name; empty means the link's default charset.
    void start(const std::string& prefix = "")
    {
        run.configure(kNames, kCommands);
        run.writeDoorSys();
        ASSERT_TRUE(run.startTcpHost({"/N2"}, prefix)) << "the door did not connect";
        ASSERT_TRUE(run.menuShown()) << run.callerScreen().all() << run.sysop->screen.all();
    }
};

TEST_F(TcpDoor, TheMenuReachesTheHostAndItsKeysWork)
{
    start();
    EXPECT_TRUE(run.callerScreen().contains("(1) Alpha")) << run.callerScreen().all();
    // A opens a page that waits for Enter. Getting the menu back shows that keys still work after
    // the first screen.
    run.caller.send("A");
    ASSERT_TRUE(run.callerWaitFor("To continue.")) << run.callerScreen().all();
    run.caller.send("\r");
    ASSERT_TRUE(run.menuShown()) << run.callerScreen().all();
    run.caller.send("Q");
    EXPECT_EQ(run.finish(), 0);
    std::string rest;
    // Only the end of the stream matters here; bytes still queued on the socket go into rest and
    // are not looked at.
    EXPECT_TRUE(readToEnd(run.caller.fd, rest)) << "the door closes its connection when it ends";
}

TEST_F(TcpDoor, TheHostClosingIsCarrierLoss)
{
    start();
    run.sysop->send("\x1b" "c");  // Alt-C: the chat waits for a key, watching the line
    ASSERT_TRUE(run.callerWaitFor("CHAT")) << run.callerScreen().all();
    run.caller.hangUp();
    EXPECT_EQ(run.finish(), 0);
    // Read from the sysop's screen, since the caller's end is closed and can show nothing.
    EXPECT_TRUE(run.sysop->screen.contains("User Hung up!  Returning to BBS!")) << run.sysop->screen.all();
}

TEST_F(TcpDoor, TheSysopHangingUpClosesTheConnection)
{
    start();
    run.sysop->send("\x1b" "h");  // Alt-H: DTR dropped
    EXPECT_EQ(run.finish(), 0);
    std::string rest;
    EXPECT_TRUE(readToEnd(run.caller.fd, rest)) << "the host sees the connection end";
}

TEST(TcpDoorRefused, APortNobodyListensOnIsTheNoDriverMessageAndExitOne)
{
    DoorRun run;
    run.configure(kNames, kCommands);
    run.writeDoorSys();
    // The port has no listener, so the connection is refused at once instead of hanging as it does
    // with DeafHost.
    unsigned port = freeTcpPort();
    std::string err;
    int code = runProgram(selvaneBinary(), {"/N2"}, run.dir.path, nullptr, &err,
                          {{"KAVREL_PORTS", "COM1=tcp:127.0.0.1:" + std::to_string(port)},
                           {"KAVREL_CONSOLE", "none"}});
    EXPECT_EQ(code, 1);
    // Two messages are expected: the general one about the driver, and one that names the port as
    // configured with the system's reason.
    EXPECT_NE(err.find("You need a FOSSIL DRIVER to run this DOOR!"), std::string::npos) << err;
    EXPECT_NE(err.find("COM1=tcp:127.0.0.1:" + std::to_string(port) + ": Connection refused"), std::string::npos)
        << err;
}

TEST(TcpDoorEditor, TheEditorRunsOnTheConnection)
{
    DoorRun run;
    run.configure(kNames, kCommands);
    run.writeDoorSys();
    std::string release = run.dir.file("release");
    ASSERT_TRUE(run.startTcpHost({"/N2"}, "", {{"RECORD_SAY", "EDITOR ON THE LINE"}, {"RECORD_READ", "1"},
                                               {"RECORD_HOLD", release}}));
    ASSERT_TRUE(run.menuShown()) << run.callerScreen().all();
    run.caller.send("1");
    // The editor's own text must be seen before anything is typed, or the door could still be the
    // one reading the line.
    ASSERT_TRUE(run.callerWaitFor("EDITOR ON THE LINE")) << run.callerScreen().all();
    run.caller.send("typed at the host\r");
    ASSERT_TRUE(waitForEditorRecord(run.recordPath(), 10000));
    EditorRecord r = run.record();
    EXPECT_EQ(r.field("read"), "typed at the host");
    // The editor's stdin and stdout must be the same open socket. RECORD_HOLD keeps the editor
    // running until the release file is written, so the record is checked while it still has the
    // line.
    EXPECT_EQ(r.field("fd0"), r.field("fd1"));
    EXPECT_NE(r.field("fd0"), r.field("fd2")) << "stderr stays the door's";
    writeFile(release, "");
    EXPECT_EQ(run.finish(), 0);
    // The search starts at the editor's text, so a colour reset sent with the menu before it does
    // not count.
    EXPECT_NE(run.caller.received.find("\x1b[0m", run.caller.received.find("EDITOR ON THE LINE")), std::string::npos)
        << "the line is the door's again after the editor";
}

// A host whose queue of connections is full takes no more: the door's
// connection stays under way, as with a host that does not answer.
struct DeafHost {
    int listener = -1, filler = -1;
    unsigned port = 0;
    // The order matters: listenLoopback sets the port, the second listen shrinks the queue to 0,
    // and on Linux that still leaves room for one connection, which filler takes. Nothing is
    // accepted, so the place stays taken while filler is open.
    DeafHost()
    {
        listener = listenLoopback(port);
        listen(listener, 0);  // one waiting connection fills it
        filler = connectLoopback(port);
    }
    ~DeafHost()
    {
        close(filler);
        close(listener);
    }
};

// Regression: SIGHUP was held until the connect wait gave up (ten seconds),
// since the link had claimed it as carrier loss before there was a caller.
TEST(TcpDoorDeafHost, ASignalWhileConnectingEndsTheRunAtOnce)
{
    struct Case { int sig; int code; } cases[] = {
        {SIGTERM, 143},
        {SIGHUP, 129},  // the host hung up before the door had its caller
        {SIGINT, 255},
    };
    for (const Case& c : cases) {
        DeafHost host;
        DoorRun run;
        run.configure(kNames, kCommands);
        run.writeDoorSys();
        // The first KAVREL_PORTS in the environment is the one the door reads.
        run.startRemote({"/N2"}, false, {{"KAVREL_PORTS", "COM1=tcp:127.0.0.1:" + std::to_string(host.port)}});
        run.pumpBoth(500);
        EXPECT_TRUE(run.sysop->running()) << strsignal(c.sig);
        EXPECT_EQ(run.caller.received, "") << "the door is still connecting, not on fd:3";
        run.sysop->signal(c.sig);
        // Well inside the connect wait's ten seconds.
        EXPECT_EQ(run.sysop->wait(5000), c.code) << strsignal(c.sig);
        EXPECT_EQ(run.sysop->sttyState(), run.sysopTtyBefore) << strsignal(c.sig);
    }
}

TEST(TcpDoorDeafHost, AHostThatDoesNotAnswerIsNoDriver)
{
    DeafHost host;
    DoorRun run;
    run.configure(kNames, kCommands);
    run.writeDoorSys();
    std::string err;
    // No signal is sent here: the door has to give up by itself and then report as it does for a
    // refused port.
    int code = runProgram(selvaneBinary(), {"/N2"}, run.dir.path, nullptr, &err,
                          {{"KAVREL_PORTS", "COM1=tcp:127.0.0.1:" + std::to_string(host.port)},
                           {"KAVREL_CONSOLE", "none"}});
    EXPECT_EQ(code, 1);
    EXPECT_NE(err.find("the host did not answer"), std::string::npos) << err;
    EXPECT_NE(err.find("You need a FOSSIL DRIVER to run this DOOR!"), std::string::npos) << err;
}

TEST(TcpDoorSwitch, SlashSNamesTheHostsPortWithNoKavrelPorts)
{
    DoorRun run;
    run.configure(kNames, kCommands);
    run.writeDoorSys();
    // The menu arriving over the connection proves that the door took the port from its arguments.
    ASSERT_TRUE(run.startSocketHost({"/N2"})) << "the door did not connect";
    ASSERT_TRUE(run.menuShown()) << run.callerScreen().all() << run.sysop->screen.all();
    run.caller.send("Q");
    EXPECT_EQ(run.finish(), 0);
}
