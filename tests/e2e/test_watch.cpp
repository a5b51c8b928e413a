// The door's watch over time and the line, end to end on the real binary:
// a caller on a link, the sysop at a pty terminal, the clock real or faked
// by libfaketime (sped up, so minutes pass in seconds).
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <unistd.h>

#include "tests/support/watched_door.h"

#include <memory>

// A door under libfaketime's clock, started by each test with its own time.
struct FakedClock : ::testing::Test {
    std::unique_ptr<WatchedDoor> door;
    void SetUp() override
    {
        if (fakeTimeEnv("x").empty())
            GTEST_SKIP() << "libfaketime is not installed";
    }
    // The door with the clock starting at `faketime`, once its status line is drawn.
    WatchedDoor& start(const std::string& faketime, int minutesLeft = 60)
    {
        WatchedDoorSpec runSpec;
        runSpec.fakeTime = faketime;
        runSpec.minutesLeft = minutesLeft;
        door = std::make_unique<WatchedDoor>(runSpec);
        EXPECT_TRUE(door->statusLineShown()) << door->sysop->screen.all();
        return *door;
    }
};

// The sysop's status row as the terminal shows it.
static std::string statusRow(WatchedDoor& d)
{
    return d.sysop->screen.row(25);
}

// The minutes field, columns 73 to 79.
static std::string minutesField(WatchedDoor& d)
{
    std::string r = statusRow(d);
    // The separators are two bytes each in UTF-8: count columns, not bytes.
    size_t at = r.find("Time Left:");
    return at == std::string::npos ? "" : r.substr(at + 11, 7);
}

// Runs until the door ends, noting every minutes field the sysop saw.
static int waitNotingMinutes(WatchedDoor& d, std::set<std::string>& seen, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs && d.sysop->running(); waited += 20) {
        d.pump(20);
        seen.insert(minutesField(d));
    }
    return d.wait(1000);
}

TEST(Watch, TheStatusLineAsTheSysopSeesIt)
{
    WatchedDoorSpec runSpec;
    runSpec.minutesLeft = 45;
    WatchedDoor d(runSpec);
    ASSERT_TRUE(d.statusLineShown()) << d.sysop->screen.all();
    EXPECT_EQ(statusRow(d), " Node #7 \u00b7 Alpha Beta                      \u00b7 ALT-C to Chat \u00b7 Time Left: 45 mins");
    VtScreen& s = d.sysop->screen;
    EXPECT_EQ(s.cell(25, 1).fg, 14);
    EXPECT_EQ(s.cell(25, 1).bg, 5);
    EXPECT_EQ(s.cell(25, 10).fg, 3);
    EXPECT_EQ(s.cell(25, 10).bg, 5);
    EXPECT_FALSE(d.caller.screen.contains("Node #"));  // the caller never sees it
}

TEST(Watch, ACallerWhoArrivesWithoutTimeIsPutOutAtOnce)
{
    WatchedDoorSpec runSpec;
    runSpec.minutesLeft = 0;
    WatchedDoor d(runSpec);
    EXPECT_EQ(d.wait(), 0);
    // Drawn at the top row, which the end's line below the screen scrolls away.
    EXPECT_NE(d.sysop->output.find("You ran out of time!"), std::string::npos) << d.sysop->output;
    // The caller gets only the line end, and the attribute reset on the way out.
    EXPECT_EQ(d.caller.received.find("ran out"), std::string::npos);
    EXPECT_NE(d.caller.received.find("\r\n\x1b[0m"), std::string::npos) << d.caller.received;
}

TEST_F(FakedClock, TheTimeLimitCountsDownAcrossMidnightAndEndsTheRun)
{
    WatchedDoor& d = start("@2024-03-10 23:58:30 x60", 3);  // a minute a second
    std::set<std::string> seen;
    EXPECT_EQ(waitNotingMinutes(d, seen, 15000), 0);
    for (const char* m : {"3  mins", "2  mins", "1  mins"})
        EXPECT_EQ(seen.count(m), 1u) << m;
    EXPECT_TRUE(d.sysop->screen.contains("You ran out of time!")) << d.sysop->screen.all() << "RAW[" << d.sysop->output.substr(0, 300) << "]";
    EXPECT_FALSE(d.caller.screen.contains("ran out"));
    EXPECT_FALSE(d.caller.screen.contains("No activity"));
}

TEST_F(FakedClock, AnIdleWaitAcrossMidnightEndsAfterFiveMinutes)
{
    WatchedDoor& d = start("@2024-03-10 23:58:00 x60");
    d.pump(3500);  // midnight comes two seconds in; the limit only five
    ASSERT_TRUE(d.sysop->running()) << "ended at midnight:\n" << d.sysop->screen.all();
    EXPECT_EQ(d.wait(15000), 0);
    const char* message = "No activity in 5 minutes - quitting!";
    EXPECT_TRUE(d.caller.screen.contains(message)) << d.caller.screen.all();
    EXPECT_TRUE(d.sysop->screen.contains(message)) << d.sysop->screen.all();
}

TEST_F(FakedClock, KeysKeepTheDoorAliveAndMinutesCountFromTheStartAcrossMidnight)
{
    WatchedDoor& d = start("@2024-03-10 23:50:00 x120");  // two minutes a second
    // 00:05:30 is 15.5 minutes in: 45 left.  A key the menu ignores, every
    // two minutes, keeps the five-minute limit away.
    bool shown = false;
    for (int waited = 0; waited < 20000 && !shown && d.sysop->running(); waited += 1000) {
        d.caller.send("x");
        shown = d.sysopSees("Time Left: 45 mins", 1000);
    }
    EXPECT_TRUE(shown) << statusRow(d);
    EXPECT_TRUE(d.sysop->running()) << d.sysop->screen.all();
}

TEST(Watch, ACallerWhoHangsUpInAWaitEndsTheRunWithZero)
{
    WatchedDoorSpec runSpec;
    WatchedDoor d(runSpec);
    ASSERT_TRUE(d.statusLineShown()) << d.sysop->screen.all();
    d.sysop->send("\x1b" "c");  // Alt-C: the chat waits in getKey, which watches the line
    ASSERT_TRUE(d.callerSees("You are now in CHAT")) << d.caller.screen.all();
    d.caller.hangUp();
    EXPECT_EQ(d.wait(), 0);
    EXPECT_TRUE(d.sysop->screen.contains("User Hung up!  Returning to BBS!")) << d.sysop->screen.all();
}

// Fixed fault: the menu's spinner polls keyAvailable, which did not watch the
// line, so a caller who hung up there held the node until the idle limit.
// On the real clock that would be five minutes: the wait below is far less.
TEST(Watch, ACallerWhoHangsUpAtTheMenuIsLetGoAtOnce)
{
    WatchedDoorSpec runSpec;
    WatchedDoor d(runSpec);
    ASSERT_TRUE(d.statusLineShown()) << d.sysop->screen.all();
    d.caller.hangUp();
    EXPECT_EQ(d.wait(30000), 0);
    EXPECT_TRUE(d.sysop->screen.contains("User Hung up!  Returning to BBS!")) << d.sysop->screen.all();
    EXPECT_FALSE(d.sysop->screen.contains("No activity")) << d.sysop->screen.all();
}

// Resident memory of a process in kB, from /proc.
static long residentKb(int pid)
{
    std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

TEST(Watch, ACallerFloodingTheLineKeepsFixedMemoryAndTheSysopStillGetsIn)
{
    WatchedDoorSpec runSpec;
    WatchedDoor d(runSpec);
    ASSERT_TRUE(d.statusLineShown()) << d.sysop->screen.all();
    d.caller.pump(300);
    long before = residentKb(d.sysop->pid);
    const std::string burst(65536, 'x');  // a key the menu ignores
    size_t sent = 0;
    int full = 0;  // writes the door's side had no room for: the caller outpaces it
    auto flood = [&](int ms, const std::function<bool()>& until) {
        for (int waited = 0; waited < ms; waited += 10) {
            if (until())
                return true;
            ssize_t w = write(d.caller.fd, burst.data(), burst.size());
            sent += w > 0 ? static_cast<size_t>(w) : 0;
            full += w < static_cast<ssize_t>(burst.size());
            d.caller.pump(5);
            d.sysop->pump(5);
        }
        return until();
    };
    flood(2000, [] { return false; });
    d.sysop->send("\x1b" "c");
    // The chat echoes the flood and scrolls its own lines away: look for them in
    // what the caller was sent.
    auto callerGot = [&](const char* text) { return d.caller.received.find(text) != std::string::npos; };
    EXPECT_TRUE(flood(10000, [&] { return callerGot("You are now in CHAT, ALT-C quits"); }));
    d.sysop->send("\x1b");
    EXPECT_TRUE(flood(10000, [&] { return callerGot("Chat with ya later.."); }));
    long after = residentKb(d.sysop->pid);
    EXPECT_GT(full, 0) << "the line was never full";
    // Nothing of the door grows with its input: a few pages touched for the
    // first time by the chat are all the difference there may be.
    EXPECT_LT(after - before, 256) << before << " kB before, " << after << " kB after " << sent << " keys";
    EXPECT_TRUE(d.sysop->running());
}
