// The spinner's steps as the caller receives them: each step one cursor move
// and one character, the move back after the wait being the next step's move;
// a key that comes during a step's wait ends it, and that step draws nothing
// more than the move back onto its character.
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

int g_waits;
int g_keyAtWait;

// Runs before each wait blocks: the key comes during the chosen step's wait.
void keyDuringAStep()
{
    if (g_waits++ == g_keyAtWait)
        keyboardPush('k');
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

TEST_F(SpinnerSteps, OneMoveAndOneCharacterAStepAndAKeyEndsTheStepItComesIn)
{
    struct Case {
        int keyAtWait;
        const char* sent;
    };
    const Case cases[] = {
        {0, "\x1b[20;45H\xB3\x1b[20;45H"},
        {2, "\x1b[20;45H\xB3\x1b[20;45H/\x1b[20;45H\xC4\x1b[20;45H"},
        {5, "\x1b[20;45H\xB3\x1b[20;45H/\x1b[20;45H\xC4\x1b[20;45H\\\x1b[20;45H\xB3\x1b[20;45H/\x1b[20;45H"},
    };
    for (const Case& c : cases) {
        recorder.clear();
        g_waits = 0;
        g_keyAtWait = c.keyAtWait;
        consoleGotoXY(45, 20);
        EXPECT_EQ(spinnerGetKey(40), 'k');
        EXPECT_EQ(recorder.sent, c.sent) << "key in the wait of step " << c.keyAtWait + 1;
        EXPECT_EQ(g_waits, c.keyAtWait + 1) << "one wait a step, and none after the key";
        EXPECT_EQ(consoleWhereX(), 45);
    }
}

}  // namespace
