// Links the host names: a drop file's comm type and handle as Linux hosts
// write them, and a link given as text, each tried on real descriptors in a
// door process whose stdio is a caller of its own.  Whichever end gets the
// door's bytes is the link the driver chose.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "tests/support/link_support.h"


// The two ends the door could talk to: its stdio, and the descriptor a
// handle names.  Both are sockets but for the serial-line case.
struct HostRun {
    int stdioPeer = -1, stdioChild = -1;
    int handlePeer = -1, handleFd = -1;
    std::string onStdio, onHandle;
    int exitCode = -1;
    bool keepHandle = false;  // the door's end stays open after the run (onHandle is not read)

    HostRun()
    {
        int sv[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
        stdioPeer = sv[0];
        stdioChild = sv[1];
        setNonBlocking(stdioPeer);
    }
    ~HostRun()
    {
        for (int fd : {stdioPeer, stdioChild, handlePeer, handleFd})
            if (fd >= 0)
                close(fd);
    }
    void socketHandle(bool inherited = true)
    {
        int sv[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
        handlePeer = sv[0];
        handleFd = inherited ? inheritable(sv[1]) : sv[1];
        setNonBlocking(handlePeer);
    }
    void ptyHandle()
    {
        openpty(&handlePeer, &handleFd, nullptr, nullptr, nullptr);
        fcntl(handlePeer, F_SETFD, FD_CLOEXEC);
        setNonBlocking(handlePeer);
        struct termios t;
        tcgetattr(handleFd, &t);
        cfmakeraw(&t);
        t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB;  // a host's 7E1 line
        tcsetattr(handleFd, TCSANOW, &t);
    }
    void pipeHandle()
    {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        handlePeer = p[0];
        handleFd = inheritable(p[1]);
    }
    // Descriptors nobody calls on: the door must not take them for the caller.
    void nobodysHandle(int kind)
    {
        if (kind == 0) {
            unsigned port = 0;
            handleFd = inheritable(listenLoopback(port));
        } else if (kind == 1) {
            handleFd = socket(AF_INET, SOCK_DGRAM, 0);
        } else if (kind == 2) {
            handleFd = socket(AF_INET, SOCK_STREAM, 0);
        } else {
            char name[] = "/tmp/selvane-handle-XXXXXX";
            handleFd = mkstemp(name);
            unlink(name);
        }
    }
    // The door: the host's call, then 04h, "door" sent and flushed, 05h.
    // Exit 0 when the port opened, 1 when the driver said it has none.
    void run(const std::string& ports, const std::function<void()>& hostCall)
    {
        ChildDoor door;
        if (handleFd >= 0)
            door.keepFds.push_back(handleFd);
        door.start(stdioChild, stdioChild, false, [&](int) {
            if (ports.empty())
                unsetenv("KAVREL_PORTS");
            else
                setenv("KAVREL_PORTS", ports.c_str(), 1);
            fossilDriverInstall(nullptr);
            hostCall();
            if (!driverOpen())
                return 1;
            driverSend("door\xff");
            driverCall(kFossilFlushOutput);
            driverCall(kFossilDeinitialise);
            return 0;
        });
        close(stdioChild);
        stdioChild = -1;
        exitCode = door.wait();
        // With the door gone and the parent's copy of its end closed, each far
        // end reads to its end: all the door sent, and nothing can follow.
        EXPECT_TRUE(readToEnd(stdioPeer, onStdio)) << "stdio's far end never saw its end";
        if (handlePeer >= 0 && !keepHandle) {
            close(handleFd);
            handleFd = -1;
            EXPECT_TRUE(readToEnd(handlePeer, onHandle)) << "the handle's far end never saw its end";
        }
    }
};

// Regression: a handle that named a file, a listening, unconnected or
// datagram socket was taken as the caller (the menu written into a file, a
// run ended with 0 as if someone had called); a socket the host handed over
// was sent telnet offers a relayed caller sees as junk; /H lost to comm type 0.
TEST(HostHandle, EachCommTypeAndHandleAsLinuxHostsWriteThem)
{
    enum Handle { Socket, OwnSocket, Pty, Pipe, Closed, MinusOne, Listening, Datagram, Unconnected, File };
    enum Where { TelnetOnHandle, PlainOnHandle, OnStdio, Refused };
    struct Case { const char* what; int commType; Handle handle; bool named; Where where; };
    const Case cases[] = {
        {"a host that hands the socket over", 2, Socket, false, TelnetOnHandle},
        {"a host that relays a pty, handle -1", 2, MinusOne, false, OnStdio},
        {"a host that relays a pty, its own socket's number", 0, Socket, false, OnStdio},
        {"comm type 0, nothing open there", 0, Closed, false, OnStdio},
        {"telnet with a closed number", 2, Closed, false, OnStdio},
        {"telnet with the door's own socket", 2, OwnSocket, false, OnStdio},
        {"telnet with a tty", 2, Pty, false, PlainOnHandle},
        {"a serial line", 1, Pty, false, PlainOnHandle},
        {"serial with a socket", 1, Socket, false, TelnetOnHandle},
        {"serial with -1", 1, MinusOne, false, OnStdio},
        {"an unknown comm type with a socket", 3, Socket, false, OnStdio},
        {"telnet with a pipe", 2, Pipe, false, Refused},
        {"telnet with a listening socket", 2, Listening, false, Refused},
        {"telnet with a datagram socket", 2, Datagram, false, Refused},
        {"telnet with an unconnected socket", 2, Unconnected, false, Refused},
        {"telnet with a regular file", 2, File, false, Refused},
        {"/H over comm type 0 and a live socket", 0, Socket, true, TelnetOnHandle},
        {"/H over comm type 0, a file", 0, File, true, Refused},
        {"/H with a closed number", 0, Closed, true, Refused},
        {"/H with the door's own socket", 2, OwnSocket, true, Refused},
        {"/H with a DOOR.SYS: the socket as fd:N", kNoCommType, Socket, true, PlainOnHandle},
        {"/H with a DOOR.SYS: a file", kNoCommType, File, true, Refused},
        {"/H with a DOOR.SYS: a listening socket", kNoCommType, Listening, true, Refused},
    };
    for (const Case& c : cases) {
        HostRun h;
        switch (c.handle) {
        case Socket: h.socketHandle(); break;
        case OwnSocket: h.socketHandle(false); break;
        case Pty: h.ptyHandle(); break;
        case Pipe: h.pipeHandle(); break;
        case Listening: h.nobodysHandle(0); break;
        case Datagram: h.nobodysHandle(1); break;
        case Unconnected: h.nobodysHandle(2); break;
        case File: h.nobodysHandle(3); break;
        case Closed:
        case MinusOne: break;
        }
        long handle = c.handle == MinusOne ? -1 : c.handle == Closed ? 900 : h.handleFd;
        ::testing::internal::CaptureStderr();
        h.run("", [&] { fossilDriverHostHandle(0, c.commType, handle, c.named); });
        std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(h.exitCode, c.where == Refused ? 1 : 0) << c.what << err;
        switch (c.where) {
        case TelnetOnHandle:
            // No offers of the door's own: the host negotiated with its caller.
            EXPECT_EQ(h.onHandle, std::string("door\xff\xff")) << c.what << ": IAC doubled, nothing else";
            EXPECT_EQ(h.onStdio, "") << c.what;
            break;
        case PlainOnHandle:
            EXPECT_EQ(h.onHandle, "door\xff") << c.what;
            EXPECT_EQ(h.onStdio, "") << c.what;
            break;
        case OnStdio:
            EXPECT_EQ(h.onStdio, "door\xff") << c.what;
            EXPECT_EQ(h.onHandle.find("door"), std::string::npos) << c.what << ": never the handle's descriptor";
            break;
        case Refused:
            EXPECT_EQ(h.onStdio, "") << c.what;
            EXPECT_NE(err.find("COM1"), std::string::npos) << c.what << ": " << err;
            break;
        }
    }
}

// What the log says of a descriptor that carries no caller.
TEST(HostHandle, ARefusedHandleIsNamedForWhatItIs)
{
    struct Case { int kind; const char* what; } cases[] = {
        {0, "a listening socket"}, {1, "a datagram socket"}, {2, "a stream socket with no peer"}, {3, "a regular file"},
    };
    for (const Case& c : cases) {
        HostRun h;
        h.nobodysHandle(c.kind);
        int handle = h.handleFd;
        ::testing::internal::CaptureStderr();
        h.run("", [&] { fossilDriverHostHandle(0, 2, handle, false); });
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(h.exitCode, 1) << c.what;
        EXPECT_NE(err.find("fd:" + std::to_string(handle) + ": " + c.what + ", which carries no caller"),
                  std::string::npos)
            << err;
    }
}

TEST(HostHandle, ASerialLineKeepsTheHostsLineSettings)
{
    HostRun h;
    h.ptyHandle();
    h.keepHandle = true;
    struct termios before;
    tcgetattr(h.handleFd, &before);
    h.run("", [&] { fossilDriverHostHandle(0, 1, h.handleFd, false); });
    ASSERT_EQ(h.exitCode, 0);
    struct termios after;
    tcgetattr(h.handleFd, &after);
    EXPECT_EQ(after.c_cflag, before.c_cflag) << "7E1 as the host set it";
    EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST(HostHandle, KavrelPortsWinsWhereItNamesThePort)
{
    struct Case { const char* what; std::string ports; bool opens; bool onStdio; };
    const Case cases[] = {
        {"the map names the port", "COM1=stdio", true, true},
        {"the map names the port badly", "COM1=stdoi", false, false},
        {"the map names another port", "COM2=stdio", true, false},
        {"the map has an entry for no port", "CMO2=stdio", true, false},
    };
    for (const Case& c : cases) {
        HostRun h;
        h.socketHandle();
        h.run(c.ports, [&] { fossilDriverHostHandle(0, 2, h.handleFd, false); });
        EXPECT_EQ(h.exitCode, c.opens ? 0 : 1) << c.what;
        if (!c.opens)
            continue;
        EXPECT_EQ(!h.onStdio.empty(), c.onStdio) << c.what;
        EXPECT_EQ(!h.onHandle.empty(), !c.onStdio) << c.what;
    }
}

TEST(HostLink, ALinkGivenAsTextAndTheLastWordWins)
{
    HostRun h;
    h.socketHandle();
    std::string text = "fd:" + std::to_string(h.handleFd);
    h.run("", [&] { fossilDriverHostLink(0, text.c_str()); });
    EXPECT_EQ(h.exitCode, 0);
    EXPECT_EQ(h.onHandle, "door\xff");
    EXPECT_EQ(h.onStdio, "");

    HostRun later;
    later.socketHandle();
    std::string t2 = "telnet:fd:" + std::to_string(later.handleFd);
    later.run("", [&] {
        fossilDriverHostHandle(0, 2, -1, false);
        fossilDriverHostLink(0, t2.c_str());
        fossilDriverHostLink(1, "stdio");  // another port's: no bearing on COM1
    });
    EXPECT_EQ(later.exitCode, 0);
    EXPECT_EQ(later.onHandle, std::string("door\xff\xff"));
    EXPECT_EQ(later.onStdio, "");
}

TEST(HostLink, ABadLinkIsNamedAndThePortHasNoDriver)
{
    // 305 characters in all. The string outlives the loop, which holds only a pointer into it.
    std::string overlong = "/dev/" + std::string(300, 'x');
    for (const char* text : {"fd:", "telnet-listen:nowhere", "", "fd:900", "utf8:", overlong.c_str()}) {
        HostRun h;
        ::testing::internal::CaptureStderr();
        h.run("", [&] { fossilDriverHostLink(0, text); });
        // The capture redirects descriptor 2 itself, so it also catches what the door process
        // writes there.
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(h.exitCode, 1) << text;
        EXPECT_NE(err.find("COM1"), std::string::npos) << text << ": " << err;
        EXPECT_EQ(h.onStdio, "") << text;
    }
}
