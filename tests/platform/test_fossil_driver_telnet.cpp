// Telnet links: telnet-listen over loopback TCP and telnet: over an inherited
// socket, with IAC, CR NUL and negotiation both ways, and hostile input.
#include <gtest/gtest.h>

#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "tests/support/link_support.h"
#include "tests/support/recording_driver.h"

static const std::string IAC = "\xff";
static const std::string WILL = "\xfb", WONT = "\xfc", DO = "\xfd", DONT = "\xfe";
static const std::string SB = "\xfa", SE = "\xf0";
static const std::string ECHO_ = std::string(1, '\x01'), SGA = "\x03", BINARY = std::string(1, '\0');
static const std::string NAWS = "\x1f";

// What the door offers as soon as the caller is there.
static const std::string kOffers = IAC + WILL + ECHO_ + IAC + WILL + SGA + IAC + DO + SGA + IAC + WILL + BINARY +
                                   IAC + DO + BINARY + IAC + DO + NAWS;

struct Telnet : ::testing::Test {
    int caller = -1;
    int doorEnd = -1;  // the connection's end the driver reads
    void SetUp() override { resetDoorForTest(); }
    void TearDown() override
    {
        driverCall(kFossilDeinitialise);
        if (caller >= 0)
            close(caller);
        unsetenv("KAVREL_PORTS");
    }
    // A door listening, and a caller connecting to it over loopback TCP.
    void listenAndConnect()
    {
        unsigned port = freeTcpPort();
        useRealDriver("COM1=telnet-listen:127.0.0.1:" + std::to_string(port));
        std::thread callerThread([&] { caller = connectLoopback(port); });
        ::testing::internal::CaptureStderr();
        bool opened = driverOpen();
        std::string said = ::testing::internal::GetCapturedStderr();
        callerThread.join();
        ASSERT_TRUE(opened);
        ASSERT_GE(caller, 0);
        doorEnd = nearEndOf(caller);
        ASSERT_GE(doorEnd, 0);
        EXPECT_NE(said.find("COM1: waiting for a telnet caller on 127.0.0.1:" + std::to_string(port)),
                  std::string::npos)
            << said;
    }
    // The driver has read all the caller wrote: what it makes of it is done,
    // and any key it made is in the ring (driverReceive with no wait sees it).
    void taken() { EXPECT_TRUE(pumpUntilTaken(caller, doorEnd)) << "the driver never read the caller's bytes"; }
    // What the caller has received after the door's output went out.
    std::string callerReads(const std::string& want)
    {
        std::string got;
        pumpUntil([&] {
            readUntil(caller, got, want, 1);
            return got.find(want) != std::string::npos;
        });
        return got;
    }
};

TEST_F(Telnet, ListenOffersEchoGoAheadAndBinaryThenCarriesIacAndCrBothWays)
{
    listenAndConnect();
    EXPECT_EQ(callerReads(kOffers), kOffers);

    // The caller agrees, which must not start a negotiation loop.
    writeAll(caller, IAC + DO + ECHO_ + IAC + DO + SGA + IAC + WILL + SGA + IAC + DO + BINARY + IAC + WILL + BINARY);
    writeAll(caller, "a" + IAC + IAC + "b\r" + std::string(1, '\0') + "c\r\nd\n!");
    // IAC IAC arrives as one FF, CR NUL and CR LF each as one CR, and the LF after d, with no CR
    // before it, stays.
    EXPECT_EQ(driverReceive("!"), "a\xff" "b\rc\rd\n!");

    driverSend("x\xffy\r\n<");
    driverCall(kFossilFlushOutput);
    EXPECT_EQ(callerReads("<"), "x" + IAC + IAC + "y\r\n<") << "IAC doubled, and no reply to agreement";
}

TEST_F(Telnet, CrAndNulSplitAcrossReadsStillFold)
{
    listenAndConnect();
    callerReads(kOffers);
    const std::string pieces[] = {"a\r", std::string(1, '\0'), "b\r", "\n", "c" + IAC, IAC + "d\r", "e"};
    for (const std::string& p : pieces) {
        writeAll(caller, p);
        taken();  // each piece its own read
    }
    EXPECT_EQ(driverReceive("e"), "a\rb\rc\xff" "d\re");
}

TEST_F(Telnet, GarbageNeverReachesTheDoorAsKeys)
{
    listenAndConnect();
    callerReads(kOffers);
    struct Case { const char* name; std::string bytes; std::string reply; };
    const Case cases[] = {
        {"unknown options", IAC + DO + "\x99" + IAC + WILL + "\x42", IAC + WONT + "\x99" + IAC + DONT + "\x42"},
        {"commands", IAC + "\xf1" + IAC + "\xf6" + IAC + "\xf3" + IAC + "\x41", ""},
        {"lone IAC at the end of a read", IAC, ""},
        {"its command in the next read", "\xf1", ""},
        {"subnegotiation", IAC + SB + "\x18" + std::string(1, '\0') + "xterm" + IAC + SE, ""},
        {"IAC IAC inside a subnegotiation", IAC + SB + "\x1f" + IAC + IAC + "zz" + IAC + SE, ""},
        {"malformed IAC inside a subnegotiation", IAC + SB + "\x1f" + "q" + IAC + "w" + "more" + IAC + SE, ""},
        {"a subnegotiation far longer than any buffer", IAC + SB + "\x18" + std::string(100000, 'g') + IAC + SE,
         ""},
    };
    for (const Case& c : cases) {
        writeAll(caller, c.bytes);
        taken();
        std::string got = driverReceive("-", 0);
        EXPECT_EQ(got, "") << c.name;
        if (!c.reply.empty()) {
            driverCall(kFossilFlushOutput);
            EXPECT_EQ(callerReads(c.reply), c.reply) << c.name;
        }
    }
    writeAll(caller, "ok");
    EXPECT_EQ(driverReceive("ok"), "ok") << "the stream is in step after all of it";
}

// The client's window size (NAWS), which an editor's terminal takes: whole
// reports only, IAC doubled inside, anything malformed leaving the last good one.
TEST_F(Telnet, TheClientsWindowSizeIsTakenFromWholeReportsOnly)
{
    listenAndConnect();
    callerReads(kOffers);
    auto naws = [](const std::string& four) { return IAC + SB + NAWS + four + IAC + SE; };
    const std::string z(1, '\0');
    struct Case { const char* name; std::string bytes; int columns, rows; };
    const Case cases[] = {
        {"80 by 25", naws(z + "\x50" + z + "\x19"), 80, 25},
        {"255 columns: IAC doubled", naws(z + IAC + IAC + z + "\x1e"), 255, 30},
        {"three bytes only", IAC + SB + NAWS + z + "\x50" + z + IAC + SE, 255, 30},
        {"five bytes", naws(z + "\x50" + z + "\x19" + "x"), 255, 30},
        {"malformed IAC inside", IAC + SB + NAWS + z + "\x50" + IAC + "w" + z + "\x19" + IAC + SE, 255, 30},
        {"another option's four bytes", IAC + SB + "\x18" + z + "\x50" + z + "\x19" + IAC + SE, 255, 30},
        {"a report cut between reads", IAC + SB + NAWS + z + "\x84", 255, 30},
        {"its end in the next read", z + "\x32" + IAC + SE, 132, 50},
    };
    for (const Case& c : cases) {
        writeAll(caller, c.bytes);
        taken();
        EXPECT_EQ(driverReceive("-", 0), "") << c.name;
        int columns = 0, rows = 0;
        EXPECT_TRUE(fossilDriverCallerWindow(&columns, &rows)) << c.name;
        EXPECT_EQ(columns, c.columns) << c.name;
        EXPECT_EQ(rows, c.rows) << c.name;
    }
}

TEST_F(Telnet, ASubnegotiationWithoutEndSwallowsOnlyItself)
{
    listenAndConnect();
    callerReads(kOffers);
    writeAll(caller, "k" + IAC + SB + "\x18" + std::string(1 << 20, 'g'));
    EXPECT_EQ(driverReceive("k", 2000), "k");
    taken();
    EXPECT_EQ(driverReceive("g", 0), "");
    close(caller);
    caller = -1;
    EXPECT_TRUE(pumpUntil([] { return !driverCarrier(); }));
}

TEST_F(Telnet, AMegabyteOfIacsArrivesWhole)
{
    listenAndConnect();
    callerReads(kOffers);
    std::string plain, wire;
    for (int i = 0; i < (1 << 20); i++) {
        // Every seventh byte, from the first on, is FF and goes on the wire twice: 1,048,576 plain
        // bytes become 1,198,373.
        char c = static_cast<char>(i % 7 == 0 ? 0xFF : 'a' + i % 26);
        plain += c;
        wire += c;
        if (c == '\xff')
            wire += c;
    }
    // The caller writes from its own thread because this is more than the socket buffers can be
    // relied on to hold; a write from the test's thread could wait for a reader that never gets
    // its turn.
    std::thread flood([&] { writeAll(caller, wire + "<end>"); });
    std::string got = driverReceive("<end>", 20000);
    flood.join();
    EXPECT_EQ(got.size(), plain.size() + 5);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both megabyte strings.
    EXPECT_TRUE(got == plain + "<end>");
}

// Regression: the door sent its own WILL/DO offers down a socket the host
// handed over, and a host relaying its caller showed them as junk.  On an
// inherited socket the door only answers: the peer's DO ECHO gets WILL ECHO,
// its WILL ECHO gets DONT ECHO, and nothing goes out unasked.
TEST_F(Telnet, OverAnInheritedSocketTheDoorOnlyAnswers)
{
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    caller = sv[0];
    setNonBlocking(caller);
    int doorFd = inheritable(sv[1]);
    useRealDriver("COM1=telnet:fd:" + std::to_string(doorFd));
    ASSERT_TRUE(driverOpen());
    driverSend("\xff");
    driverCall(kFossilFlushOutput);
    EXPECT_EQ(callerReads(IAC + IAC), IAC + IAC) << "no IAC of the door's own";
    writeAll(caller, IAC + IAC + "\r" + std::string(1, '\0') + IAC + DO + ECHO_ + IAC + WILL + ECHO_ + "k");
    EXPECT_EQ(driverReceive("k"), "\xff\rk");
    driverSend("!");
    driverCall(kFossilFlushOutput);
    EXPECT_EQ(callerReads("!"), IAC + WILL + ECHO_ + IAC + DONT + ECHO_ + "!");
    driverCall(kFossilDeinitialise);
    close(doorFd);
}

TEST_F(Telnet, DroppingDtrClosesTheConnection)
{
    listenAndConnect();
    driverSend("bye");
    driverCall(kFossilFlushOutput);
    driverCall(kFossilSetDtr, 0);
    EXPECT_FALSE(driverCarrier());
    std::string got;
    EXPECT_TRUE(readToEnd(caller, got));
    // The flushed text arrives whole behind the 15 bytes of offers, so dropping DTR cost none of
    // it.
    EXPECT_EQ(got, kOffers + "bye");
}
