// The clocks read through the vDSO's own entry must read what the C library
// reads, fail the way it fails, and be found where the kernel offers them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <dlfcn.h>
#include <sys/auxv.h>
#include <time.h>

#include "platform/dos/vdso_clock.h"

namespace {

int64_t ns(const timespec& t)
{
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

// Straight to the vDSO unless another library's clock_gettime is in front of
// the C library's: a faked clock (the faked-clock end-to-end tests), or a
// sanitizer's, which this test meets in the sanitized build.
TEST(VdsoClock, TheVdsoUnlessAnotherClockIsInFront)
{
    if (getauxval(AT_SYSINFO_EHDR) == 0)
        GTEST_SKIP() << "no vDSO in this process";
    Dl_info clock{}, libc{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&clock_gettime), &clock), 0);
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&getauxval), &libc), 0);
    bool interposed = clock.dli_fbase != libc.dli_fbase;
#if defined(__x86_64__) || defined(__aarch64__)
    EXPECT_EQ(vdsoClockDirect(), !interposed) << "clock_gettime from " << clock.dli_fname;
#else
    EXPECT_FALSE(vdsoClockDirect());
#endif
}

TEST(VdsoClock, ReadsBetweenTwoReadingsOfTheCLibrary)
{
    for (clockid_t clock : {CLOCK_MONOTONIC, CLOCK_REALTIME}) {
        timespec before{}, ours{}, after{};
        ASSERT_EQ(clock_gettime(clock, &before), 0);
        ASSERT_EQ(vdsoClockGettime(clock, &ours), 0);
        ASSERT_EQ(clock_gettime(clock, &after), 0);
        EXPECT_LE(ns(before), ns(ours)) << "clock " << clock;
        EXPECT_LE(ns(ours), ns(after)) << "clock " << clock;
        EXPECT_LT(ns(after) - ns(before), 1000000000) << "clock " << clock;
    }
}

TEST(VdsoClock, AnUnknownClockFailsAsTheCLibraryFails)
{
    timespec ts{};
    errno = 0;
    EXPECT_EQ(vdsoClockGettime(static_cast<clockid_t>(0x7ff), &ts), -1);
    EXPECT_EQ(errno, EINVAL);
}
