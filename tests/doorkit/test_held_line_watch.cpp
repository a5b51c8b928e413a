// The kit's watch that the driver runs while a caller who reads nothing holds
// up the door's output: the sysop's Alt-H, the time limit and the idle limit
// act there as in any key wait; every other key waits for the next key wait.
#include <gtest/gtest.h>

#include "doorkit/door_state.h"
#include "doorkit/input.h"
#include "platform/dos/clock.h"
#include "platform/screen/keyboard.h"
#include "platform/dos/runtime.h"
#include "tests/support/door_setup.h"
#include "tests/support/log_lines.h"
#include "tests/support/typing_script.h"

#include <string>
#include <unistd.h>

using HeldLineWatch = CallerOnLineTest;

TEST_F(HeldLineWatch, KeysOtherThanAltHStayForTheNextKeyWait)
{
    keyboardPush('x');
    keyboardPushExtended(0x3B);  // F1
    watchHeldLine();
    EXPECT_EQ(typing.dtrDrops, 0);
    EXPECT_EQ(getKey(), 'x');
    EXPECT_EQ(getKey(), 0);
    EXPECT_EQ(static_cast<uint8_t>(getKey()), 0x3B);
}

TEST_F(HeldLineWatch, AltHBehindOtherKeysHangsTheCallerUp)
{
    EXPECT_EXIT(
        {
            keyboardPush('x');
            keyboardPushExtended(kScanAltH);
            watchHeldLine();
        },
        ::testing::ExitedWithCode(0),
        "^" + logLine("Alt-H: the sysop hangs the caller up") +
            logLine("hang-up: the caller's line dropped \\(carrier lost\\)") +
            logLine("User Hung up!  Returning to BBS!") + "$");
}

// A modem that keeps the line after DTR drops: the watch returns and the wait goes on.
TEST_F(HeldLineWatch, AltHWhileTheModemKeepsTheLineLetsTheWaitGoOn)
{
    typing.dropCarrierOnDtr = false;
    keyboardPushExtended(kScanAltH);
    watchHeldLine();
    EXPECT_EQ(typing.dtrDrops, 1);
    EXPECT_FALSE(keyboardKeyPressed());
}

TEST_F(HeldLineWatch, TheTimeLimitAndTheIdleLimitEndTheRun)
{
    startClockNow();
    door.statusLineEnabled = true;
    door.timeLimitEnabled = true;
    door.minimumMinutes = 1;
    door.minutesLeft = 0;
    EXPECT_EXIT(watchHeldLine(), ::testing::ExitedWithCode(0), "You ran out of time!");
    door.minutesLeft = 60;
    markActivity();
    door.lastActivity -= 6 * 60;
    EXPECT_EXIT(
        {
            setExitProc([] {  // what the caller got, where the death test reads it
                std::string got = "[" + withoutColours(typing.sent) + "]";
                ssize_t r = write(2, got.data(), got.size());
                (void)r;
            });
            watchHeldLine();
        },
        ::testing::ExitedWithCode(0), "\\[\r\nNo activity in 5 minutes - quitting!\r\n\\]");
    markActivity();
    watchHeldLine();  // neither limit reached: the wait goes on
    SUCCEED();
}
