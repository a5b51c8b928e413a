// The stdio link as BBS hosts hand it over, in a child process whose fds 0
// and 1 are the caller: a cooked pty (also the controlling terminal, for
// SIGHUP) or pipes.  Also the hand-over around a child program, and the wait
// for a telnet caller.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "platform/dos/fd_owner.h"
#include "tests/support/link_support.h"

// Runs the driver in a child process whose stdio is a pty, pipes, a socket or /dev/null, while the
// parent plays the host at the other end. The two keep step by single bytes: childSay in the child
// is met by waitByte in the parent, and sendByte by childHear, so each look at the terminal's
// modes falls between known driver calls. What the child finds out itself comes back as its exit
// code. CookedPty notes the slave's modes before the door starts, which lets the parent tell raw
// from restored.
struct CookedPty {
    int master = -1, slave = -1;
    struct termios found;
    CookedPty()
    {
        openpty(&master, &slave, nullptr, nullptr, nullptr);
        fcntl(master, F_SETFD, FD_CLOEXEC);
        setNonBlocking(master);
        tcgetattr(slave, &found);
    }
    ~CookedPty()
    {
        // A test that closes an end early sets it to -1, so the same number is not closed twice.
        if (master >= 0)
            close(master);
        if (slave >= 0)
            close(slave);
    }
    bool isRaw() const
    {
        struct termios t;
        tcgetattr(slave, &t);
        // Each of these flags would alter the caller's bytes: ICANON holds keys until a line ends,
        // ICRNL turns CR into LF, IXON swallows Ctrl-S and Ctrl-Q.
        return (t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) == 0 && (t.c_oflag & OPOST) == 0 &&
               (t.c_iflag & (ICRNL | IXON)) == 0;
    }
    bool asFound() const
    {
        struct termios t;
        tcgetattr(slave, &t);
        return t.c_iflag == found.c_iflag && t.c_oflag == found.c_oflag && t.c_lflag == found.c_lflag &&
               t.c_cflag == found.c_cflag && std::memcmp(t.c_cc, found.c_cc, sizeof t.c_cc) == 0;
    }
};

// A door whose stdio and controlling terminal is the pty; body runs once
// COM1 (stdio, by default or as the map says) is open.
static void startOnPty(ChildDoor& door, CookedPty& pty, const char* ports, const std::function<int(int)>& body)
{
    door.start(pty.slave, pty.slave, true, [ports, &body](int sync) {
        useRealDriver(ports);
        // 1 means the port did not open, so the bodies use other codes for their own failures.
        return driverOpen() ? body(sync) : 1;
    });
}

TEST(StdioLink, ACookedPtyIsRawWhileTheDoorRunsAndCookedAfter)
{
    CookedPty pty;
    ChildDoor door;
    startOnPty(door, pty, "", [](int sync) {
        if (!fdIsCallersLine(STDOUT_FILENO) || !fdIsCallersLine(STDIN_FILENO))
            return 3;
        childSay(sync, 'o');
        std::string key = driverReceive("\r");
        driverSend("got " + key + "\r\n");
        driverCall(kFossilFlushOutput);
        childHear(sync);
        driverCall(kFossilDeinitialise);
        childSay(sync, 'd');
        // Stay alive after the release, so that the parent sees deinitialise restore the modes and
        // not the end of the process.
        childHear(sync);
        return key == "k\r" ? 0 : 2;
    });
    ASSERT_TRUE(door.waitByte('o'));
    EXPECT_TRUE(pty.isRaw());
    writeAll(pty.master, "k\r");
    std::string got;
    EXPECT_TRUE(readUntil(pty.master, got, "\r\n"));
    // "got " + "k\r" + "\r\n"; an echo would put the key in front, and output processing would add
    // another CR before the LF.
    EXPECT_EQ(got, "got k\r\r\n") << "no echo, CR stays CR, CR LF stays CR LF";
    door.sendByte('c');
    ASSERT_TRUE(door.waitByte('d'));
    EXPECT_TRUE(pty.asFound());
    door.sendByte('e');
    EXPECT_EQ(door.wait(), 0);
}

TEST(StdioLink, ThePtyComesBackAsFoundOnAnEndWithoutRelease)
{
    CookedPty pty;
    ChildDoor door;
    startOnPty(door, pty, "COM1=stdio", [](int sync) {
        childSay(sync, 'o');
        childHear(sync);
        return 5;  // ends through halt with the port still open
    });
    ASSERT_TRUE(door.waitByte('o'));
    // Without this check, a driver that never touched the modes would pass the comparison at the
    // end.
    EXPECT_TRUE(pty.isRaw());
    door.sendByte('x');
    EXPECT_EQ(door.wait(), 5);
    EXPECT_TRUE(pty.asFound());
}

TEST(StdioLink, HangUpIsCarrierLossNotTheEndOfTheRun)
{
    struct Case { const char* name; bool closeMaster; };
    for (const Case c : {Case{"SIGHUP from the host", false}, Case{"the pty closes", true}}) {
        CookedPty pty;
        ChildDoor door;
        startOnPty(door, pty, "", [](int sync) {
            childSay(sync, 'o');
            return pumpUntil([] { return !driverCarrier(); }) ? 0 : 2;
        });
        ASSERT_TRUE(door.waitByte('o')) << c.name;
        // The parent's own slave goes first, leaving the door's descriptors as the ones under
        // test.
        close(pty.slave);
        pty.slave = -1;
        if (c.closeMaster) {
            close(pty.master);
            pty.master = -1;
        } else {
            kill(door.pid, SIGHUP);
        }
        EXPECT_EQ(door.wait(), 0) << c.name;
    }
}

TEST(StdioLink, DroppingDtrHangsThePtyUpWhileTheDoorStillRuns)
{
    CookedPty pty;
    ChildDoor door;
    startOnPty(door, pty, "", [](int sync) {
        driverSend("last words\r\n");
        driverCall(kFossilFlushOutput);
        driverCall(kFossilSetDtr, 0);
        childSay(sync, driverCarrier() ? 'c' : 'h');
        childHear(sync);
        return 0;
    });
    // The master sees a hang-up only when the last slave descriptor is closed, so the parent's
    // copy must not linger.
    close(pty.slave);
    pty.slave = -1;
    ASSERT_TRUE(door.waitByte('h'));
    std::string got;
    EXPECT_TRUE(readToEnd(pty.master, got, 2000)) << "the host sees the line hang up";
    EXPECT_EQ(got, "last words\r\n");
    // Sent only after the hang-up was read: an exiting child would close its descriptors anyway
    // and prove nothing.
    door.sendByte('e');
    EXPECT_EQ(door.wait(), 0);
}

TEST(StdioLink, PipesPassCrLfUnchangedAndEndOfFileIsCarrierLoss)
{
    int toDoor[2], fromDoor[2];
    ASSERT_EQ(pipe(toDoor), 0);
    ASSERT_EQ(pipe(fromDoor), 0);
    ChildDoor door;
    door.start(toDoor[0], fromDoor[1], false, [](int) {
        useRealDriver("COM2=stdio");
        // Ports count from 0, so COM2 is port 1 in every call here.
        if (!driverOpen(1))
            return 1;
        std::string key = driverReceive("\n", 5000, 1);
        driverSend("a\r\nb" + key, 1);
        driverCall(kFossilFlushOutput, 0, 1);
        if (!pumpUntil([] { return !driverCarrier(1); }))
            return 2;
        return 0;
    });
    close(toDoor[0]);
    // While the parent held this write end, reading the door's output to its end could not finish.
    close(fromDoor[1]);
    setNonBlocking(fromDoor[0]);
    writeAll(toDoor[1], "x\r\n");
    std::string got;
    EXPECT_TRUE(readUntil(fromDoor[0], got, "b"));
    // Closed only after the reply has begun, so the key was taken before the end of file.
    close(toDoor[1]);
    EXPECT_EQ(door.wait(), 0);
    readToEnd(fromDoor[0], got);
    EXPECT_EQ(got, "a\r\nbx\r\n");
    close(fromDoor[0]);
}

TEST(StdioLink, SuspendHandsTheLineOverAsFoundAndResumeTakesItBack)
{
    CookedPty pty;
    ChildDoor door;
    startOnPty(door, pty, "", [](int sync) {
        driverSend("before\r\n");
        fossilDriverSuspend();
        // O_NONBLOCK belongs to the open file, which duplicated and inherited descriptors share,
        // so a child program would be stuck with it.
        int fl = fcntl(0, F_GETFL);
        childSay(sync, 's');
        childHear(sync);  // the "editor" has read its key from fd 0 meanwhile
        fossilDriverResume();
        childSay(sync, 'r');
        std::string key = driverReceive("2");
        driverCall(kFossilDeinitialise);
        return (fl & O_NONBLOCK) == 0 && key == "2" ? 0 : 2;
    });
    ASSERT_TRUE(door.waitByte('s'));
    EXPECT_TRUE(pty.asFound()) << "cooked while the child program runs";
    std::string got;
    // Output written after the return to cooked mode would arrive as "before\r\r\n" and not match.
    EXPECT_TRUE(readUntil(pty.master, got, "before\r\n")) << "queued output went out first";
    writeAll(pty.master, "1\n");
    char line[16] = {};
    EXPECT_EQ(read(pty.slave, line, sizeof line), 2) << "the editor reads the line, the driver does not";
    door.sendByte('g');
    ASSERT_TRUE(door.waitByte('r'));
    EXPECT_TRUE(pty.isRaw());
    // No newline follows, so a line still in cooked mode would hold this key back.
    writeAll(pty.master, "2");
    EXPECT_EQ(door.wait(), 0);
}

TEST(StdioLink, WaitingForATelnetCallerEndsOnSigterm)
{
    unsigned port = freeTcpPort();
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    ChildDoor door;
    door.start(null, null, false, [port](int sync) {
        useRealDriver("COM1=telnet-listen:127.0.0.1:" + std::to_string(port));
        // Said before the open, because that call blocks until a caller comes.
        childSay(sync, 'w');
        driverOpen();
        return 0;
    });
    ASSERT_TRUE(door.waitByte('w'));
    sleepsWithin(door.pid, 100);  // the wait for a caller has begun
    kill(door.pid, SIGTERM);
    // 143 is 128 + 15, SIGTERM's number; a wait that simply returned would give 0.
    EXPECT_EQ(door.wait(3000), 143);
    close(null);
}

// Fixed fault: a caller who stays connected but reads nothing held the door in
// the transmit wait for good, deaf to the sysop's Ctrl-Break.
TEST(StdioLink, CtrlBreakEndsATransmitWaitOnACallerWhoReadsNothing)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ChildDoor door;
    door.start(sv[1], sv[1], false, [](int sync) {
        useRealDriver("COM1=stdio");
        if (!driverOpen())
            return 1;
        childSay(sync, 'o');
        driverSend(std::string(4 << 20, 'x'));  // far more than the socket and the ring hold
        return 0;
    });
    // sv[0] stays open and unread until the end: closing it would make this a lost carrier, not a
    // full line.
    close(sv[1]);
    ASSERT_TRUE(door.waitByte('o'));
    sleepsWithin(door.pid, 200);  // the line is full and the door waits for room
    kill(door.pid, SIGINT);
    // The body itself returns only 0 or 1, so 255 shows that the send was broken off.
    EXPECT_EQ(door.wait(5000), 255);
    close(sv[0]);
}
