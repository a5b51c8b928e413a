// What a node gives back before it first sleeps: start-up ran deep on the
// stack and filled buffers of its own; the waits that follow run shallow.  The
// give-back must free those pages and leave every live frame as it was, its
// own callers' included.  The give-back happens once per process, so each
// case runs in a fresh copy of the test program (a death test that starts it
// anew), and each stack position in a child of that copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos/idle_memory.h"

namespace {

constexpr uintptr_t kPage = 4096;

// Resident pages among those wholly inside [lo, hi).
int residentPages(uintptr_t lo, uintptr_t hi)
{
    lo = (lo + kPage - 1) & ~(kPage - 1);
    hi &= ~(kPage - 1);
    if (hi <= lo)
        return 0;
    unsigned char vec[64];
    size_t pages = (hi - lo) / kPage;
    if (pages > sizeof vec || mincore(reinterpret_cast<void*>(lo), hi - lo, vec) != 0)
        return -1;
    int n = 0;
    for (size_t i = 0; i < pages; i++)
        n += vec[i] & 1;
    return n;
}

uintptr_t here()
{
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

// Start-up's depth: 48 kB of stack written below the caller.
[[gnu::noinline]] void runDeep()
{
    volatile char deep[48 * 1024];
    for (size_t i = 0; i < sizeof deep; i += 512)
        deep[i] = 1;
}

// A caller whose frame is live right above the give-back: its bytes must
// survive, and so must the give-back's own return into it.
[[gnu::noinline]] bool giveBackUnderLiveFrame()
{
    volatile uint8_t live[1024];
    for (size_t i = 0; i < sizeof live; i++)
        live[i] = static_cast<uint8_t>(i * 7 + 1);
    idleMemoryGiveBack();
    for (size_t i = 0; i < sizeof live; i++)
        if (live[i] != static_cast<uint8_t>(i * 7 + 1))
            return false;
    return true;
}

// Runs body in a child; its exit code is the case's result (a signal is 100+).
int inChild(int (*body)())
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Runs body in a fresh copy of the test program, where nothing has been
// given back yet; its exit code is the case's result.
#define EXPECT_IN_FRESH_RUN(body)                                 \
    do {                                                          \
        GTEST_FLAG_SET(death_test_style, "threadsafe");           \
        EXPECT_EXIT(_exit(body()), ::testing::ExitedWithCode(0), ""); \
    } while (0)

int g_shift;  // bytes the case's stack is moved down by, so the give-back's line falls anywhere in a page

int deepStackGoesBack()
{
    volatile char* shift = static_cast<char*>(__builtin_alloca(static_cast<size_t>(g_shift) + 1));
    shift[0] = 0;
    uintptr_t top = here() - static_cast<uintptr_t>(g_shift);
    runDeep();
    uintptr_t lo = top - 44 * 1024, hi = top - 12 * 1024;
    if (residentPages(lo, hi) <= 0)
        return 2;  // the deep run did not reach those pages: nothing to check
    if (!giveBackUnderLiveFrame())
        return 3;
    int left = residentPages(lo, hi);
    return left == 0 ? 0 : 10 + left;
}

StartupPages<char[3 * kPage]> g_buffer;

int startupPagesGoBackEmpty()
{
    char* b = startupPages(g_buffer);
    std::memset(b, 'x', sizeof g_buffer.value);
    uintptr_t lo = reinterpret_cast<uintptr_t>(b), hi = lo + sizeof g_buffer.value;
    if (residentPages(lo, hi) != 3)
        return 2;
    idleMemoryGiveBack();
    if (residentPages(lo, hi) != 0)
        return 3;
    for (size_t i = 0; i < sizeof g_buffer.value; i++)
        if (b[i] != 0)
            return 4;  // an owner reads a given-back buffer as empty
    return 0;
}

int secondGiveBackLeavesNewPages()
{
    idleMemoryGiveBack();
    uintptr_t top = here();
    runDeep();
    idleMemoryGiveBack();  // once per run: start-up's depth is gone already
    return residentPages(top - 44 * 1024, top - 12 * 1024) > 0 ? 0 : 2;
}

// Every position of the stack within a page, each in a child; the first that
// fails is named on stderr.
int atEveryStackPosition()
{
    for (g_shift = 0; g_shift < static_cast<int>(kPage); g_shift += 64) {
        int r = inChild(deepStackGoesBack);
        if (r != 0) {
            std::fprintf(stderr, "stack moved down by %d: %d\n", g_shift, r);
            return 1;
        }
    }
    return 0;
}

// Whether this process has the page at addr mapped (not merely whether the
// file's page is in the page cache, which is all mincore tells).
int mapped(const void* addr)
{
    int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    uint64_t entry = 0;
    off_t at = static_cast<off_t>(reinterpret_cast<uintptr_t>(addr) / kPage * sizeof entry);
    ssize_t got = pread(fd, &entry, sizeof entry, at);
    close(fd);
    return got == sizeof entry ? static_cast<int>(entry >> 63) : -1;
}

// Constants in 64 kB of their own (the kernel maps a file's pages in blocks
// of up to that around a touched one), and a table the loader relocates.
alignas(65536) const unsigned char kConstants[2 * 65536] = {7, 8, 9};
const char* const kRelocated[] = {"first", "second"};

int codeAndConstantsLeaveAndComeBack()
{
    const volatile unsigned char* far = kConstants + 65536 + 4 * kPage;
    if (far[0] != 0 || kConstants[1] != 8)
        return 2;
    if (mapped(const_cast<const unsigned char*>(far)) != 1)
        return 3;
    idleMemoryGiveBack();
    if (mapped(const_cast<const unsigned char*>(far)) != 0)
        return 4;  // still in the page tables
    if (far[0] != 0 || kConstants[2] != 9)
        return 5;  // the file's bytes come back
    if (std::strcmp(kRelocated[1], "second") != 0 || std::strlen(kRelocated[0]) != 5)
        return 6;  // relocated pointers are the process's own: kept
    return 0;
}

}  // namespace

TEST(IdleMemory, CodeAndConstantsLeaveThePageTablesAndComeBackIntact)
{
    EXPECT_IN_FRESH_RUN(codeAndConstantsLeaveAndComeBack);
}

TEST(IdleMemory, TheDeepStackGoesBackAndEveryLiveFrameStays)
{
    EXPECT_IN_FRESH_RUN(atEveryStackPosition);
}

TEST(IdleMemory, StartupPagesGoBackAndReadEmpty)
{
    EXPECT_IN_FRESH_RUN(startupPagesGoBackEmpty);
}

TEST(IdleMemory, TheGiveBackHappensOncePerRun)
{
    EXPECT_IN_FRESH_RUN(secondGiveBackLeavesNewPages);
}
