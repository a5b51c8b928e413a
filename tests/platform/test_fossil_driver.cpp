// The real FOSSIL driver over real links: socketpairs and pipes through fd:N,
// a pty as the serial device, and what each does at carrier loss, DTR drop,
// flush and purge.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "doorkit/door_state.h"
#include "doorkit/fossil.h"
#include "tests/support/harness.h"
#include "tests/support/link_support.h"
#include "tests/support/recording_driver.h"

// Each test hands its link to useRealDriver, opens the port, and drives it through driverCall
// while holding the caller's end itself. The driver's ports and the KAVREL_PORTS setting outlive a
// test, so they are cleared after each one.
struct RealDriver : ::testing::Test {
    void SetUp() override { resetDoorForTest(); }
    void TearDown() override
    {
        // Ports are numbered from 0, so these are COM1 to COM4. All four are released whatever the
        // test opened, so an ASSERT that leaves a test early does not leave its port open for the
        // next.
        for (uint16_t dx = 0; dx < 4; dx++)
            driverCall(kFossilDeinitialise, 0, dx);
        unsetenv("KAVREL_PORTS");
    }
};

// A socketpair caller whose other end is handed to the door as a host does.
struct SocketLink : CallerEnd {
    // The door's end has to be inheritable: the driver refuses a close-on-exec descriptor as one
    // no host handed over.
    SocketLink()
    {
        socketPair(*this);
        inheritable(childFd);
    }
    std::string ports() const { return "COM1=fd:" + std::to_string(childFd); }
};

// A pty caller; the door gets the slave by path, as a serial device.
struct PtyLink : CallerEnd {
    std::string path;
    explicit PtyLink(bool raw = true)
    {
        ptyPair(*this, raw);
        // ttyname answers in a buffer of its own that a later call may overwrite; the string keeps
        // a copy, good even after the child side is closed.
        path = ttyname(childFd);
    }
};

// The caller hangs up while the door (this test's thread) waits in the
// driver: once it sleeps there, and by ms at the latest.
static std::thread hangUpInTheWait(CallerEnd& c, int ms)
{
    // Taken on the calling thread: inside the lambda gettid would name the new thread, and the
    // hang-up would watch itself sleep.
    int waiter = static_cast<int>(gettid());
    // The thread holds c by reference, so the caller must join it before the link goes out of
    // scope.
    return std::thread([&c, ms, waiter] {
        sleepsWithin(waiter, ms);
        c.hangUp();
    });
}

TEST_F(RealDriver, ASocketThroughFdCarriesBytesUnchangedBothWays)
{
    SocketLink s;
    useRealDriver(s.ports());
    ASSERT_TRUE(driverOpen());
    EXPECT_TRUE(driverCarrier());

    // The length is given because of the NUL inside: 5 letters, CR, LF, FFh, 00h and the mark make
    // 10 bytes, where a plain literal would end after 8.
    writeAll(s.fd, std::string("hello\r\n\xff\x00!", 10));
    EXPECT_EQ(driverReceive("!"), std::string("hello\r\n\xff\x00!", 10));

    driverSend(std::string("A\r\nB\xff\x00", 6));
    driverCall(kFossilFlushOutput);
    std::string got;
    EXPECT_TRUE(readUntil(s.fd, got, std::string("B\xff\x00", 3)));
    EXPECT_EQ(got, std::string("A\r\nB\xff\x00", 6));
    EXPECT_EQ(regHigh(driverCall(kFossilRequestStatus).ax) & (kFossilRoomToSend | kFossilOutputEmpty), kFossilRoomToSend | kFossilOutputEmpty);  // room, and nothing left to send

    driverCall(kFossilDeinitialise);
    // F_GETFD answers -1 for a closed descriptor and 1 for one marked close-on-exec, so 0 says it
    // is open and still inheritable.
    EXPECT_EQ(fcntl(s.childFd, F_GETFD), 0) << "the host's descriptor stays open";
    EXPECT_EQ(fcntl(s.childFd, F_GETFL) & O_NONBLOCK, 0) << "and as it was found";
}

TEST_F(RealDriver, TheStatusCallMovesNothing)
{
    SocketLink s;
    useRealDriver(s.ports());
    ASSERT_TRUE(driverOpen());
    writeAll(s.fd, "k");
    // Time for the byte to be ready in the socket, so that the polls below could find it if the
    // status call did read.
    usleep(20000);
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(regHigh(driverCall(kFossilRequestStatus).ax) & kFossilDataReady, 0) << "only the background moves bytes";
    EXPECT_EQ(driverReceive("k"), "k");
}

// A byte sent answers with the port's status as the status call gives it,
// whichever port the call before was for, with the ring filling up, with a
// key waiting, and once the caller has gone; each port's bytes reach its own
// caller in order.
TEST_F(RealDriver, EachByteSentAnswersTheStatusAndGoesToItsOwnPort)
{
    SocketLink one, two;
    useRealDriver(one.ports() + ",COM2=fd:" + std::to_string(two.childFd));
    ASSERT_TRUE(driverOpen(0));
    ASSERT_TRUE(driverOpen(1));
    writeAll(two.fd, "k");
    // This key is left unread on the second port to the end of the loop, so the data-ready bit
    // must show in every answer for port 1 and in none for port 0. An answer taken from the wrong
    // port shows up at once.
    EXPECT_TRUE(pumpUntil([] { return (regHigh(driverCall(kFossilRequestStatus, 0, 1).ax) & kFossilDataReady) != 0; }));
    std::string toOne, toTwo;
    for (int i = 0; i < 13000; i++) {  // more than the ring holds: later bytes wait for room
        // Every third byte goes to COM2: 4334 of the 13000, and 8666 to COM1. The port changes
        // often enough that a status remembered from the call before would be caught.
        uint16_t dx = (i % 3 == 0) ? 1 : 0;
        char b = static_cast<char>('a' + i % 26);
        (dx == 0 ? toOne : toTwo) += b;
        uint16_t answer = driverCall(kFossilTransmit, static_cast<uint8_t>(b), dx).ax;
        // The status call moves no bytes, so asking right after the transmit must give the same
        // word.
        ASSERT_EQ(answer, driverCall(kFossilRequestStatus, 0, dx).ax) << "byte " << i;
        ASSERT_EQ(regHigh(answer) & kFossilDataReady, dx == 1 ? kFossilDataReady : 0) << "byte " << i;
        ASSERT_EQ(regHigh(answer) & kFossilOutputEmpty, 0) << "byte " << i;
    }
    // The end marks start with a character that is not among the letters sent, so readUntil cannot
    // stop early.
    driverSend("#1", 0);
    driverSend("#2", 1);
    driverCall(kFossilFlushOutput, 0, 0);
    driverCall(kFossilFlushOutput, 0, 1);
    std::string gotOne, gotTwo;
    EXPECT_TRUE(readUntil(one.fd, gotOne, "#1"));
    EXPECT_TRUE(readUntil(two.fd, gotTwo, "#2"));
    EXPECT_EQ(gotOne, toOne + "#1");
    EXPECT_EQ(gotTwo, toTwo + "#2");

    one.hangUp();
    // The loss shows only once the driver has had a chance to look at the link, hence the pumping
    // before the transmit below.
    EXPECT_TRUE(pumpUntil([] { return !driverCarrier(0); }));
    uint16_t gone = driverCall(kFossilTransmit, 'x', 0).ax;
    EXPECT_EQ(regLow(gone) & kFossilCarrierDetect, 0);
    EXPECT_EQ(gone, driverCall(kFossilRequestStatus, 0, 0).ax);
}

TEST_F(RealDriver, ThePtySerialDeviceGetsTheRateRawEightBitsAndHardwareFlow)
{
    // Left cooked, so the raw settings found below are the driver's doing. childFd stays open
    // throughout: settings belong to the tty, not to a descriptor, so they can be read here while
    // the driver has the device open by its path.
    PtyLink pty(false);
    struct termios before;
    tcgetattr(pty.childFd, &before);
    useRealDriver("COM3=" + pty.path);
    struct Case { uint16_t baud; speed_t speed; };
    // The rate is a 16-bit field, so 115200 arrives as 115200 - 65536 = 49664 and must still give
    // B115200. 28800 has no termios constant and takes the next rate up, 38400.
    const Case cases[] = {{2400, B2400}, {19200, B19200}, {38400, B38400}, {57600, B57600},
                          {49664, B115200}, {300, B300}, {28800, B38400}};
    for (const Case& c : cases) {
        door.comPort = 2;
        door.baudRate = c.baud;
        ASSERT_TRUE(fossilInit()) << c.baud;
        struct termios t;
        tcgetattr(pty.childFd, &t);
        EXPECT_EQ(cfgetospeed(&t), c.speed) << c.baud;
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
        EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
        // CLOCAL has the tty ignore the modem control lines.
        EXPECT_NE(t.c_cflag & CLOCAL, 0u);
        EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        fossilDeinit();
        tcgetattr(pty.childFd, &t);
        EXPECT_EQ(cfgetospeed(&t), cfgetospeed(&before)) << "released as found";
        EXPECT_EQ(t.c_lflag, before.c_lflag);
        EXPECT_EQ(t.c_cflag, before.c_cflag);
    }
}

TEST_F(RealDriver, ACookedTtyIsRawWhileOpenAndCookedAgainAfter)
{
    PtyLink pty(false);  // as a host hands it over: echo, line editing, CR/LF mapping, signal keys
    struct termios found;
    tcgetattr(pty.childFd, &found);
    // Were the tty raw already, the checks below would prove nothing.
    ASSERT_NE(found.c_lflag & ICANON, 0u);
    // The door gets a duplicate, which the test closes itself at the end; the tty's settings are
    // still seen through childFd.
    int fd = inheritable(dup(pty.childFd));
    useRealDriver("COM1=fd:" + std::to_string(fd));
    ASSERT_TRUE(driverOpen());

    struct termios t;
    tcgetattr(pty.childFd, &t);
    EXPECT_EQ(t.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);

    // Ctrl-C, Ctrl-S, Ctrl-Z and CR come through as keys, and nothing is echoed.
    writeAll(pty.fd, "a\rb\x03\x13\x1a\x7f");
    // DEL is sent last and so serves as the end mark; with line editing on it would have erased
    // the character before it.
    EXPECT_EQ(driverReceive("\x7f"), "a\rb\x03\x13\x1a\x7f");
    driverSend("x\r\ny\n");
    driverCall(kFossilFlushOutput);
    std::string got;
    // With output processing on, LF would go out as CR LF, and "y\n" would never appear.
    EXPECT_TRUE(readUntil(pty.fd, got, "y\n"));
    EXPECT_EQ(got, "x\r\ny\n") << "no echo, and no CR CR LF";

    driverCall(kFossilDeinitialise);
    tcgetattr(pty.childFd, &t);
    EXPECT_EQ(t.c_iflag, found.c_iflag);
    EXPECT_EQ(t.c_oflag, found.c_oflag);
    EXPECT_EQ(t.c_lflag, found.c_lflag);
    EXPECT_EQ(t.c_cflag, found.c_cflag);
    EXPECT_EQ(0, std::memcmp(t.c_cc, found.c_cc, sizeof t.c_cc));
    close(fd);
}

static long residentKb()
{
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f != nullptr) {
        // The first two fields are the total and the resident size in pages; the first is read
        // only to get to the second. With 4096-byte pages, 500 resident pages give 2000 KB.
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Writes without touching the heap, so only the driver could make memory grow.
static void writeRaw(int fd, const char* p, size_t n)
{
    while (n > 0) {
        // A write may take only part of the bytes, so the loop goes on from where it stopped. A
        // full socket or a signal means a short sleep and another try; any other error, such as a
        // caller who has gone, ends it.
        ssize_t w = write(fd, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<size_t>(w);
        } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            usleep(100);
        }
    }
}

// Each kind of link, with the way its far end goes away.
struct LinkCase {
    const char* name;
    std::function<std::string()> setUp;   // returns KAVREL_PORTS
    std::function<void()> peerCloses;
};

TEST_F(RealDriver, CarrierIsLostWhenThePeerGoesAwayForEveryKind)
{
    SocketLink sock, tsock;
    PtyLink dev;
    int pipeIn[2], pipeOut[2];
    ASSERT_EQ(pipe(pipeIn), 0);
    ASSERT_EQ(pipe(pipeOut), 0);
    inheritable(pipeIn[0]);
    std::string devicePath = dev.path;
    // The path can still be opened afterwards, since the test keeps the pty's other end.
    dev.closeChildSide();
    const LinkCase cases[] = {
        {"socket fd", [&] { return sock.ports(); }, [&] { sock.hangUp(); }},
        {"telnet socket fd", [&] { return "COM1=telnet:fd:" + std::to_string(tsock.childFd); },
         [&] { tsock.hangUp(); }},
        {"pty device", [&] { return "COM1=" + devicePath; }, [&] { dev.hangUp(); }},
    };
    for (const LinkCase& c : cases) {
        useRealDriver(c.setUp());
        ASSERT_TRUE(driverOpen()) << c.name;
        // The condition is never true, so this pumps for the full 30 ms: a driver that wrongly
        // took a quiet line for a lost one would show it here.
        pumpUntil([] { return false; }, 30);
        EXPECT_TRUE(driverCarrier()) << c.name;
        c.peerCloses();
        EXPECT_TRUE(pumpUntil([] { return !driverCarrier(); })) << c.name;
        // With the caller gone, output is thrown away at once: nothing waits.
        driverSend(std::string(3 * 4096, 'x'));
        EXPECT_EQ(regHigh(driverCall(kFossilRequestStatus).ax) & kFossilOutputEmpty, kFossilOutputEmpty) << c.name;
        // Must come back although nobody is there to take the output.
        driverCall(kFossilFlushOutput);
        driverCall(kFossilDeinitialise);
    }
    // A pipe carries no caller (nor a carrier to lose): fd: on one has no driver.
    useRealDriver("COM1=fd:" + std::to_string(pipeIn[0]));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(driverOpen());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("a pipe, which carries no caller"), std::string::npos);
    close(pipeIn[1]);
    close(pipeIn[0]);
    close(pipeOut[0]);
    close(pipeOut[1]);
}

TEST_F(RealDriver, TransmitWaitingForRoomReturnsWhenTheCallerHangsUp)
{
    SocketLink s;
    useRealDriver(s.ports());
    ASSERT_TRUE(driverOpen());
    std::thread peer = hangUpInTheWait(s, 200);
    // Nobody reads the other end, so these 4 MB can never all be sent: only the hang-up lets the
    // call return.
    driverSend(std::string(4 << 20, 'x'));  // far more than the socket and the ring hold
    peer.join();
    EXPECT_FALSE(driverCarrier());
}

TEST_F(RealDriver, DroppingDtrEndsTheConnection)
{
    {
        SocketLink s;
        useRealDriver(s.ports());
        ASSERT_TRUE(driverOpen());
        driverCall(kFossilSetDtr, 0x00);
        EXPECT_FALSE(driverCarrier());
        std::string rest;
        // Read before the port is released, so it is the DTR drop itself that ends the stream.
        EXPECT_TRUE(readToEnd(s.fd, rest)) << "the caller sees the line close";
        driverCall(kFossilDeinitialise);
    }
    {
        PtyLink pty;
        useRealDriver("COM1=" + pty.path);
        // A pty's master sees a hang-up only when the last slave descriptor is closed. The test's
        // own must go, or the driver letting go of the line would not show.
        pty.closeChildSide();
        ASSERT_TRUE(driverOpen());
        driverCall(kFossilSetDtr, 0x00);
        EXPECT_FALSE(driverCarrier());
        std::string rest;
        EXPECT_TRUE(readToEnd(pty.fd, rest)) << "the pty hangs up";
        driverCall(kFossilDeinitialise);
    }
}

TEST_F(RealDriver, FlushDeliversEverythingQueuedBeforeThePortIsReleased)
{
    PtyLink pty;
    useRealDriver("COM1=" + pty.path);
    ASSERT_TRUE(driverOpen());
    std::string sent;
    for (int i = 0; i < 10000; i++)
        sent += static_cast<char>('a' + i % 26);
    sent += "<end>";
    driverSend(sent);  // more than the ring: transmit waits for room, moving bytes
    driverCall(kFossilFlushOutput);
    driverCall(kFossilDeinitialise);
    // Read only after the release: a byte the flush had left in the driver's ring would be missing
    // here.
    std::string got;
    readUntil(pty.fd, got, "<end>", 3000);
    EXPECT_EQ(got.size(), sent.size());
    // A plain comparison, so that a failure does not print both 10005-byte strings.
    EXPECT_TRUE(got == sent);
}

TEST_F(RealDriver, PurgeThrowsAwayWhatWasNotSent)
{
    SocketLink s;
    useRealDriver(s.ports());
    ASSERT_TRUE(driverOpen());
    driverSend("kept");
    driverCall(kFossilFlushOutput);
    // Not flushed, so it is still in the driver's ring when the purge comes.
    driverSend("thrown away");
    driverCall(kFossilPurgeOutput);
    std::string got;
    EXPECT_TRUE(readUntil(s.fd, got, "kept"));
    // Once the caller has what was kept, nothing is left to send.
    EXPECT_EQ(regHigh(driverCall(kFossilRequestStatus).ax) & kFossilOutputEmpty, kFossilOutputEmpty);
    // With the ring purged this has nothing to send; bytes the purge had missed would reach the
    // caller here and spoil the last check.
    driverCall(kFossilFlushOutput);
    driverCall(kFossilDeinitialise);
    // The test's copy of the door's end has to be closed too, or readToEnd would find no end of
    // stream.
    s.closeChildSide();
    readToEnd(s.fd, got);
    EXPECT_EQ(got, "kept");
}

TEST_F(RealDriver, ReceiveWithWaitComesBackWhenCarrierGoes)
{
    SocketLink s;
    useRealDriver(s.ports());
    ASSERT_TRUE(driverOpen());
    std::thread peer = hangUpInTheWait(s, 100);
    // Nothing is ever written to this link, so only the lost carrier can end the wait.
    FossilRegs r = driverCall(kFossilReceive);
    peer.join();
    EXPECT_EQ(regHigh(r.ax) & kFossilTimedOut, kFossilTimedOut) << "no character";
}

TEST_F(RealDriver, TenMegabytesOfInputKeepMemoryFixedAndArriveInOrder)
{
    SocketLink s;
    useRealDriver(s.ports());
    ASSERT_TRUE(driverOpen());
    // A whole number of chunks, 10485760 / 65536 = 160, so the sender stops at exactly the count
    // the reader waits for.
    constexpr size_t kTotal = 10u << 20;
    long before = residentKb();
    std::thread flood([&] {
        static char chunk[65536];
        for (size_t sent = 0; sent < kTotal; sent += sizeof chunk) {
            // The pattern repeats every 251 bytes, which does not divide the chunk size: the
            // second chunk starts at 65536 % 251 = 25. A chunk lost or swapped therefore breaks
            // the sequence, which a period of 256 would hide.
            for (size_t i = 0; i < sizeof chunk; i++)
                chunk[i] = static_cast<char>((sent + i) % 251);
            writeRaw(s.fd, chunk, sizeof chunk);
        }
    });
    size_t got = 0;
    bool inOrder = true;
    pumpUntil(
        [&] {
            // Receive waits when there is no character, so it is called only while the status
            // shows one; otherwise the pumping would stall here.
            while (regHigh(driverCall(kFossilRequestStatus).ax) & kFossilDataReady) {
                uint8_t b = regLow(driverCall(kFossilReceive).ax);
                inOrder = inOrder && b == got % 251;
                got++;
            }
            return got == kTotal;
        },
        60000);
    flood.join();
    EXPECT_EQ(got, kTotal);
    EXPECT_TRUE(inOrder);
    EXPECT_LT(residentKb() - before, 2048) << "the driver holds only its fixed rings";
}

TEST_F(RealDriver, BadSettingsAreNamedAndTheDoorIsToldThereIsNoDriver)
{
    struct Case { std::string ports; uint16_t dx; std::string named; };
    // A descriptor that came from a host has survived an exec, so one marked close-on-exec cannot
    // have been handed over.
    int cloexec = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const Case cases[] = {
        {"COM1=stdoi", 0, "COM1=stdoi"},
        {"COM1=/dev/no-such-serial-port", 0, "No such file or directory"},
        {"COM1=/dev/null", 0, "not a serial device"},
        {"COM1=fd:999", 0, "Bad file descriptor"},
        {"COM1=fd:" + std::to_string(cloexec), 0, "not a descriptor handed over by the host"},
        {"COM1=stdio,CMO2=stdio", 1, "CMO2=stdio"},
        {"COM1=telnet-listen:192.0.2.1:2323", 0, "telnet-listen:192.0.2.1:2323"},
    };
    for (const Case& c : cases) {
        useRealDriver(c.ports);
        ::testing::internal::CaptureStderr();
        resetDoorForTest();
        // Counted from 0: the misspelt CMO2 case opens port 1, COM2, and the entry that failed to
        // name it must be the one reported, though COM1 beside it is well formed.
        door.comPort = static_cast<int16_t>(c.dx);
        door.baudRate = 2400;
        bool ok = fossilInit();
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok) << c.ports;
        EXPECT_NE(err.find(c.named), std::string::npos) << c.ports << ": " << err;
    }
    close(cloexec);
}
