// The caller's character set on the real driver: utf8 translated both ways on
// a socket, the door-wide setting and the prefix, and auto asked of a real
// terminal emulator on a pty, which answers as a UTF-8 or a code-page-437
// terminal, or not at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/door_run.h"
#include "tests/support/harness.h"
#include "tests/support/link_support.h"

struct CharsetLink : ::testing::Test {
    CallerEnd peer;
    void SetUp() override
    {
        CallerEnd::socketPair(peer);
        inheritable(peer.childFd);
    }
    void TearDown() override
    {
        driverCall(kFossilDeinitialise);
        unsetenv("KAVREL_PORTS");
        unsetenv("KAVREL_CHARSET");
    }
    void open(const std::string& link)
    {
        useRealDriver("COM1=" + link + std::to_string(peer.childFd));
        ASSERT_TRUE(driverOpen());
    }
    std::string sent(const std::string& page, const std::string& want)
    {
        driverSend(page);
        driverCall(kFossilFlushOutput);
        std::string got;
        readUntil(peer.fd, got, want);
        return got;
    }
};

TEST_F(CharsetLink, Utf8GoesOutAsCharactersAndTheDoorCountsItsOwnBytes)
{
    open("utf8:fd:");
    EXPECT_EQ(sent("\xC9\xCD\xBB\r\n\xB0\xB1\xB2", "\u2592\u2593"), "\u2554\u2550\u2557\r\n\u2591\u2592\u2593");
    // More than the ring holds, each byte three on the wire: all of it, in order.
    std::string page(10000, '\xB0');
    std::string want;
    for (int i = 0; i < 10000; i++)
        want += "\u2591";
    std::string got = sent(page + "!", "!");
    EXPECT_EQ(got, want + "!");
    EXPECT_EQ(regHigh(driverCall(kFossilRequestStatus).ax) & (kFossilRoomToSend | kFossilOutputEmpty), kFossilRoomToSend | kFossilOutputEmpty) << "room, and nothing left to send";
}

TEST_F(CharsetLink, TypedUtf8ArrivesAsThePagesBytesEvenCutBetweenWrites)
{
    open("utf8:fd:");
    writeAll(peer.fd, "Caf\xC3");
    pumpUntil([] { return false; }, 50);
    writeAll(peer.fd, "\xA9 \xE2\x82\xAC!");  // the euro sign has no byte: dropped
    EXPECT_EQ(driverReceive("!"), "Caf\x82 !");
}

TEST_F(CharsetLink, WithTelnetUtf8NeedsNoDoublingAndCommandsAreStillTakenOut)
{
    open("utf8:telnet:fd:");
    std::string got = sent("\xFF\xDB", "\u2588");
    EXPECT_NE(got.find("\u00A0\u2588"), std::string::npos) << "the no-break space is C2 A0, no IAC";
    writeAll(peer.fd, "\xFF\xFD\x01\xC3\xA9\r\n");  // DO ECHO, e acute, Enter
    EXPECT_EQ(driverReceive("\r"), "\x82\r");
}

TEST_F(CharsetLink, TheDoorWideSettingAndThePrefixThatWins)
{
    setenv("KAVREL_CHARSET", "utf8", 1);
    open("fd:");
    EXPECT_EQ(sent("\xC9", "\u2554"), "\u2554");
    driverCall(kFossilDeinitialise);
    open("cp437:fd:");
    EXPECT_EQ(sent("\xC9", "\xC9"), "\xC9");
}

TEST_F(CharsetLink, ABadDoorWideSettingIsNamedAndTheBytesStayThePages)
{
    setenv("KAVREL_CHARSET", "UTF-8", 1);
    ::testing::internal::CaptureStderr();
    open("fd:");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("KAVREL_CHARSET=UTF-8"), std::string::npos) << err;
    EXPECT_EQ(sent("\xC9", "\xC9"), "\xC9");
}

// --- auto, asked of a terminal on a pty ---

enum class Terminal { Utf8, Cp437, Silent };

struct AskedTerminal {
    int master = -1, slave = -1;
    std::string received;
    VtScreen screen{25, 80};
    Terminal kind;
    bool typed = false;
    explicit AskedTerminal(Terminal k) : kind(k)
    {
        openpty(&master, &slave, nullptr, nullptr, nullptr);
        fcntl(master, F_SETFD, FD_CLOEXEC);
        setNonBlocking(master);
    }
    ~AskedTerminal()
    {
        close(master);
        if (slave >= 0)
            close(slave);
    }
    // Reads what the door sent; the emulator answers as its kind would.
    void pump(int ms)
    {
        struct pollfd p = {master, POLLIN, 0};
        char buf[4096];
        while (poll(&p, 1, ms) > 0) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0)
                return;
            std::string got(buf, static_cast<size_t>(n));
            received += got;
            screen.feed(kind == Terminal::Cp437 ? cp437AsUtf8(got) : got);
            if (!typed && received.find("\x1b[6n") != std::string::npos) {
                writeAll(master, "k");  // a key typed while the door asks, ahead of the answer
                typed = true;
            }
            if (kind != Terminal::Silent && !screen.replies.empty())
                writeAll(master, screen.replies);
            screen.replies.clear();
        }
    }
};

// The door asks at 04h, then sends the frame's corner and echoes the keys it
// got (a key typed before the answer among them).
static std::string askAndEcho(AskedTerminal& t)
{
    ChildDoor door;
    door.start(t.slave, t.slave, false, [](int sync) {
        useRealDriver("COM1=auto:stdio");
        if (!driverOpen())
            return 1;
        childSay(sync, 'o');
        driverSend("[\xC9]");
        std::string keys = driverReceive("\r");
        driverSend("got " + keys + "\n");
        driverCall(kFossilFlushOutput);
        driverCall(kFossilDeinitialise);
        return 0;
    });
    close(t.slave);
    t.slave = -1;
    for (int i = 0; i < 300 && t.received.find("\x1b[6n") == std::string::npos; i++)
        t.pump(10);
    struct pollfd p = {door.sync, POLLIN, 0};
    for (int i = 0; i < 500 && poll(&p, 1, 0) == 0; i++)
        t.pump(10);
    EXPECT_TRUE(door.waitByte('o'));
    writeAll(t.master, "\r");
    for (int i = 0; i < 300 && t.received.find("got ") == std::string::npos; i++)
        t.pump(10);
    t.pump(50);
    EXPECT_EQ(door.wait(), 0);
    size_t after = t.received.find("\r        \r");
    EXPECT_NE(after, std::string::npos) << "the question is wiped off";
    return after == std::string::npos ? t.received : t.received.substr(after + 10);
}

TEST(AutoCharset, AUtf8TerminalGetsUtf8)
{
    AskedTerminal t(Terminal::Utf8);
    EXPECT_EQ(askAndEcho(t), "[\u2554]got k\r\n");
    EXPECT_EQ(t.received.find("\r\xC3\xA9\x1b[6n"), 0u) << "asked once, before anything else";
}

TEST(AutoCharset, ACodePage437TerminalGetsThePagesBytes)
{
    AskedTerminal t(Terminal::Cp437);
    EXPECT_EQ(askAndEcho(t), "[\xC9]got k\r\n");
}

TEST(AutoCharset, ATerminalThatDoesNotAnswerGetsThePagesBytes)
{
    AskedTerminal t(Terminal::Silent);
    EXPECT_EQ(askAndEcho(t), "[\xC9]got k\r\n");
}

TEST_F(CharsetLink, ACallerWhoHangsUpWhileAskedLeavesNothingQueued)
{
    std::thread gone([this] {
        std::string q;
        readUntil(peer.fd, q, "\x1b[6n");
        peer.hangUp();
    });
    useRealDriver("COM1=auto:fd:" + std::to_string(peer.childFd));
    EXPECT_TRUE(driverOpen()) << "the port opened; the carrier watch does the rest";
    gone.join();
    EXPECT_FALSE(driverCarrier());
    EXPECT_EQ(regHigh(driverCall(kFossilRequestStatus).ax) & kFossilOutputEmpty, kFossilOutputEmpty) << "nothing waits to be sent";
}
