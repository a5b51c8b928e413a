// The door's watch over time and the line, end to end on the real binary:
// a caller on a link, the sysop at a pty terminal, the clock real or faked.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/watched_door.h"

// The sysop's status row as the terminal shows it.
static std::string statusRow(WatchedDoor& d)
{
    return d.sysop->screen.row(25);
}

TEST(Watch, TheStatusLineAsTheSysopSeesIt)
{
    WatchedDoorSpec spec;
    spec.minutesLeft = 45;
    WatchedDoor d(spec);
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
    WatchedDoorSpec spec;
    spec.minutesLeft = 0;
    WatchedDoor d(spec);
    EXPECT_EQ(d.wait(), 0);
    EXPECT_TRUE(d.sysop->screen.contains("You ran out of time!")) << d.sysop->screen.all();
    // The caller gets only the line end, and the attribute reset on the way out.
    EXPECT_EQ(d.caller.received.find("ran out"), std::string::npos);
    EXPECT_NE(d.caller.received.find("\r\n\x1b[0m"), std::string::npos) << d.caller.received;
}
