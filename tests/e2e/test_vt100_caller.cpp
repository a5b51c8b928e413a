// A caller on a VT100-family terminal (PuTTY, xterm, telnet from a Linux
// terminal), whose clear-screen leaves the cursor where it was: every screen
// after the menu still starts on row 1, since the door homes the cursor
// itself.  libvterm is such a terminal; the caller's raw view is fed the
// bytes as they came, with nothing added for ANSI.SYS.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/door_run.h"

namespace {

struct ScreenAfterTheMenu {
    const char* name;
    const char* slot1;      // command line of slot 1
    const char* key;        // what the caller presses at the menu
    const char* firstRow;   // what row 1 then shows
    const char* thirdRow;
};

const ScreenAfterTheMenu kScreens[] = {
    {"About", "true", "a", "Tolvara", "I wrote this utility"},
    {"NotConfigured", "-NONE-", "\r", "!!!Editor NOT Configured!!!", "Aborting message."},
};

}  // namespace

// Fixed fault: ED 2 alone left a VT100 caller's cursor on the menu's row 20,
// so these screens started there and scrolled the top away.
TEST(Vt100Caller, EveryScreenAfterTheMenuStartsOnRowOne)
{
    for (const ScreenAfterTheMenu& s : kScreens) {
        DoorRun run;
        run.configure({"Ed", "-NONE-", "-NONE-", "-NONE-", "-NONE-"}, {s.slot1, "-NONE-", "-NONE-", "-NONE-", "-NONE-"});
        run.writeDoorSys();
        run.startRemote({});
        ASSERT_TRUE(run.menuShown(10000)) << s.name << "\n" << run.caller.screen.all();
        EXPECT_NE(run.caller.screen.row(20).find("Make your selection:"), std::string::npos)
            << s.name << "\n" << run.caller.screen.all();
        run.caller.send(s.key);
        ASSERT_TRUE(run.callerWaitFor("To continue.", 10000)) << s.name << "\n" << run.caller.screen.all();
        const VtScreen& raw = run.caller.screen;
        EXPECT_NE(raw.row(1).find(s.firstRow), std::string::npos) << s.name << "\n" << raw.all();
        EXPECT_NE(raw.row(3).find(s.thirdRow), std::string::npos) << s.name << "\n" << raw.all();
        EXPECT_EQ(raw.row(20).find("Make your selection:"), std::string::npos) << s.name << ": the menu is cleared";
        // The sysop's screen is the kit's own console: the same rows.
        auto sysopRowOne = [&] { return run.sysop->screen.row(1).find(s.firstRow) != std::string::npos; };
        for (int waited = 0; waited < 10000 && !sysopRowOne(); waited += 20)
            run.pumpBoth(20);
        EXPECT_TRUE(sysopRowOne()) << s.name << "\n" << run.sysop->screen.all();
    }
}
