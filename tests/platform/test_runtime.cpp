/*
 * Checks the exit chain, the signals and the command-line parameters. Whatever ends the process
 * runs inside EXPECT_EXIT, in a child whose exit code and stderr text are matched. A handler is
 * chained by saving exitProc() in g_before before the next is set, and the older one runs only if
 * the newer one puts it back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "platform/dos/runtime.h"
#include "tests/support/log_lines.h"

// Each handler writes its mark to stderr so the death test can read the order.
static ExitProc g_before;
// Only the first character of s is written.
static void mark(const char* s) { ssize_t r = write(2, s, 1); (void)r; }
// Putting g_before back lets second run next, which gives "12".
static void first() { mark("1"); setExitProc(g_before); }
static void second() { mark("2"); }
// g_before is not put back, so second does not run, and the code 7 replaces the 3 of the outer
// halt.
static void reentrant() { mark("R"); halt(7); }

static void initArgs()
{
    static char prog[] = "t";
    static char* argv[] = {prog, nullptr};
    runtimeInit(1, argv);
}

TEST(ExitChain, RunsNewestFirstOnceAndKeepsTheCode)
{
    EXPECT_EXIT(
        {
            setExitProc(second);
            g_before = exitProc();
            setExitProc(first);
            halt(42);
        },
        ::testing::ExitedWithCode(42), "^12$");
}

TEST(ExitChain, AHaltInsideAHandlerCarriesTheRestOfTheChainOn)
{
    EXPECT_EXIT(
        {
            setExitProc(second);
            g_before = exitProc();
            setExitProc(reentrant);
            halt(3);
        },
        ::testing::ExitedWithCode(7), "^R$");
}

TEST(ExitChain, RuntimeErrorReportsAndExitsWithItsNumber)
{
    EXPECT_EXIT(
        {
            setExitProc(second);
            runtimeError(2, "selvane.cfg");
        },
        ::testing::ExitedWithCode(2), "2");
}

TEST(Signals, TerminationAndBreakEndThroughTheChain)
{
    // The log line comes before the handler's "2": the signal is reported first, then the chain
    // runs.
    EXPECT_EXIT(
        {
            initArgs();
            setExitProc(second);
            raise(SIGTERM);
            runtimeCheckTermination();
        },
        ::testing::ExitedWithCode(kTerminatedExitCode), "^" + logLine("SIGTERM: the run ends") + "2$");
    EXPECT_EXIT(
        {
            initArgs();
            setExitProc(second);
            raise(SIGINT);
            runtimeCheckTermination();  // Ctrl-Break waits for a keyboard read or screen output
            mark("w");
            runtimeCheckBreak();
        },
        ::testing::ExitedWithCode(kBreakExitCode),
        "^w" + logLine("Ctrl-Break at the sysop's keyboard: the run ends") + "2$");
}

TEST(Signals, ClaimedHangUpDoesNotEndTheRunAndPipesNeverKill)
{
    // By default either signal would kill the process. Reaching halt(0) with "h" written shows
    // that the hang-up was only noted.
    EXPECT_EXIT(
        {
            initArgs();
            runtimeClaimHangup(true);
            raise(SIGHUP);
            raise(SIGPIPE);
            runtimeCheckBreak();
            if (runtimeHangupSeen())
                mark("h");
            halt(0);
        },
        ::testing::ExitedWithCode(0), "^h$");
}

TEST(Params, OutOfRangeIsEmpty)
{
    // The program name is not counted, so "/N3" is parameter 1 of 1.
    char* argv[] = {const_cast<char*>("prog"), const_cast<char*>("/N3"), nullptr};
    runtimeInit(2, argv);
    EXPECT_EQ(paramCount(), 1);
    EXPECT_STREQ(paramStr(1), "/N3");
    EXPECT_STREQ(paramStr(2), "");
    EXPECT_STREQ(paramStr(-1), "");
}
