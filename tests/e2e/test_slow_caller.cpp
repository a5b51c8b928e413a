// A caller on a slow line: the test reads the caller's end no faster than the
// line's rate carries bytes, as a modem would, and the drop file gives that
// rate.  The menu arrives whole, and a key is answered at once, not after
// spinner steps queued behind the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/door_run.h"
#include "tests/support/menu_model.h"

namespace {

const std::vector<std::string> kNames = {"Alpha |12Edit", "Beta", "-NONE-", "Delta", "-NONE-"};
const std::vector<std::string> kCommands = {"slot1", "slot2", "slot3", "slot4", "-NONE-"};

struct Line {
    const char* name;
    const char* rate;
    int bytesPerSecond;
    bool pty;
};

TEST(SlowCaller, TheMenuArrivesWholeAndAKeyIsAnsweredWithinASecond)
{
    const Line lines[] = {
        {"1200 bps on a pty", "1200", 120, true},
        {"9600 bps on a pty", "9600", 960, true},
        {"2400 bps on a socket", "2400", 240, false},
    };
    for (const Line& line : lines) {
        DoorRun run;
        run.configure(kNames, kCommands);
        run.doorSysRate = line.rate;
        run.writeDoorSys();
        run.caller.readBytesPerSecond = line.bytesPerSecond;
        run.startRemote({"/N3"}, line.pty);
        ASSERT_TRUE(run.menuShown(20000)) << line.name << "\n" << run.callerScreen().all();
        EXPECT_EQ(firstDiffs(compareMenu(menuModel(kNames), run.callerScreen())), "")
            << line.name << "\n" << run.callerScreen().all();
        // Steps that went out while the menu drained would be queued here still.
        auto sent = std::chrono::steady_clock::now();
        run.caller.send("a");
        // The About page's clear and its centred title, where the frame was.
        const std::string title = std::string(37, ' ') + "Tolvara";
        for (int waited = 0; waited < 3000 && run.callerScreen().row(1) != title; waited += 10)
            run.pumpBoth(10);
        EXPECT_EQ(run.callerScreen().row(1), title) << line.name << "\n" << run.callerScreen().all();
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
        EXPECT_LT(ms.count(), 1000) << line.name;
        ASSERT_TRUE(run.callerWaitFor("To continue.", 10000)) << line.name;
        run.caller.send("\rq");
        EXPECT_EQ(run.finish(20000), 0) << line.name;
    }
}

}  // namespace
