// A caller who stays connected and reads nothing: the real driver's waits on
// such a line give the kit its say at every step, and output the kit sends
// from there gives the line up instead of waiting on it.  Also the key buffer's
// one look past its head, for the sysop's hang-up key in such a wait.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/dos/clock.h"
#include "platform/screen/keyboard.h"
#include "platform/dos/runtime.h"
#include "tests/support/harness.h"
#include "tests/support/link_support.h"
#include "tests/support/recording_driver.h"
#include "tests/support/test_clock.h"

namespace {

// The real driver on COM1 with a caller on a socket who reads nothing.
struct HeldLine {
    CallerEnd caller;
    bool open = false;
    HeldLine()
    {
        resetDoorForTest();
        CallerEnd::socketPair(caller);
        int small = 4096;
        setsockopt(caller.childFd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        inheritable(caller.childFd);
        useRealDriver("COM1=fd:" + std::to_string(caller.childFd));
        open = driverOpen();
    }
    ~HeldLine()
    {
        fossilDriverSetWaitHook(nullptr);
        driverCall(kFossilDeinitialise);
        unsetenv("KAVREL_PORTS");
    }
};

int g_runs;
int g_speakAt;   // the run of the watch that sends output of its own
int g_hangUpAt;  // the run that drops DTR (0: none)
std::vector<bool> g_carrierAtRun;

void watchThatSpeaksAtLast()
{
    g_carrierAtRun.push_back(driverCarrier());
    if (++g_runs == g_speakAt)
        driverSend("\r\nbye");
    if (g_runs == g_hangUpAt)
        driverCall(kFossilSetDtr, 0x00);
}

// A caller who reads a little now and then, never enough to keep up.
struct Trickle {
    std::atomic<bool> stop{false};
    std::thread reader;
    explicit Trickle(int fd)
        : reader([this, fd] {
              char buf[256];
              while (!stop) {
                  ssize_t n = read(fd, buf, sizeof buf);
                  (void)n;
                  usleep(20000);
              }
          })
    {
    }
    ~Trickle()
    {
        stop = true;
        reader.join();
    }
};

// Sends up to n bytes, one 01h each, far more than the line and the ring
// hold, so one of them waits; once a byte comes back without carrier the
// line has been given up and the rest would only be thrown away.
void sendWhileCarrier(size_t n)
{
    for (size_t i = 0; i < n; i++)
        if ((regLow(driverCall(kFossilTransmit, 'x').ax) & kFossilCarrierDetect) == 0)
            return;
}

bool roomToTransmit()
{
    return (regHigh(driverCall(kFossilRequestStatus).ax) & kFossilRoomToSend) != 0;
}

// Fills the link until neither the kernel nor the driver's ring takes more,
// pumping between, so what the kernel can take has left the ring.
void fillTheLine()
{
    for (int i = 0; i < (1 << 20); i++) {
        if (roomToTransmit()) {
            driverSend("x");
            continue;
        }
        pumpUntil(roomToTransmit, 50);
        if (!roomToTransmit())
            return;
    }
}

}  // namespace

// Both waits a caller who reads nothing can hold: room to transmit, and a
// flush.  The watch runs once a step for as long as the line holds, and the
// line is given up when the watch itself sends (the kit's last words).
TEST(HeldLine, TheKitWatchesEveryStepAndItsOwnOutputGivesTheLineUp)
{
    struct Case {
        const char* wait;
        void (*hold)();
    } cases[] = {
        {"transmit", [] { sendWhileCarrier(4 << 20); }},
        {"flush", [] { driverCall(kFossilFlushOutput); }},
    };
    // This caller never reads: no patience is too short to be sure of that,
    // so the steps and the stall that gives the line up are a hundredth of the door's.
    struct ShortPatience {
        ShortPatience() { clockSetPatienceHook([](uint64_t ms) { return ms / 100; }); }
        ~ShortPatience() { clockSetPatienceHook(unitTestPatience); }
    } patience;
    for (const Case& c : cases) {
        HeldLine line;
        ASSERT_TRUE(line.open) << c.wait;
        g_runs = 0;
        g_speakAt = 3;
        g_hangUpAt = 0;
        g_carrierAtRun.clear();
        if (std::string(c.wait) == "flush")
            fillTheLine();  // before the watch is there: filling is no wait
        fossilDriverSetWaitHook(watchThatSpeaksAtLast);
        c.hold();
        EXPECT_EQ(g_runs, 3) << c.wait;
        EXPECT_FALSE(driverCarrier()) << c.wait << ": a line that takes nothing is given up";
    }
}

// A caller who reads a trickle ends every single wait soon, yet the waits add
// up: the kit still gets its say, and a line that moves keeps the kit's output
// (its words from inside the watch wait on it) until the sysop hangs up.
TEST(HeldLine, ACallerWhoReadsATrickleStillLeavesTheKitItsSay)
{
    // A trickle moves the line seldom enough that the door's own patience is what it takes.
    struct RealPatience {
        RealPatience() { clockSetPatienceHook(nullptr); }
        ~RealPatience() { clockSetPatienceHook(unitTestPatience); }
    } patience;
    HeldLine line;
    ASSERT_TRUE(line.open);
    Trickle trickle(line.caller.fd);
    g_runs = 0;
    g_speakAt = 2;
    g_hangUpAt = 6;
    g_carrierAtRun.clear();
    fossilDriverSetWaitHook(watchThatSpeaksAtLast);
    sendWhileCarrier(64 << 20);  // far more than a trickle takes in the test's time
    EXPECT_EQ(g_runs, 6);
    EXPECT_EQ(g_carrierAtRun, std::vector<bool>(6, true)) << "the moving line was given up";
    EXPECT_FALSE(driverCarrier());
}

TEST(KeyBuffer, AnExtendedKeyIsTakenFromWhereverItWaitsAndTheRestKeepTheirOrder)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> keys;
        bool taken;
        std::vector<uint8_t> left;
    } cases[] = {
        {"alone", {0, 0x23}, true, {}},
        {"behind keys", {'a', 'b', 0, 0x23, 'c'}, true, {'a', 'b', 'c'}},
        {"the first of two", {0, 0x23, 0, 0x23}, true, {0, 0x23}},
        {"behind another extended key", {0, 0x2E, 0, 0x23}, true, {0, 0x2E}},
        {"a scan code then the character with that code", {0, 'x', 0x23}, false, {0, 'x', 0x23}},
        {"the character with that code", {'#'}, false, {'#'}},
        {"a 0 at the end", {'#', 0}, false, {'#', 0}},
        {"empty", {}, false, {}},
    };
    for (const Case& c : cases) {
        keyboardClear();
        for (uint8_t k : c.keys)
            keyboardPush(k);
        EXPECT_EQ(keyboardTakeExtended(0x23), c.taken) << c.name;
        std::vector<uint8_t> left;
        while (keyboardKeyPressed())
            left.push_back(keyboardReadKey());
        EXPECT_EQ(left, c.left) << c.name;
    }
}
