// The spinner's steps as the caller receives them: each step its character
// and a backspace back onto it (a cursor move in the last column, where a
// backspace is not sure to land there); a step is left out while the line
// still holds output the caller has not seen; a key that comes during a
// step's wait ends it.
#include <gtest/gtest.h>

#include <string>

#include "doorkit/door_state.h"
#include "doorkit/input.h"
#include "picker/spinner.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/dos/pump.h"
#include "platform/dos/runtime.h"
#include "tests/support/door_setup.h"
#include "tests/support/recording_driver.h"

namespace {

// What is looked at is the steps, one wait each, not how long a step lasts:
// a step shorter than the menu's is still a wait of its own.
constexpr uint8_t kStepMs = 10;

int g_waits;
int g_keyAtWait;
int g_heldUntilWait;   // the line holds output until this many waits have passed

// Runs before each wait blocks: the key comes during the chosen step's wait.
void keyDuringAStep()
{
    if (g_waits++ == g_keyAtWait)
        keyboardPush('k');
    recorder.outputHeld = g_waits < g_heldUntilWait;
}

struct SpinnerSteps : ::testing::Test {
    void SetUp() override
    {
        startPickerDoor(false);
        installRecordingDriver();
        keyboardClear();
        g_waits = 0;
        pumpAddFlushHook(keyDuringAStep);
    }
    void TearDown() override
    {
        pumpRemoveFlushHook(keyDuringAStep);
        uninstallRecordingDriver();
        keyboardClear();
    }
};

TEST_F(SpinnerSteps, EachStepItsCharacterAndABackspaceAndNoneWhileTheLineHoldsOutput)
{
    struct Case {
        const char* name;
        bool ansi;
        int column;
        int keyAtWait;
        int heldUntilWait;
        const char* sent;
    };
    const Case cases[] = {
        {"key in the first wait", true, 45, 0, 0, "\x1b[20;45H\xB3\b"},
        {"key in the third wait", true, 45, 2, 0, "\x1b[20;45H\xB3\b/\b\xC4\b"},
        {"a turn and more", true, 45, 5, 0, "\x1b[20;45H\xB3\b/\b\xC4\b\\\b\xB3\b/\b"},
        // Two steps find the line busy and draw nothing; the turn goes on from where it was.
        {"line busy for two steps", true, 45, 3, 2, "\x1b[20;45H\xB3\b/\b"},
        {"line busy until the key", true, 45, 2, 9, "\x1b[20;45H"},
        {"last column", true, 80, 1, 0, "\x1b[20;80H\xB3\x1b[20;80H/\x1b[20;80H"},
        // Without ANSI nothing moves the cursor: the characters run on along the line.
        {"no ANSI", false, 45, 2, 0, "\xB3/\xC4"},
    };
    for (const Case& c : cases) {
        door.ansiEnabled = c.ansi;
        recorder.clear();
        g_waits = 0;
        g_keyAtWait = c.keyAtWait;
        g_heldUntilWait = c.heldUntilWait;
        recorder.outputHeld = c.heldUntilWait > 0;
        consoleGotoXY(c.column, 20);
        EXPECT_EQ(spinnerGetKey(kStepMs), 'k') << c.name;
        EXPECT_EQ(recorder.sent, c.sent) << c.name;
        EXPECT_EQ(g_waits, c.keyAtWait + 1) << c.name << ": one wait a step, and none after the key";
        if (c.ansi) {
            EXPECT_EQ(consoleWhereX(), c.column) << c.name << ": the cursor stands on the character";
        }
    }
    recorder.outputHeld = false;
}

}  // namespace
