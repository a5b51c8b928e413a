// The wall clock stepped back while a caller is on (a time-server correction,
// summer time ending), end to end on the real binary under libfaketime, with
// the clock read from a file the test rewrites.
#include <gtest/gtest.h>

#include <ctime>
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

// Fixed fault: the elapsed time added a day whenever the hour was below the
// start hour, so a clock stepped back a few seconds across the hour put the
// caller out as out of time.  Stepped back across the hour, and back across
// it again, the caller keeps every minute and the run goes on.
TEST(ClockSetBack, AClockSteppedBackAcrossTheHourTakesNoTimeFromTheCaller)
{
    if (fakeTimeEnv("x").empty())
        GTEST_SKIP() << "libfaketime is not installed";
    TempDir clockDir;
    const std::string clock = clockDir.file("faketime.rc");
    long start = offsetPastNextHour(5);  // the door starts five seconds into an hour
    setClock(clock, start);
    WatchedDoorSpec runSpec;
    runSpec.minutesLeft = 60;
    runSpec.fakeTimeFile = clock;
    WatchedDoor d(runSpec);
    ASSERT_TRUE(d.sysopSees("Time Left: 60 mins", 10000)) << d.sysop->screen.all();
    for (long back : {40L, 0L}) {  // forty seconds back, into the hour before; then as it was
        setClock(clock, start - back);
        d.pump(1500);  // the status line is refreshed many times meanwhile
        EXPECT_TRUE(d.sysop->running()) << back << " s back:\n" << d.sysop->screen.all();
        EXPECT_FALSE(d.sysop->screen.contains("You ran out of time!")) << back << " s back";
        EXPECT_TRUE(d.sysopSees("Time Left: 60 mins", 1000)) << back << " s back:\n" << d.sysop->screen.row(25);
    }
}
