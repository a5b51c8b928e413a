// Function 03h's "nothing left to send" over real links: it waits for the
// caller to have the bytes, not only for the ring to pass them on: a socket's
// and a pipe's unread bytes as the kernel counts them, and on a pty (whose
// other end cannot be asked) the time the line's rate needs for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unistd.h>

#include "doorkit/door_state.h"
#include "tests/support/harness.h"
#include "tests/support/link_support.h"
#include "tests/support/recording_driver.h"

namespace {

struct Backlog : ::testing::Test {
    void SetUp() override { resetDoorForTest(); }
    void TearDown() override
    {
        driverCall(kFossilDeinitialise);
        unsetenv("KAVREL_PORTS");
    }
};

bool outputEmpty()
{
    return (regHigh(driverCall(kFossilRequestStatus).ax) & kFossilOutputEmpty) != 0;
}

// Sends bytes and lets the pump hand every one of them to the kernel.
void sendAll(const std::string& bytes)
{
    driverSend(bytes);
    driverCall(kFossilFlushOutput);
}

void drain(int fd, size_t n)
{
    std::string got;
    char buf[4096];
    while (got.size() < n) {
        ssize_t r = read(fd, buf, std::min(sizeof buf, n - got.size()));
        ASSERT_GT(r, 0);
        got.append(buf, static_cast<size_t>(r));
    }
}

TEST_F(Backlog, WhatTheCallerHasNotReadIsStillHeld)
{
    CallerEnd caller;
    CallerEnd::socketPair(caller);
    inheritable(caller.childFd);
    useRealDriver("COM1=fd:" + std::to_string(caller.childFd));
    ASSERT_TRUE(driverOpen());
    EXPECT_TRUE(outputEmpty()) << "nothing sent yet";
    sendAll(std::string(300, 'x'));
    EXPECT_FALSE(outputEmpty()) << "the caller has read none of it";
    // The kernel is asked at most once a millisecond: a moment goes between
    // the reads and the asking.
    drain(caller.fd, 299);
    pumpUntil([] { return false; }, 10);
    EXPECT_FALSE(outputEmpty()) << "one byte still unread";
    drain(caller.fd, 1);
    EXPECT_TRUE(pumpUntil([] { return outputEmpty(); }, 1000)) << "all read";
}

TEST_F(Backlog, APtyHoldsWhatItsRateCannotHaveCarriedYet)
{
    CallerEnd pty;
    CallerEnd::ptyPair(pty, true);
    useRealDriver("COM1=" + std::string(ttyname(pty.childFd)));
    ASSERT_TRUE(driverOpen());
    struct Case {
        const char* name;
        uint8_t rateCode;   // function 00h's AL
        size_t bytes;
        bool heldAfterSend;
    };
    const Case cases[] = {
        // 240 bytes a second: 120 bytes take half a second.
        {"2400 bps", 0xA3, 120, true},
        // 1920 bytes a second: 20 bytes are on their way within 11 ms.
        {"19200 bps", 0x03, 20, false},
    };
    for (const Case& c : cases) {
        driverCall(kFossilSetBaudRate, c.rateCode);
        sendAll(std::string(c.bytes, 'x'));
        if (c.heldAfterSend) {
            EXPECT_FALSE(outputEmpty()) << c.name << ": just sent";
        }
        EXPECT_TRUE(pumpUntil([] { return outputEmpty(); }, 3000)) << c.name << ": carried in time";
        drain(pty.fd, c.bytes);
    }
    // Faster lines keep no pace: what the kernel has taken the caller has.
    driverCall(kFossilSetBaudRate, 0x23);
    sendAll(std::string(3000, 'x'));
    EXPECT_TRUE(outputEmpty()) << "38400 bps";
    drain(pty.fd, 3000);
}

}  // namespace
