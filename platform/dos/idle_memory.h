// What a door gives back before it first sleeps.  Start-up runs deep (file
// names resolved in path-sized buffers, the configuration and drop files
// read) and leaves those stack pages resident for the whole run, though the
// waits that follow never reach them again; hundreds of idle nodes pay that
// many times over.
#pragma once

// After a buffer that a node idle at its menu never reaches (or reaches only
// at start-up): it is laid out after all the state every wake-up touches, so
// its pages stay apart from that state and, while nobody writes them, out of
// the node's memory.  The section is x86-64's for large data, which the
// linker places after .bss; elsewhere the mark changes nothing (so with
// clang too, which stores that section's zeros in the file).
#if defined(__x86_64__) && defined(__ELF__) && !defined(__clang__)
#define IDLE_COLD __attribute__((section(".lbss")))
#else
#define IDLE_COLD
#endif

// At start-up, before anything is allocated.  The heap grows by the pages it
// needs and no more, and a block of half a page or more gets pages of its own,
// which go back when it is freed: the C library's buffer for reading the time
// zone would otherwise leave a hole that keeps a second heap page resident
// under the few bytes it keeps.  The door itself allocates nothing.
void idleMemoryPrepare();

// Once per run: the stack pages below the caller's frame (less a margin for
// the waits' own calls) and the heap's free pages go back to the system.
// Their contents are dead; a later call that reaches them again gets fresh
// zeroed pages.
void idleMemoryGiveBack();
