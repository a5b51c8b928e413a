// A caller who hangs up is, for every wait that ends on input, as good as a
// key: the wait comes back and the kit's carrier watch ends the run, instead
// of the hang-up waiting out a time slice or a step.  On the real driver over
// a socket and a pty.
#include <gtest/gtest.h>

#include <string>

#include "platform/dos/pump.h"
#include "platform/dos/runtime.h"
#include "tests/support/harness.h"
#include "tests/support/link_support.h"
#include "tests/support/recording_driver.h"

TEST(HangUpWakes, AWaitForInputEndsWhenTheCallerGoesAsForAKey)
{
    enum class How { SocketCloses, PtyCloses };
    for (How how : {How::SocketCloses, How::PtyCloses}) {
        const char* name = how == How::SocketCloses ? "socket" : "pty";
        resetDoorForTest();
        CallerEnd caller;
        if (how == How::SocketCloses)
            CallerEnd::socketPair(caller);
        else
            CallerEnd::ptyPair(caller, true);
        inheritable(caller.childFd);
        useRealDriver("COM1=fd:" + std::to_string(caller.childFd));
        ASSERT_TRUE(driverOpen()) << name;
        EXPECT_FALSE(pumpUntil(pumpInputWaiting, 200)) << name << ": nothing waits while the caller is on";
        caller.hangUp();
        EXPECT_TRUE(pumpUntil(pumpInputWaiting)) << name << ": the hang-up ends no wait for input";
        EXPECT_FALSE(driverCarrier()) << name;
        driverCall(kFossilDeinitialise);
        unsetenv("KAVREL_PORTS");
    }
}
