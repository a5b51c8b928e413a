// The time limit against the clocks, end to end on the real binary under
// libfaketime: the time of day stepped while a caller is on (a time-server
// correction, summer time ending, a sysop setting the clock), and a session
// longer than half a day.
#include <gtest/gtest.h>

#include <ctime>
#include <cstdlib>
#include <string>

#include "tests/support/watched_door.h"

namespace {

// libfaketime's offset that puts the wall clock `after` seconds past the next
// full hour of the real clock (the door runs on UTC).
long offsetPastNextHour(long after)
{
    long now = static_cast<long>(std::time(nullptr));
    return 3600 - now % 3600 + after;
}

void setClock(const std::string& file, long offset)
{
    writeFile(file, (offset < 0 ? "" : "+") + std::to_string(offset) + "\n");
}

}  // namespace

// Fixed faults: the elapsed time was read from the time of day, so a clock
// stepped back a few seconds across the hour put the caller out as out of
// time, and one stepped forward took the hours it moved.  The time of day
// stepped back across the hour, forward five hours and back thirteen leaves
// the caller every minute, and the run goes on.
TEST(ClockSetBack, AStepOfTheTimeOfDayNeitherCostsNorGivesTheCallerTime)
{
    if (fakeTimeEnv("x").empty())
        GTEST_SKIP() << "libfaketime is not installed";
    TempDir clockDir;
    const std::string clock = clockDir.file("faketime.rc");
    long start = offsetPastNextHour(5);  // the door starts five seconds into an hour
    setClock(clock, start);
    WatchedDoorSpec runSpec;
    runSpec.minutesLeft = 60;
    runSpec.fakeTimeFile = clock;  // the monotonic clock stays the real one, as on a host
    WatchedDoor d(runSpec);
    ASSERT_TRUE(d.sysopSees("Time Left: 60 mins", 10000)) << d.sysop->screen.all();
    // Forty seconds back, into the hour before; five hours on; thirteen back; as it was.
    for (long step : {-40L, 5 * 3600L, -13 * 3600L, 0L}) {
        setClock(clock, start + step);
        d.pump(1500);  // the status line is refreshed many times meanwhile
        EXPECT_TRUE(d.sysop->running()) << step << " s:\n" << d.sysop->screen.all();
        EXPECT_FALSE(d.sysop->screen.contains("You ran out of time!")) << step << " s";
        EXPECT_TRUE(d.sysopSees("Time Left: 60 mins", 1000)) << step << " s:\n" << d.sysop->screen.row(25);
    }
}

// Fixed fault: a caller allowed 800 minutes who started at 20:00 read "no
// time gone" from 08:00 on (an hour more than twelve below the start was
// taken for a clock set back), and never ran out.  Both clocks run three
// thousand times fast, so the 13 hours 20 minutes pass in 16 seconds; a key
// every two minutes of the door's time keeps the idle limit away.
TEST(ClockSetBack, ASessionLongerThanHalfADayRunsOutOfTime)
{
    if (fakeTimeEnv("x").empty())
        GTEST_SKIP() << "libfaketime is not installed";
    WatchedDoorSpec runSpec;
    runSpec.minutesLeft = 800;
    runSpec.fakeTime = "@2027-01-01 20:00:00 x3000";
    WatchedDoor d(runSpec);
    ASSERT_TRUE(d.statusLineShown(10000)) << d.sysop->screen.all();
    int lowest = 801;
    std::string rose;  // every reading above the one before it
    for (int waited = 0; waited < 60000 && d.sysop->running(); waited += 40) {
        d.caller.send("x");  // a key the menu ignores
        d.pump(40);
        std::string row = d.sysop->screen.row(25);
        size_t at = row.find("Time Left:");
        int left = at == std::string::npos ? lowest : std::atoi(row.c_str() + at + 10);
        if (left > lowest)
            rose += std::to_string(lowest) + " to " + std::to_string(left) + "; ";
        lowest = left < lowest ? left : lowest;
    }
    EXPECT_EQ(d.wait(1000), 0);
    EXPECT_TRUE(d.sysop->screen.contains("You ran out of time!")) << d.sysop->screen.all();
    EXPECT_FALSE(d.caller.screen.contains("No activity")) << d.caller.screen.all();
    // It counted down through the night's last hours to the end, and the
    // minutes were never given back (the old count returned to 800 at 08:00).
    EXPECT_LE(lowest, 5);
    EXPECT_EQ(rose, "");
}
