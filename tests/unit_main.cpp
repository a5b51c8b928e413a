// The unit tests' main.  Death tests end the door many times over, and each
// fatal end pauses a second or two (with tones) for the sysop to read its
// message, Alt-H a second for the modem: here those pauses cost nothing.  The
// door's patience with a peer that never acts (a caller who reads nothing at
// the end or holds the line before the kit's watch, a monitor that never says
// hello, a terminal that never answers) is
// a tenth of its own, still far longer than any peer that does act takes.
// The end-to-end tests run the real program, which keeps the real waits.
#include <gtest/gtest.h>

#include "platform/dos/clock.h"
#include "tests/support/test_clock.h"

static void skipPause(unsigned) {}


int main(int argc, char** argv)
{
    clockSetPauseHook(skipPause);
    clockSetPatienceHook(unitTestPatience);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
