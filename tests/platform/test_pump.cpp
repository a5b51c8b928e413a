// One round of the wait over few sources and over many: a round's arrays are
// sized for the sources there are, so both sizes must hand every source its
// own descriptor's events, and only its own.  A signal that comes just before
// a round's poll ends the run as soon as the poll, short or long, lets it.
#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <unistd.h>
#include <vector>

#include "platform/dos/pump.h"
#include "platform/dos/runtime.h"

namespace {

struct PipeSource {
    int fds[2] = {-1, -1};
    int prepared = 0;
    int readied = 0;
    short got = -1;
    PumpSource src{};
};

void prepare(void* c, struct pollfd* pfd, int*)
{
    auto* s = static_cast<PipeSource*>(c);
    s->prepared++;
    pfd->fd = s->fds[0];
    pfd->events = POLLIN;
}

void ready(void* c, short revents)
{
    auto* s = static_cast<PipeSource*>(c);
    s->readied++;
    s->got = revents;
}

}  // namespace

TEST(PumpRound, EverySourceGetsItsOwnEventsWithFewSourcesAndWithMany)
{
    static char arg0[] = "pump";
    static char* argv[] = {arg0, nullptr};
    runtimeInit(1, argv);
    // 3 fits the room a node at its menu needs; 12 takes the round with room
    // for every source there may be.
    for (int count : {3, 12}) {
        std::vector<PipeSource> sources(static_cast<size_t>(count));
        for (auto& s : sources) {
            ASSERT_EQ(pipe(s.fds), 0);
            s.src = PumpSource{prepare, ready, nullptr, &s};
            pumpRegister(&s.src);
        }
        size_t loud = sources.size() - 2;  // one source with a byte to read, not the last
        ASSERT_EQ(write(sources[loud].fds[1], "x", 1), 1);
        pumpWait(0, false);
        for (size_t i = 0; i < sources.size(); i++) {
            EXPECT_EQ(sources[i].prepared, 1) << count << " sources, source " << i;
            EXPECT_EQ(sources[i].readied, 1) << count << " sources, source " << i;
            EXPECT_EQ(sources[i].got, i == loud ? POLLIN : 0) << count << " sources, source " << i;
        }
        for (auto& s : sources) {
            pumpUnregister(&s.src);
            close(s.fds[0]);
            close(s.fds[1]);
        }
    }
}

namespace {

// SIGTERM after the round's last look at the flags and before its poll: only
// the signal pipe can wake a long poll for it.
void terminateWhilePreparing(void*, struct pollfd* pfd, int*)
{
    pfd->fd = -1;
    raise(SIGTERM);
}

void noEvents(void*, short) {}

const PumpSource kTerminator = {terminateWhilePreparing, noEvents, nullptr, nullptr};

// A long wait that missed the signal sleeps past the alarm, which kills the
// child instead of its exit with SIGTERM's code.
void waitWithATerminatorThere(int waitMs)
{
    static char arg0[] = "pump";
    static char* argv[] = {arg0, nullptr};
    runtimeInit(1, argv);
    pumpRegister(&kTerminator);
    alarm(5);
    pumpWait(waitMs, false);
}

}  // namespace

TEST(PumpRound, ASignalJustBeforeThePollEndsTheRunOnceTheShortPollEndsAndAtOnceFromALongOne)
{
    for (int waitMs : {40, 60000})
        EXPECT_EXIT(waitWithATerminatorThere(waitMs), ::testing::ExitedWithCode(kTerminatedExitCode), "")
            << "a wait of " << waitMs << " ms";
}
