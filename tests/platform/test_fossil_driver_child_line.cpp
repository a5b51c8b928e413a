// The caller's line handed to a child program by the real driver: which
// descriptors the child gets, in what state, and what the door gets back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "platform/dos/fd_owner.h"
#include "platform/fossil/fossil_driver.h"
#include "platform/fossil/link_io.h"
#include "tests/support/harness.h"
#include "tests/support/link_support.h"
#include "tests/support/recording_driver.h"

namespace {

struct HandedLine : ::testing::Test {
    void SetUp() override { resetDoorForTest(); }
    void TearDown() override
    {
        driverCall(kFossilDeinitialise);
        unsetenv("KAVREL_PORTS");
    }
};

speed_t outputSpeed(int fd)
{
    struct termios t;
    return tcgetattr(fd, &t) == 0 ? cfgetospeed(&t) : B0;
}

}  // namespace

// A serial device goes to the child in the modes the door found it in and
// blocking, and comes back raw at the rate the driver set (00h), not the
// rate it was found at.
TEST_F(HandedLine, ADeviceIsHandedOverAsFoundAndTakenBackAtTheDriversRate)
{
    CallerEnd pty;
    CallerEnd::ptyPair(pty);  // cooked, as a host leaves it
    std::string found = ttyState(pty.fd);
    ASSERT_NE(outputSpeed(pty.childFd), B19200);
    useRealDriver(std::string("COM1=") + ttyname(pty.childFd));
    ASSERT_TRUE(driverOpen());
    driverCall(kFossilSetBaudRate, 0x03);  // 19200, 8N1
    std::string raw = ttyState(pty.fd);
    ASSERT_NE(raw, found);
    ASSERT_EQ(outputSpeed(pty.childFd), B19200);

    fossilDriverSuspend();
    int in = -1, out = -1;
    ASSERT_TRUE(fossilDriverChildLine(&in, &out));
    EXPECT_EQ(in, out);
    EXPECT_TRUE(fdSameOpenFile(in, pty.childFd));
    EXPECT_EQ(ttyState(pty.fd), found);
    EXPECT_EQ(fcntl(in, F_GETFL) & O_NONBLOCK, 0) << "a child reads a blocking line";

    fossilDriverResume();
    EXPECT_EQ(ttyState(pty.fd), raw);
    EXPECT_EQ(outputSpeed(pty.childFd), B19200);
    EXPECT_NE(fcntl(in, F_GETFL) & O_NONBLOCK, 0) << "the door's moves never block";
}

// An inherited descriptor is the child's line under its own number, its
// flags as the host gave them; with no port open there is no line to give.
TEST_F(HandedLine, AnInheritedDescriptorIsTheChildsLineAndALocalRunHasNone)
{
    int in = -1, out = -1;
    EXPECT_FALSE(fossilDriverChildLine(&in, &out));

    CallerEnd s;
    CallerEnd::socketPair(s);
    inheritable(s.childFd);
    int flags = fcntl(s.childFd, F_GETFL);
    useRealDriver("COM1=fd:" + std::to_string(s.childFd));
    ASSERT_TRUE(driverOpen());
    fossilDriverSuspend();
    ASSERT_TRUE(fossilDriverChildLine(&in, &out));
    EXPECT_EQ(in, s.childFd);
    EXPECT_EQ(out, s.childFd);
    EXPECT_EQ(fcntl(in, F_GETFL), flags);
    fossilDriverResume();
}
