// A host that hands the caller's socket over (Talisman-style): it accepts a
// telnet caller, writes DOOR32.SYS with comm type 2 and the socket's number,
// and starts the real door with that descriptor and no KAVREL_PORTS.  The
// caller is a real telnet client on a pty, rendered by libvterm.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/socket.h>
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
    // The host negotiates with its caller before it starts the door, and
    // reads the answers (the door offers nothing of its own on this socket).
    writeAll(sock, "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03");  // WILL ECHO, WILL SGA, DO SGA
    std::string answers;
    readUntil(sock, answers, "\xff\xfd\x01", 5000);
    caller.pump(200);
    readToEnd(sock, answers, 200);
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

static std::string door32With(const std::string& commType, const std::string& handle)
{
    return commType + "\r\n" + handle + "\r\n38400\r\nA Host\r\n7\r\nAnn Caller\r\nann\r\n20\r\n45\r\n1\r\n3\r\n";
}

// Regression: a descriptor that carries no caller was used anyway: /H5 naming
// a regular file got the menu written into it and the run ended with 0 as if
// someone had called.  Such a port has no driver (exit 1), the log says what
// the descriptor is, and the file is left as it was.
TEST(HostSocketE2E, AHandleThatCarriesNoCallerIsNoDriverAndIsNamed)
{
    struct Case { const char* what; const char* dropType; std::vector<std::string> args; const char* logged; };
    const Case cases[] = {
        {"/H5 with a DOOR.SYS", "DOOR.SYS", {"/H5"}, "COM1=fd:5: a regular file, which carries no caller"},
        {"DOOR32.SYS comm type 2", "DOOR32.SYS", {}, "COM1=fd:5: a regular file, which carries no caller"},
    };
    for (const Case& c : cases) {
        DoorRun run;
        run.configure(kNames, kCommands, c.dropType);
        run.writeDoorSys();
        run.dir.write("DOOR32.SYS", door32With("2", "5"));
        run.dir.write("host-file", "");
        int file = ::open(run.dir.file("host-file").c_str(), O_RDWR);
        ASSERT_GE(file, 0);
        run.startHandedOver(c.args, 5, file, {{"KAVREL_LOG", run.dir.file("door.log")}});
        close(file);
        EXPECT_EQ(run.sysop->wait(15000), 1) << c.what;
        EXPECT_EQ(readFile(run.dir.file("host-file")), "") << c.what << ": nothing written into the file";
        std::string log = readFile(run.dir.file("door.log"));
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << log;
        EXPECT_NE(log.find("You need a FOSSIL DRIVER to run this DOOR!"), std::string::npos) << c.what << log;
    }
}

// Regression: /H2 drew the menu into the door's stderr (the host's log) and
// then waited for a caller who was never there.  The door's own descriptors
// name stdio only where stdin and stdout carry the caller.
TEST(HostSocketE2E, SlashHTwoIsNotTheHostsLog)
{
    DoorRun run;
    run.configure(kNames, kCommands);
    run.writeDoorSys();
    std::string out, err;
    int code = runProgram(selvaneBinary(), {"/H2"}, run.dir.path, &out, &err, {{"KAVREL_CONSOLE", "none"}});
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err.find("Make your selection:"), std::string::npos) << err;
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("handle 2 is not used: stdin is a device that is no terminal, which carries no caller"),
              std::string::npos)
        << err;
}

// The kinds of socket a host could hand over, each as the door's handle:
// only a stream socket with a peer is a caller.
TEST(HostSocketE2E, OnlyAConnectedStreamSocketIsTheCaller)
{
    struct Case { const char* what; int type; bool listening; bool connected; const char* logged; };
    const Case cases[] = {
        {"a listening socket", SOCK_STREAM, true, false, "a listening socket"},
        {"an unconnected socket", SOCK_STREAM, false, false, "a stream socket with no peer"},
        {"a datagram socket", SOCK_DGRAM, false, false, "a datagram socket"},
        {"a socketpair", SOCK_STREAM, false, true, nullptr},
    };
    for (const Case& c : cases) {
        DoorRun run;
        run.configure(kNames, kCommands, "DOOR32.SYS");
        run.dir.write("DOOR32.SYS", door32With("2", "6"));
        int sv[2] = {-1, -1};
        int fd;
        if (c.connected) {
            socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
            fd = sv[1];
            run.caller.fd = sv[0];
            run.remote = true;
        } else {
            fd = socket(AF_INET, c.type, 0);
            if (c.listening) {
                unsigned port = 0;
                close(fd);
                fd = listenLoopback(port);
            }
        }
        run.startHandedOver({}, 6, fd, {{"KAVREL_LOG", run.dir.file("door.log")}});
        close(fd);
        if (c.connected) {
            ASSERT_TRUE(run.callerWaitFor("Make your selection:", 10000)) << run.callerScreen().all();
            EXPECT_EQ(run.caller.received.find("\xff\xfb"), std::string::npos) << "no WILL of the door's own";
            EXPECT_EQ(run.caller.received.find("\xff\xfd"), std::string::npos) << "no DO of the door's own";
            run.caller.send("Q");
            EXPECT_EQ(run.finish(), 0);
            continue;
        }
        EXPECT_EQ(run.sysop->wait(15000), 1) << c.what;
        std::string log = readFile(run.dir.file("door.log"));
        EXPECT_NE(log.find(std::string("COM1=telnet:fd:6: ") + c.logged), std::string::npos) << c.what << log;
    }
}

// Regression: WWIV writes comm type 0 and its live socket on line 2; given
// /H%H the door still took comm type 0 as stdio and drew the menu into the
// host's own stdout.  A handle named on the command line is the caller's line.
TEST(HostSocketE2E, SlashHWinsOverCommTypeZero)
{
    DoorRun run;
    run.configure(kNames, kCommands, "DOOR32.SYS");
    run.dir.write("DOOR32.SYS", door32With("0", "7"));
    CallerEnd::socketPair(run.caller);
    run.remote = true;
    run.startHandedOver({"/H7"}, 7, run.caller.childFd);
    run.caller.closeChildSide();
    ASSERT_TRUE(run.callerWaitFor("Make your selection:", 10000)) << run.callerScreen().all();
    run.caller.send("1");
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(run.record().args, (std::vector<std::string>{"/C", "slot1 3"}));
}

// A host that relays a pty yet writes its live socket into DOOR32.SYS (and
// leaks it to the door): the door leads its session on the terminal the host
// made for it, so the caller is there, never on the socket, and the sysop's
// screen is not drawn on it.  /H naming the socket still wins.
TEST(HostSocketE2E, ATerminalTheHostMadeForTheDoorCarriesTheCaller)
{
    for (bool named : {false, true}) {
        DoorRun run;
        run.configure(kNames, kCommands, "DOOR32.SYS");
        run.dir.write("DOOR32.SYS", door32With("2", "9"));
        int sv[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
        setNonBlocking(sv[0]);
        run.hostMadeTerminal = true;
        std::vector<std::string> args;
        if (named)
            args = {"/H9"};
        run.startHandedOver(args, 9, sv[1],
                            {{"KAVREL_LOG", run.dir.file("door.log")}, {"KAVREL_CONSOLE", "none"}});
        close(sv[1]);
        std::string onSocket;
        if (!named) {
            ASSERT_TRUE(run.sysop->waitFor("Make your selection:", 10000)) << run.sysop->screen.all();
            EXPECT_EQ(run.sysop->screen.row(25), "") << "no status line: this terminal is the caller's";
            run.sysop->send("Q");
            EXPECT_EQ(run.sysop->wait(10000), 0);
            readToEnd(sv[0], onSocket, 200);
            EXPECT_EQ(onSocket, "") << "nothing on the leaked socket";
            std::string log = readFile(run.dir.file("door.log"));
            EXPECT_NE(log.find("COM1: handle 9 passed over"), std::string::npos) << log;
        } else {
            ASSERT_TRUE(readUntil(sv[0], onSocket, "Make your selection:", 10000)) << onSocket;
            writeAll(sv[0], "Q");
            EXPECT_EQ(run.sysop->wait(10000), 0);
        }
        close(sv[0]);
    }
}
