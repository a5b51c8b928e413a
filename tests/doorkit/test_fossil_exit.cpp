// The exit handler over the real driver: the caller's attribute reset and a
// flush only while carrier is up, and an end that never waits on a caller
// who stopped reading.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "doorkit/door_state.h"
#include "doorkit/fossil.h"
#include "platform/runtime.h"
#include "tests/support/link_support.h"
#include "tests/support/recording_driver.h"

// A caller on a socketpair; the door's end becomes the child's stdio.
struct SocketCaller {
    int far = -1, door = -1;
    SocketCaller()
    {
        int sv[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
        far = sv[0];
        door = sv[1];
        setNonBlocking(far);
    }
    ~SocketCaller()
    {
        close(far);
        if (door >= 0)
            close(door);
    }
};

// As doorStart leaves things for a remote run on COM1.
static bool openRemote()
{
    resetDoorForTest();
    useRealDriver("COM1=stdio");
    door.localMode = false;
    door.comPort = 0;
    door.baudRate = 38400;
    door.prevExitHandler = exitProc();
    setExitProc(doorExitHandler);
    return fossilInit();
}

TEST(ExitOverTheLink, WithCarrierTheAttributeIsResetAndEverythingGoesOut)
{
    SocketCaller c;
    ChildDoor child;
    child.start(c.door, c.door, false, [](int) {
        if (!openRemote())
            return 1;
        fossilWrite(textFrom("bye"));
        return 0;
    });
    close(c.door);
    c.door = -1;
    EXPECT_EQ(child.wait(), 0);
    std::string got;
    EXPECT_TRUE(readToEnd(c.far, got));
    EXPECT_EQ(got, "bye\x1b[0m");
}

TEST(ExitOverTheLink, WithoutCarrierNothingIsSentAndTheQueueIsThrownAway)
{
    SocketCaller c;
    ChildDoor child;
    child.start(c.door, c.door, false, [](int) {
        if (!openRemote())
            return 1;
        fossilWrite(textFrom("never sent"));
        raise(SIGHUP);  // the host says the caller hung up
        return fossilCarrier() ? 2 : 0;
    });
    close(c.door);
    c.door = -1;
    EXPECT_EQ(child.wait(), 0);
    std::string got;
    EXPECT_TRUE(readToEnd(c.far, got));
    EXPECT_EQ(got, "");
}

TEST(ExitOverTheLink, ACallerWhoStopsReadingCannotHoldTheDoorAtItsEnd)
{
    SocketCaller c;
    ChildDoor child;
    child.start(c.door, c.door, false, [](int sync) {
        if (!openRemote())
            return 1;
        childSay(sync, 'o');
        for (;;)
            fossilWrite(textFrom("output nobody reads "));
    });
    close(c.door);
    c.door = -1;
    ASSERT_TRUE(child.waitByte('o'));
    usleep(200000);  // the socket and the ring fill up; transmit waits
    kill(child.pid, SIGTERM);
    EXPECT_EQ(child.wait(8000), kTerminatedExitCode);
}
