// A host that hands the caller's socket over (Talisman-style): it accepts a
// telnet caller, writes DOOR32.SYS with comm type 2 and the socket's number,
// and starts the real door with that descriptor and no KAVREL_PORTS.  The
// caller is a real telnet client on a pty, rendered by libvterm.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/door_run.h"
#include "tests/support/editor_record.h"
#include "tests/support/link_support.h"

static const std::vector<std::string> kNames = {"One", "-NONE-", "-NONE-", "-NONE-", "-NONE-"};
static const std::vector<std::string> kCommands = {"slot1", "-NONE-", "-NONE-", "-NONE-", "-NONE-"};

TEST(HostSocketE2E, OnlyADoor32SysAndAnInheritedSocketBringTheTelnetCallerTheMenuAndTheEditor)
{
    DoorRun run;
    run.configure(kNames, kCommands, "DOOR32.SYS");
    run.dir.write("door32.sys", readFile(fixture("door32/talisman-telnet-socket8/door32.sys")));
    unsigned port = 0;
    int host = listenLoopback(port);
    ASSERT_GE(host, 0);
    SpawnSpec client;
    client.exe = "/usr/bin/telnet";
    client.args = {"127.0.0.1", std::to_string(port)};
    PtyProcess caller(client);
    int sock = acceptWithin(host, 10000);
    close(host);
    ASSERT_GE(sock, 0) << "the telnet client did not connect";
    fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) & ~O_NONBLOCK);  // as a host hands it over
    std::string release = run.dir.file("release");
    run.startHandedOver({}, 8, sock,
                        {{"RECORD_SAY", "EDITOR ON THE LINE"}, {"RECORD_READ", "1"}, {"RECORD_HOLD", release}});
    std::string socketId = fileIdentity(sock);
    close(sock);

    auto pumpAll = [&](int ms) {
        for (int waited = 0; waited < ms; waited += 10) {
            run.sysop->pump(5);
            caller.pump(5);
        }
    };
    auto callerSees = [&](const std::string& text) {
        for (int waited = 0; waited < 10000 && !caller.screen.contains(text); waited += 20)
            pumpAll(20);
        return caller.screen.contains(text);
    };
    // The sysop's mirror is drawn at the door's next wait, a moment after the caller's menu.
    auto sysopSees = [&](const std::string& text) {
        for (int waited = 0; waited < 10000 && !run.sysop->screen.contains(text); waited += 20)
            pumpAll(20);
        return run.sysop->screen.contains(text);
    };
    ASSERT_TRUE(callerSees("Make your selection:")) << caller.screen.all() << run.sysop->screen.all();
    EXPECT_TRUE(sysopSees("Mason Green")) << run.sysop->screen.all();
    caller.send("1");
    ASSERT_TRUE(callerSees("EDITOR ON THE LINE")) << caller.screen.all();
    caller.send("typed by the caller\r");
    ASSERT_TRUE(waitForEditorRecord(run.recordPath(), 10000));
    EditorRecord r = run.record();
    EXPECT_EQ(r.field("read").rfind("typed by the caller", 0), 0u) << r.field("read");
    // A socket is no terminal: the editor gets one of the door's own, relayed.
    EXPECT_NE(r.field("fd0"), socketId) << "the editor's stdin is a terminal, not the host's socket";
    EXPECT_EQ(r.field("fd1"), r.field("fd0"));
    EXPECT_NE(r.field("stdin"), "none");
    writeFile(release, "");
    int code = -1;
    for (int waited = 0; waited < 10000 && code < 0; waited += 20) {
        caller.pump(5);
        code = run.sysop->wait(15);
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(run.sysop->sttyState(), run.sysopTtyBefore);
}

// Hosts that run the door on a pty and relay it write a handle that means
// nothing in the door: the caller is on stdio and gets the door's own bytes,
// whatever descriptor the number names there.
TEST(HostSocketE2E, AHostThatRelaysAPtyHasItsCallerOnStdio)
{
    struct Case { const char* what; const char* commType; const char* handle; };
    const Case cases[] = {
        {"comm type 2, handle -1", "2", "-1"},
        {"comm type 0, the host's own socket number", "0", "5"},
        {"comm type 2, a number that is the door's stderr", "2", "2"},
    };
    for (const Case& c : cases) {
        DoorRun run;
        run.configure(kNames, kCommands, "DOOR32.SYS");
        run.dir.write("DOOR32.SYS", std::string(c.commType) + "\r\n" + c.handle +
                                        "\r\n38400\r\nA Host\r\n7\r\nAnn Caller\r\nann\r\n20\r\n45\r\n1\r\n3\r\n");
        run.startOnStdio({});
        ASSERT_TRUE(run.callerWaitFor("Make your selection:", 10000)) << c.what << run.callerScreen().all();
        EXPECT_NE(run.caller.received.find('\xB0'), std::string::npos) << c.what << ": the page's bytes";
        EXPECT_EQ(run.callerScreen().row(25), "") << c.what << ": no status line for the caller";
        EXPECT_FALSE(run.sysop->screen.contains("Make your selection:")) << c.what;
        run.caller.send("Q");
        EXPECT_EQ(run.finish(), 0) << c.what;
        EXPECT_EQ(ttyState(run.caller.fd), run.linkTtyBefore) << c.what;
    }
}

// A host that opened the serial line itself hands its descriptor over with
// comm type 1: the door talks on it, leaves its line settings as the host
// made them, and gives it back as it was found.
TEST(HostSocketE2E, ASerialLineTheHostOpenedIsTheCallersAndKeepsItsSettings)
{
    DoorRun run;
    run.configure(kNames, kCommands, "DOOR32.SYS");
    run.dir.write("DOOR32.SYS", "1\r\n5\r\n9600\r\nA Host\r\n7\r\nAnn Caller\r\nann\r\n20\r\n45\r\n1\r\n3\r\n");
    CallerEnd::ptyPair(run.caller, true);
    run.remote = true;
    std::string before = ttyState(run.caller.fd);
    run.startHandedOver({}, 5, run.caller.childFd);
    run.caller.closeChildSide();
    ASSERT_TRUE(run.menuShown(10000)) << run.callerScreen().all() << run.sysop->screen.all();
    run.caller.send("Q");
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(ttyState(run.caller.fd), before) << "the line as the host left it";
}
