// The driver's tcp: link against a real listening socket on 127.0.0.1: the
// door's bytes both ways, telnet on it, and the end of the connection.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unistd.h>

#include "tests/support/link_support.h"

// Runs the driver in the test process against a listener that SetUp makes on a port of its own.
// open writes the port map with an optional prefix, opens COM1 and accepts the connection, leaving
// the test the far end in conn. TearDown releases the port before it closes the sockets, and skips
// those a test has closed and set to -1.
struct TcpLink : ::testing::Test {
    int host = -1, conn = -1;
    unsigned port = 0;
    void SetUp() override { host = listenLoopback(port); }
    void TearDown() override
    {
        driverCall(kFossilDeinitialise);
        unsetenv("KAVREL_PORTS");
        for (int fd : {host, conn})
            if (fd >= 0)
                close(fd);
    }
    bool open(const std::string& prefix)
    {
        useRealDriver("COM1=" + prefix + "tcp:127.0.0.1:" + std::to_string(port));
        bool opened = driverOpen();
        // Accepting after the open works because the kernel completes a connection to a listening
        // socket before anyone accepts it.
        conn = acceptWithin(host, 1000);
        return opened && conn >= 0;
    }
};

TEST_F(TcpLink, BytesGoBothWaysUnchanged)
{
    ASSERT_TRUE(open(""));
    // The length is given because the data ends in a NUL, which a plain literal would lose.
    driverSend(std::string("A\r\n\xff\x00", 5));
    driverCall(kFossilFlushOutput);
    std::string got;
    EXPECT_TRUE(readUntil(conn, got, std::string("\xff\x00", 2)));
    EXPECT_EQ(got, std::string("A\r\n\xff\x00", 5));
    writeAll(conn, "key\xff");
    EXPECT_EQ(driverReceive("\xff"), "key\xff");
}

// The host that listens for its door has its caller already: the door
// offers nothing of its own and answers what it is asked.
TEST_F(TcpLink, WithTelnetTheDoorAnswersAndDoublesIac)
{
    ASSERT_TRUE(open("telnet:"));
    driverSend("x\xff");
    driverCall(kFossilFlushOutput);
    std::string got;
    EXPECT_TRUE(readUntil(conn, got, "x\xff\xff"));
    EXPECT_EQ(got, "x\xff\xff") << "no offers of the door's own";
    writeAll(conn, "\xff\xfb\x01k\r\n");  // WILL ECHO, then a key and Enter
    EXPECT_EQ(driverReceive("\r"), "k\r");
    driverSend("y");
    driverCall(kFossilFlushOutput);
    got.clear();
    EXPECT_TRUE(readUntil(conn, got, "y"));
    EXPECT_EQ(got, "\xff\xfe\x01y") << "DONT ECHO: the door echoes, the caller must not";
}

TEST_F(TcpLink, TheHostClosingIsCarrierLossAndDtrDropClosesIt)
{
    ASSERT_TRUE(open(""));
    EXPECT_TRUE(driverCarrier());
    close(conn);
    conn = -1;
    EXPECT_TRUE(pumpUntil([] { return !driverCarrier(); }));
    // The port is released first so that the second open makes a new connection.
    driverCall(kFossilDeinitialise);

    ASSERT_TRUE(open(""));
    driverCall(kFossilSetDtr, 0);
    std::string rest;
    EXPECT_TRUE(readToEnd(conn, rest));
    EXPECT_FALSE(driverCarrier());
}

TEST_F(TcpLink, ARefusedConnectionIsNoDriverAndNamed)
{
    // The port number is kept but nobody listens on it now, so the connect is refused.
    close(host);
    host = -1;
    useRealDriver("COM1=tcp:127.0.0.1:" + std::to_string(port));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(driverOpen());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Connection refused"), std::string::npos) << err;
}
