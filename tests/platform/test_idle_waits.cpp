// The waits that let an idle node sleep: a step that waits for a key with a
// time limit, and the time-slice release that blocks until the kit's next
// moment.  A key that comes in during a wait is pushed by a flush hook, which
// every round of a wait runs before it blocks.
#include <gtest/gtest.h>

#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/dos/clock.h"
#include "platform/screen/keyboard.h"
#include "platform/dos/multitasker.h"
#include "platform/dos/pump.h"
#include "platform/dos/runtime.h"

namespace {

int g_roundsBeforeKey;  // rounds to let pass before the key comes; -1: none comes
int g_rounds;

void keyDuringTheWait()
{
    if (g_roundsBeforeKey >= 0 && g_rounds++ == g_roundsBeforeKey)
        keyboardPush('k');
}

struct IdleWaits : ::testing::Test {
    void SetUp() override
    {
        static char arg0[] = "waits";
        static char* argv[] = {arg0, nullptr};
        runtimeInit(1, argv);
        keyboardClear();
        g_rounds = 0;
        g_roundsBeforeKey = -1;
        pumpAddFlushHook(keyDuringTheWait);
    }
    void TearDown() override
    {
        pumpRemoveFlushHook(keyDuringTheWait);
        multitaskerIdleEnd();
        keyboardClear();
    }
};

TEST_F(IdleWaits, AStepEndsForAKeyAlreadyThereOrArrivingAndRunsOutWithout)
{
    keyboardPush('a');
    EXPECT_TRUE(clockWaitForKey(60000));  // a minute's limit: only the key can end it
    keyboardClear();
    g_roundsBeforeKey = 0;
    EXPECT_TRUE(clockWaitForKey(60000));
    EXPECT_EQ(keyboardReadKey(), 'k');
    g_roundsBeforeKey = -1;
    uint64_t t0 = clockMonotonicMs();
    EXPECT_FALSE(clockWaitForKey(30));
    EXPECT_GE(clockMonotonicMs() - t0, 30u);  // it did wait its time out
}

int g_counted;
void countRound()
{
    g_counted++;
}

// Just back from a wait that a key cut short, a release makes no round of
// its own: what the door queued goes out with its next wait, in one write
// with its reaction to the key.  Without a key the same release still gives
// its slice.
TEST_F(IdleWaits, AReleaseRightAfterAWaitAKeyEndedMakesNoRound)
{
    pumpAddFlushHook(countRound);
    multiplexReleaseSlice();  // the step before's release: the next ones come back to back
    keyboardPush('k');
    EXPECT_TRUE(clockWaitForKey(40));
    int before = g_counted;
    multiplexReleaseSlice();
    EXPECT_EQ(g_counted, before) << "a round with a key to act on";
    EXPECT_EQ(keyboardReadKey(), 'k');
    multiplexReleaseSlice();
    EXPECT_GT(g_counted, before) << "no key: the idle release gives its slice";
    pumpRemoveFlushHook(countRound);
}

// A caller's line as the pump sees it: a pipe whose byte, when it comes,
// becomes a key.
int g_line[2];
void linePrepare(void*, struct pollfd* pfd, int*)
{
    pfd->fd = g_line[0];
    pfd->events = POLLIN;
}
void lineReady(void*, short revents)
{
    char c;
    if ((revents & POLLIN) && read(g_line[0], &c, 1) == 1)
        keyboardPush(static_cast<uint8_t>(c));
}
const PumpSource kLine = {linePrepare, lineReady, nullptr, nullptr};

// Back to back, as getKey releases: the second release is the idle one.
void releaseTwice()
{
    multiplexReleaseSlice();
    multiplexReleaseSlice();
}

bool g_stopNow;
bool stopTest()
{
    return g_stopNow;
}

TEST_F(IdleWaits, TheReleaseSleepsUntilTheKitsMomentAKeyOrTheStopTest)
{
    // Far off: a key that arrives while it sleeps ends it.
    ASSERT_EQ(pipe(g_line), 0);
    pumpRegister(&kLine);
    multitaskerIdleUntil(clockMonotonicMs() + 60000, stopTest);
    g_stopNow = false;
    std::thread caller([] {
        usleep(20000);
        (void)!write(g_line[1], "k", 1);
    });
    releaseTwice();
    caller.join();
    pumpUnregister(&kLine);
    close(g_line[0]);
    close(g_line[1]);
    EXPECT_EQ(keyboardCount(), 1);
    keyboardClear();
    // Far off: the stop test (the carrier dropping) ends it.
    g_roundsBeforeKey = -1;
    g_stopNow = true;
    releaseTwice();
    g_stopNow = false;
    // Near: the moment itself, with nothing else happening.
    uint64_t wake = clockMonotonicMs() + 50;
    multitaskerIdleUntil(wake, stopTest);
    releaseTwice();
    EXPECT_GE(clockMonotonicMs(), wake);
}

}  // namespace
