// The exit handler over the real driver: the caller's attribute reset and a
// flush only while carrier is up, and an end that never waits on a caller
// who stopped reading.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "doorkit/door_state.h"
#include "doorkit/fossil.h"
#include "platform/dos/runtime.h"
#include "tests/support/harness.h"
#include "tests/support/link_support.h"
#include "tests/support/recording_driver.h"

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

// Runs body as a remote door on a socketpair caller; returns the exit code
// and puts everything the caller received in got.
static int runRemote(const std::function<int(int)>& body, std::string& got, CallerEnd& c,
                     const std::function<void(ChildDoor&)>& meanwhile = nullptr)
{
    CallerEnd::socketPair(c);
    ChildDoor child;
    child.start(c.childFd, c.childFd, false, [&](int sync) { return openRemote() ? body(sync) : 1; });
    c.closeChildSide();
    if (meanwhile)
        meanwhile(child);
    int code = child.wait(8000);
    readToEnd(c.fd, got);
    return code;
}

TEST(ExitOverTheLink, WithCarrierTheAttributeIsResetAndEverythingGoesOut)
{
    CallerEnd c;
    std::string got;
    EXPECT_EQ(runRemote(
                  [](int) {
                      fossilWrite(textFrom("bye"));
                      return 0;
                  },
                  got, c),
              0);
    EXPECT_EQ(got, "bye\x1b[0m");
}

TEST(ExitOverTheLink, WithoutCarrierNothingIsSentAndTheQueueIsThrownAway)
{
    CallerEnd c;
    std::string got;
    EXPECT_EQ(runRemote(
                  [](int) {
                      fossilWrite(textFrom("never sent"));
                      raise(SIGHUP);  // the host says the caller hung up
                      return fossilCarrier() ? 2 : 0;
                  },
                  got, c),
              0);
    EXPECT_EQ(got, "");
}

TEST(ExitOverTheLink, ACallerWhoStopsReadingCannotHoldTheDoorAtItsEnd)
{
    CallerEnd c;
    std::string got;
    int code = runRemote(
        [](int sync) -> int {
            childSay(sync, 'o');
            for (;;)
                fossilWrite(textFrom("output nobody reads "));
        },
        got, c,
        [](ChildDoor& child) {
            ASSERT_TRUE(child.waitByte('o'));
            // The socket and the ring fill up and transmit waits: the door
            // sleeps on its line, and surely has by 200 ms.
            sleepsWithin(child.pid, 200);
            kill(child.pid, SIGTERM);
        });
    EXPECT_EQ(code, kTerminatedExitCode);
}
