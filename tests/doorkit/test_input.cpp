// getKey and its watch over the line, the clock and the sysop's keys.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "doorkit/door_state.h"
#include "doorkit/input.h"
#include "platform/dos/clock.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/fossil/fossil_driver.h"
#include "platform/dos/runtime.h"
#include "tests/support/door_setup.h"
#include "tests/support/log_lines.h"
#include "tests/support/recording_driver.h"
#include "tests/support/typing_script.h"

static int64_t nowSeconds()
{
    return clockMonotonicSeconds();
}

static void dumpSentToCaller()
{
    std::string v = "sent[" + withoutColours(typing.sent) + "]";
    ssize_t r = write(2, v.data(), v.size());
    (void)r;
}

using InputTest = CallerOnLineTest;

static int countHooks;
static bool hookSawInChat;
static void chatHookProbe()
{
    countHooks++;
    hookSawInChat = door.inChat;
}

TEST_F(InputTest, ExtendedLocalKeyGivesZeroThenItsScanCodeWithoutWaiting)
{
    typing.sysopExtended(0x3B);  // F1
    EXPECT_EQ(getKey(), 0);
    EXPECT_TRUE(door.pendingKeyValid);
    EXPECT_FALSE(door.remoteKeySeen);

    // The scan code comes back with no poll, no mark and no carrier check.
    typing.carrier = false;
    door.lastActivity = -1;
    EXPECT_EQ(static_cast<uint8_t>(getKey()), 0x3B);
    EXPECT_EQ(door.lastActivity, -1);
    EXPECT_FALSE(door.pendingKeyValid);
}

TEST_F(InputTest, KeyAvailableDoesNotCountThePendingScanCode)
{
    typing.sysopExtended(0x48);  // Up
    EXPECT_EQ(getKey(), 0);
    EXPECT_FALSE(keyAvailable());
    keyboardPush('x');
    EXPECT_TRUE(keyAvailable());
    EXPECT_EQ(static_cast<uint8_t>(getKey()), 0x48);  // the waiting scan code first
    EXPECT_EQ(getKey(), 'x');
}

TEST_F(InputTest, KeyAvailableReadsNothingAndMarksNothing)
{
    door.lastActivity = nowSeconds() - 100;
    int64_t mark = door.lastActivity;
    EXPECT_FALSE(keyAvailable());
    typing.caller("r");
    EXPECT_TRUE(keyAvailable());
    EXPECT_TRUE(keyAvailable());    // still there: nothing was read
    EXPECT_EQ(door.lastActivity, mark);
    EXPECT_EQ(pollCounter, 0);
}

TEST_F(InputTest, CallerKeysComeAsReceivedAndANulHasNothingBehindIt)
{
    typing.caller(std::string("\0a\x1b[A", 5));
    const char want[] = {0, 'a', 0x1b, '[', 'A'};
    for (char w : want) {
        EXPECT_EQ(getKey(), w);
        EXPECT_TRUE(door.remoteKeySeen);
        EXPECT_FALSE(door.pendingKeyValid);
    }
}

// A caller's key and a local key in the same pass: the local key comes
// first, and the caller's is kept for the next call instead of being lost.
TEST_F(InputTest, CallerKeyInTheSamePassAsALocalKeyIsKeptForTheNextCall)
{
    installRecordingDriver();  // both ends ready at once
    recorder.feed("r");
    keyboardPush('l');
    EXPECT_EQ(getKey(), 'l');
    EXPECT_FALSE(door.remoteKeySeen);
    EXPECT_TRUE(keyAvailable());
    EXPECT_EQ(getKey(), 'r');
    EXPECT_TRUE(door.remoteKeySeen);

    // With the chat key, the caller's key is the one the wait then returns.
    countHooks = 0;
    door.chatHook = chatHookProbe;
    recorder.feed("s");
    keyboardPushExtended(kScanAltC);
    EXPECT_EQ(getKey(), 's');
    EXPECT_EQ(countHooks, 1);
    EXPECT_TRUE(door.remoteKeySeen);
}

TEST_F(InputTest, AltCOutsideTheChatRunsTheHookAndTheWaitGoesOn)
{
    countHooks = 0;
    hookSawInChat = false;
    door.chatHook = chatHookProbe;
    typing.sysopExtended(kScanAltC);
    typing.caller("z");
    EXPECT_EQ(getKey(), 'z');  // nothing is returned for the Alt-C itself
    EXPECT_EQ(countHooks, 1);
    EXPECT_TRUE(hookSawInChat);
    EXPECT_FALSE(door.inChat);
}

TEST_F(InputTest, AltCInsideTheChatAsksItToEnd)
{
    door.inChat = true;
    typing.sysopExtended(kScanAltC);
    EXPECT_EQ(getKey(), 0);
    EXPECT_TRUE(door.chatExitRequested);
    EXPECT_FALSE(door.pendingKeyValid);
}

TEST_F(InputTest, AltCStartsTheBuiltInChatWhichEndsWithAltCAgain)
{
    typing.sysopExtended(kScanAltC);
    typing.sysop("hi");
    typing.sysopExtended(kScanAltC);
    typing.caller("z");
    EXPECT_EQ(getKey(), 'z');
    EXPECT_FALSE(door.chatExitRequested);
    EXPECT_FALSE(door.inChat);
    std::string seen = withoutColours(typing.sent);
    EXPECT_NE(seen.find("You are now in CHAT, ALT-C quits"), std::string::npos) << seen;
    EXPECT_NE(seen.find("hi"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Chat with ya later.."), std::string::npos) << seen;
}

static unsigned pausedMs;
static void notePause(unsigned ms)
{
    pausedMs += ms;
}

// The second's pause for the modem is the clock's pause, which the unit
// tests note instead of sitting through (the real program waits it).
TEST_F(InputTest, AltHInLocalModeDropsDtrWaitsASecondAndWaitsOn)
{
    door.localMode = true;
    keyboardPushExtended(kScanAltH);
    keyboardPush('q');
    pausedMs = 0;
    clockSetPauseHook(notePause);
    EXPECT_EQ(getKey(), 'q');
    clockSetPauseHook([](unsigned) {});
    EXPECT_EQ(pausedMs, 1000u);
    EXPECT_EQ(typing.dtrDrops, 1);
}

TEST_F(InputTest, LocalModeNeverAsksTheLink)
{
    installRecordingDriver();
    door.localMode = true;
    recorder.carrier = false;
    recorder.feed("r");
    keyboardPush('x');
    EXPECT_EQ(getKey(), 'x');
    EXPECT_FALSE(keyAvailable());
    EXPECT_TRUE(recorder.calls.empty());
}

// The log's lines of a hang-up: the event, then the local console's message.
static const std::string kHungUpLines =
    logLine("hang-up: the caller's line dropped \\(carrier lost\\)") + logLine("User Hung up!  Returning to BBS!");

TEST_F(InputTest, AltHWithACallerHangsUpOnceTheCarrierGoes)
{
    EXPECT_EXIT(
        {
            typing.sysopExtended(kScanAltH);
            getKey();
        },
        ::testing::ExitedWithCode(0),
        "^" + logLine("Alt-H: the sysop hangs the caller up") + kHungUpLines + "$");
}

TEST_F(InputTest, AltHWhileTheModemKeepsTheLineWaitsOn)
{
    typing.dropCarrierOnDtr = false;
    typing.sysopExtended(kScanAltH);
    typing.caller("k");
    EXPECT_EQ(getKey(), 'k');
    EXPECT_EQ(typing.dtrDrops, 1);
}

static void exitMarksCarrier()
{
    dumpSentToCaller();
    const char* m = door.carrierLost ? "carrierLost" : "carrierKept";
    ssize_t r = write(2, m, strlen(m));
    (void)r;
}

// The key wait and the polling wait alike: a key already there does not keep
// a caller who is gone.
TEST_F(InputTest, CarrierLossEndsTheRunBeforeAnyKeyIsRead)
{
    for (void (*wait)() : {+[] { getKey(); }, +[] { keyAvailable(); }}) {
        EXPECT_EXIT(
            {
                typing.caller("a");
                typing.carrier = false;
                setExitProc(exitMarksCarrier);
                wait();
            },
            ::testing::ExitedWithCode(0), "^" + kHungUpLines + "sent\\[\\]carrierLost$");
    }
}

TEST_F(InputTest, PollCounterRunsOverTheWholeRun)
{
    door.statusLineEnabled = true;
    door.statusRedraw = true;
    door.minutesLeft = 60;
    startClockNow();
    pollCounter = 998;
    typing.sysop("ab");
    EXPECT_EQ(getKey(), 'a');
    EXPECT_EQ(pollCounter, 999);
    EXPECT_TRUE(door.statusRedraw);  // not refreshed yet
    EXPECT_EQ(getKey(), 'b');
    EXPECT_EQ(pollCounter, 0);
    EXPECT_FALSE(door.statusRedraw);  // the 1000th pass refreshed the status line
    EXPECT_EQ(videoMemory()[24 * 160 + 2], 'N');
}

// Idle time is the monotonic clock's since the mark: more than half a day is
// that long (not a clock set back), and a mark ahead of the clock is none.
TEST_F(InputTest, SecondsSinceActivityAreTheMonotonicClocks)
{
    struct Case {
        int64_t ago;
        int32_t seconds;
    } cases[] = {{0, 0}, {100, 100}, {13 * 3600, 13 * 3600}, {36 * 3600, 36 * 3600}, {-5, 0}};
    for (const Case& c : cases) {
        door.lastActivity = nowSeconds() - c.ago;
        EXPECT_NEAR(secondsSinceActivity(), c.seconds, 1) << c.ago << " s ago";
    }
}

TEST_F(InputTest, InactivityEndsAtTheLimitWithTheMessageToBothEnds)
{
    door.lastActivity = nowSeconds() - 290;
    checkInactivity();  // 290 s of 300: goes on
    EXPECT_EXIT(
        {
            setExitProc(dumpSentToCaller);
            door.lastActivity = nowSeconds() - 300;
            checkInactivity();
        },
        ::testing::ExitedWithCode(0),
        "^" + logLine("inactivity: no key for 5 minutes, the run ends") +
            "sent\\[\r\nNo activity in 5 minutes - quitting!\r\n\\]$");
}

TEST_F(InputTest, LimitsAbove546MinutesDoNotWrapIntoAnInstantEnd)
{
    door.inactivityMinutes = 600;
    door.lastActivity = nowSeconds() - 3600;
    checkInactivity();
    SUCCEED();
}

TEST_F(InputTest, InactivityZeroEndsInTheFirstPassWithoutAKey)
{
    door.inactivityMinutes = 0;
    typing.sysop("k");
    EXPECT_EQ(getKey(), 'k');  // a pass that brings a key does not check
    EXPECT_EXIT(
        {
            setExitProc(dumpSentToCaller);
            getKey();
        },
        ::testing::ExitedWithCode(0),
        "^" + logLine("inactivity: no key for 0 minutes, the run ends") +
            "sent\\[\r\nNo activity in 0 minutes - quitting!\r\n\\]$");
}

TEST_F(InputTest, NormalCursorIsScanLinesSixToSeven)
{
    consoleSetCursorShape(0x20, 0x00);
    setNormalCursor();
    EXPECT_EQ(consoleCursorShape(), 0x0607);
}

TEST_F(InputTest, ACallerFloodingTheLineDoesNotKeepTheSysopOut)
{
    installRecordingDriver();
    recorder.feed(std::string(100000, 'f'));
    countHooks = 0;
    door.chatHook = chatHookProbe;
    EXPECT_EQ(getKey(), 'f');
    keyboardPushExtended(kScanAltC);
    EXPECT_EQ(getKey(), 'f');  // the key held back while the chat key was taken
    EXPECT_EQ(countHooks, 1);
    EXPECT_EQ(recorder.input.size(), 100000u - 2);
}
