// The unit tests' main.  Death tests end the door many times over, and each
// fatal end pauses a second or two (with tones) for the sysop to read its
// message: here those pauses cost nothing.  The end-to-end tests run the real
// program, which keeps them.
#include <gtest/gtest.h>

#include "platform/dos/clock.h"

static void skipPause(unsigned) {}

int main(int argc, char** argv)
{
    clockSetPauseHook(skipPause);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
