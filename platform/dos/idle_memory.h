// What a door gives back before it first sleeps.  Start-up runs deep (file
// names resolved in path-sized buffers, the configuration and drop files
// read) and leaves those stack pages resident for the whole run, though the
// waits that follow never reach them again; hundreds of idle nodes pay that
// many times over.
#pragma once

#include <cstddef>

// After a buffer that a node idle at its menu never reaches (or reaches only
// at start-up): it is laid out after all the state every wake-up touches, so
// its pages stay apart from that state and, while nobody writes them, out of
// the node's memory.  The section is x86-64's for large data, which the
// linker places after .bss; elsewhere the mark changes nothing (so with
// clang too, which stores that section's zeros in the file).
#if defined(__x86_64__) && defined(__ELF__) && !defined(__clang__)
#define IDLE_COLD __attribute__((section(".lbss")))
// Ahead of every IDLE_COLD buffer, right after the state every wake-up
// touches (picker/idle_data.ld): a buffer whose first bytes each wake-up
// touches too, so that those share that state's last page.
#define IDLE_NEXT __attribute__((section(".lbss.next")))
#else
#define IDLE_COLD
#define IDLE_NEXT
#endif

constexpr size_t kIdlePageBytes = 4096;

// A buffer that only start-up writes and reads (a file being read, a cache
// of the names it looked up): on pages of its own, away from the state every
// wake-up touches.  Its owner hands it to idleMemoryDropAtFirstSleep before
// it first writes it; the first sleep gives those pages back, and a later use
// finds the buffer zeroed, which its owner must read as empty.
template <typename T>
struct alignas(kIdlePageBytes) StartupPages {
    T value;
};
void idleMemoryDropAtFirstSleep(void* pages, size_t bytes);

// The buffer, handed over for the first sleep's give-back.
template <typename T>
inline T& startupPages(StartupPages<T>& pages)
{
    idleMemoryDropAtFirstSleep(&pages, sizeof pages);
    return pages.value;
}

// At start-up, before anything is allocated.  The heap grows by the pages it
// needs and no more, and a block of half a page or more gets pages of its own,
// which go back when it is freed: the C library's buffer for reading the time
// zone would otherwise leave a hole that keeps a second heap page resident
// under the few bytes it keeps.  The door itself allocates nothing.
void idleMemoryPrepare();

// Once per run: the stack pages below the stack pointer (less a margin for
// the give-back's own system call), start-up's own pages and the heap's free
// pages go back to the system.
// Their contents are dead; a later call that reaches them again gets fresh
// zeroed pages.
void idleMemoryGiveBack();
