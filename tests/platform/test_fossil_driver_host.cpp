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

// Each test builds a HostRun, gives it at most one handle descriptor, and passes run the host call
// to try. run starts a door with stdin and stdout on one socket, makes the host call between
// installing the driver and opening the port, then collects what came out at both far ends. The
// tests judge the chosen link from onStdio, onHandle and exitCode. The handle has to exist before
// run, which puts it on the door's keep list, and a HostRun serves one run because run closes the
// door's stdio end.
static const char kIac = '\xff';

// The two ends the door could talk to: its stdio, and the descriptor a
// handle names.  Both are sockets but for the serial-line case.
struct HostRun {
    // The peers are the test's ends and the other two are the door's. -1 means not open: the
    // destructor skips it, and run puts it back in stdioChild after closing that end, so no number
    // is closed twice.
    int stdioPeer = -1, stdioChild = -1;
    int handlePeer = -1, handleFd = -1;
    std::string onStdio, onHandle;
    int exitCode = -1;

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
    // With inherited false the door's end keeps the close-on-exec flag it was made with. That is
    // the one difference between the Socket and OwnSocket cases; the number is open in both.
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
        // openpty sets no close-on-exec flag, so the master gets it here, while the slave stays as
        // a host would hand it over.
        fcntl(handlePeer, F_SETFD, FD_CLOEXEC);
        setNonBlocking(handlePeer);
        struct termios t;
        tcgetattr(handleFd, &t);
        cfmakeraw(&t);
        // This has to follow cfmakeraw, which selects eight bits and no parity. CSIZE is a field
        // of several bits, so it is cleared before CS7 goes in.
        t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB;  // a host's 7E1 line
        tcsetattr(handleFd, TCSANOW, &t);
    }
    void pipeHandle()
    {
        int p[2];
        // A failed ASSERT leaves only this method, so the caller would go on with handleFd still
        // at -1.
        ASSERT_EQ(pipe(p), 0);
        handlePeer = p[0];
        handleFd = inheritable(p[1]);
    }
    // The door: the host's call, then 04h, "door" sent and flushed, 05h.
    // Exit 0 when the port opened, 1 when the driver said it has none.
    void run(const std::string& ports, const std::function<void()>& hostCall)
    {
        ChildDoor door;
        if (handleFd >= 0)
            door.keepFds.push_back(handleFd);
        door.start(stdioChild, stdioChild, false, [&](int) {
            // Removing the variable keeps a map from the environment of the test run out of a door
            // that should have none.
            if (ports.empty())
                unsetenv("KAVREL_PORTS");
            else
                setenv("KAVREL_PORTS", ports.c_str(), 1);
            fossilDriverInstall(nullptr);
            hostCall();
            if (!driverOpen())
                return 1;
            // The last byte tells the two kinds of link apart: a plain link carries FF once,
            // telnet doubles it.
            driverSend("door\xff");
            driverCall(kFossilFlushOutput);
            driverCall(kFossilDeinitialise);
            return 0;
        });
        // While the test held its own copy of this end, stdioPeer could not reach end of file
        // after the door is gone.
        close(stdioChild);
        stdioChild = -1;
        // The door writes only a few bytes, which fit in the socket buffers, so it can finish
        // before anything is read.
        exitCode = door.wait();
        readToEnd(stdioPeer, onStdio, 200);
        if (handlePeer >= 0)
            readToEnd(handlePeer, onHandle, 200);
    }
};

TEST(HostHandle, EachCommTypeAndHandleAsLinuxHostsWriteThem)
{
    enum Handle { Socket, OwnSocket, Pty, Pipe, Closed, MinusOne };
    enum Where { TelnetOnHandle, PlainOnHandle, OnStdio };
    struct Case { const char* what; int commType; Handle handle; Where where; };
    // Type 2 gets the handle only when it is an inherited socket, and type 1 only when it is a
    // tty. The other pairs in the table fall back to stdio, and the port still opens, so the exit
    // code is 0 throughout.
    const Case cases[] = {
        {"a host that hands the socket over", 2, Socket, TelnetOnHandle},
        {"a host that relays a pty, handle -1", 2, MinusOne, OnStdio},
        {"a host that relays a pty, its own socket's number", 0, Socket, OnStdio},
        {"comm type 0, nothing open there", 0, Closed, OnStdio},
        {"telnet with a closed number", 2, Closed, OnStdio},
        {"telnet with a pipe", 2, Pipe, OnStdio},
        {"telnet with a tty", 2, Pty, OnStdio},
        {"telnet with the door's own socket", 2, OwnSocket, OnStdio},
        {"a serial line", 1, Pty, PlainOnHandle},
        {"serial with a socket", 1, Socket, OnStdio},
        {"serial with -1", 1, MinusOne, OnStdio},
        {"an unknown comm type with a socket", 3, Socket, OnStdio},
    };
    for (const Case& c : cases) {
        HostRun h;
        switch (c.handle) {
        case Socket: h.socketHandle(); break;
        case OwnSocket: h.socketHandle(false); break;
        case Pty: h.ptyHandle(); break;
        case Pipe: h.pipeHandle(); break;
        case Closed:
        case MinusOne: break;
        }
        // 900 is a number the test opens nothing on; the cases with a real descriptor pass its own
        // number.
        long handle = c.handle == MinusOne ? -1 : c.handle == Closed ? 900 : h.handleFd;
        h.run("", [&] { fossilDriverHostHandle(0, c.commType, handle); });
        ASSERT_EQ(h.exitCode, 0) << c.what;
        switch (c.where) {
        case TelnetOnHandle:
            // If nothing arrived, index 0 of the empty string reads as NUL, so the check fails
            // cleanly.
            EXPECT_EQ(h.onHandle[0], kIac) << c.what << ": the door offers its telnet options first";
            EXPECT_NE(h.onHandle.find(std::string("door\xff\xff")), std::string::npos) << c.what;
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
        }
    }
}

TEST(HostHandle, ASerialLineKeepsTheHostsLineSettings)
{
    HostRun h;
    h.ptyHandle();
    struct termios before;
    tcgetattr(h.handleFd, &before);
    h.run("", [&] { fossilDriverHostHandle(0, 1, h.handleFd); });
    ASSERT_EQ(h.exitCode, 0);
    struct termios after;
    // run leaves handleFd open in the test, so the settings the door left behind can still be read
    // after its exit.
    tcgetattr(h.handleFd, &after);
    EXPECT_EQ(after.c_cflag, before.c_cflag) << "7E1 as the host set it";
    EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST(HostHandle, KavrelPortsWinsWhereItNamesThePort)
{
    struct Case { const char* what; std::string ports; bool opens; bool onStdio; };
    // A valid entry for COM1 beats the handle. A bad one gives exit 1 instead of falling back to
    // the handle, and entries that do not name COM1 leave the handle in force.
    const Case cases[] = {
        {"the map names the port", "COM1=stdio", true, true},
        {"the map names the port badly", "COM1=stdoi", false, false},
        {"the map names another port", "COM2=stdio", true, false},
        {"the map has an entry for no port", "CMO2=stdio", true, false},
    };
    for (const Case& c : cases) {
        HostRun h;
        h.socketHandle();
        h.run(c.ports, [&] { fossilDriverHostHandle(0, 2, h.handleFd); });
        EXPECT_EQ(h.exitCode, c.opens ? 0 : 1) << c.what;
        if (!c.opens)
            continue;
        // Both checks hang on the same flag, so the bytes must come out at one end and not at the
        // other.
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
        // On its own this call would leave the port on stdio, as in the table above; the link text
        // that follows for the same port replaces it.
        fossilDriverHostHandle(0, 2, -1);
        fossilDriverHostLink(0, t2.c_str());
        fossilDriverHostLink(1, "stdio");  // another port's: no bearing on COM1
    });
    EXPECT_EQ(later.exitCode, 0);
    EXPECT_EQ(later.onHandle[0], kIac);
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
