#include "platform/dos/idle_memory.h"

#include <cstdint>
#include <cstdlib>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/dos/hex_digit.h"

constexpr uintptr_t kPage = 4096;

// Left in place below the stack pointer: madvise's own call, a bare system
// call (a sanitizer's wrapper gets a page).  Every byte of margin that no call
// reaches stays resident for the whole run, on average; what the waits' own
// calls reach below it comes back as they reach it, and no further than they do.
#if defined(__SANITIZE_ADDRESS__)
constexpr uintptr_t kStackMarginBytes = kPage;
#else
constexpr uintptr_t kStackMarginBytes = 256;
#endif

// Where the stack ends now.  The frame address lies above this function's
// locals and the frames of what it calls, so a margin under it must be wide
// enough for them all: two kilobytes that hundreds of idle nodes kept resident.
[[gnu::always_inline]] static inline uintptr_t stackPointer()
{
    uintptr_t sp;
#if defined(__x86_64__)
    asm volatile("mov %%rsp, %0" : "=r"(sp));
#elif defined(__aarch64__)
    asm volatile("mov %0, sp" : "=r"(sp));
#else
    sp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 2 * 1024;
#endif
    return sp;
}

void idleMemoryPrepare()
{
    mallopt(M_TOP_PAD, 0);
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kPage / 2));
}

static bool g_givenBack;

// Start-up's own pages, each StartupPages once however often it is handed over.
constexpr int kStartupBuffers = 4;
static struct {
    void* pages;
    size_t bytes;
} g_startup[kStartupBuffers];

void idleMemoryDropAtFirstSleep(void* pages, size_t bytes)
{
    for (auto& b : g_startup) {
        if (b.pages == pages)
            return;
        if (b.pages == nullptr) {
            b = {pages, bytes};
            return;
        }
    }
    // More than the table holds: that buffer's pages just stay resident.
}

// The start of the mapping that holds addr, from /proc/self/maps read a
// little at a time (only each line's "lo-hi" is looked at); 0 when not found.
static uintptr_t mappingStart(uintptr_t addr)
{
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    uintptr_t range[2] = {0, 0};
    int field = 0;  // 0 lo, 1 hi, 2 the rest of the line
    char buf[256];
    ssize_t got;
    while ((got = read(fd, buf, sizeof buf)) > 0) {
        for (ssize_t i = 0; i < got; i++) {
            char c = buf[i];
            if (c == '\n') {
                if (field == 2 && addr >= range[0] && addr < range[1]) {
                    close(fd);
                    return range[0];
                }
                range[0] = range[1] = 0;
                field = 0;
            } else if (field < 2 && hexDigitValue(c) >= 0) {
                range[field] = range[field] * 16 + static_cast<uintptr_t>(hexDigitValue(c));
            } else if (field < 2) {
                field++;  // the dash, then the space after hi
            }
        }
    }
    close(fd);
    return 0;
}

// What runs after the program's own code has left the page tables lies with
// the code every wake-up runs (picker/idle_text.ld), so that it brings back
// no page a wake-up would not.
#define AFTER_THE_DROP [[gnu::section(".text.idle.give_back")]]

// An object whose code the loader patched in place keeps its own copy of
// those pages: they are the only copy and must stay.
AFTER_THE_DROP static bool hasTextRelocations(const dl_phdr_info* info)
{
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_DYNAMIC)
            continue;
        for (auto* d = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + ph.p_vaddr); d->d_tag != DT_NULL; d++)
            if (d->d_tag == DT_TEXTREL || (d->d_tag == DT_FLAGS && (d->d_un.d_val & DF_TEXTREL)))
                return true;
    }
    return false;
}

// The whole pages of one object's read-only segments (its code, constants and
// headers) leave this process's page tables.  They are the file's own pages in
// the page cache, unchanged, so the next touch maps them again; meanwhile the
// door no longer holds everything start-up ran, and each page it keeps is
// shared with every other program that has it mapped.  Writable segments
// (data, and the relocated tables the loader then made read-only) stay.
AFTER_THE_DROP static int dropReadOnlySegments(dl_phdr_info* info, size_t, void*)
{
    if (info->dlpi_addr == getauxval(AT_SYSINFO_EHDR))
        return 0;  // the kernel's own page: not the file's, and not ours to drop
    if (hasTextRelocations(info))
        return 0;
    // The ranges first, then the drop: the program headers being read lie in
    // the first of those segments.
    constexpr int kRoom = 8;
    uintptr_t lo[kRoom], hi[kRoom];
    int n = 0;
    for (int i = 0; i < info->dlpi_phnum && n < kRoom; i++) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) != 0)
            continue;
        // Only pages wholly inside the segment: an edge page may be shared
        // with a writable neighbour.
        lo[n] = (info->dlpi_addr + ph.p_vaddr + kPage - 1) & ~(kPage - 1);
        hi[n] = (info->dlpi_addr + ph.p_vaddr + ph.p_filesz) & ~(kPage - 1);
        if (lo[n] < hi[n])
            n++;
    }
    for (int i = 0; i < n; i++)
        madvise(reinterpret_cast<void*>(lo[i]), hi[i] - lo[i], MADV_DONTNEED);
    return 0;
}

// A debugger's breakpoints are private copies of code pages: dropping them
// would take every breakpoint set before the first sleep away unseen.
static bool beingTraced()
{
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[512];
    ssize_t got = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (got <= 0)
        return false;
    buf[got] = '\0';
    const char* at = __builtin_strstr(buf, "\nTracerPid:");
    if (at == nullptr)
        return false;
    at += 11;
    while (*at == ' ' || *at == '\t')
        at++;
    return *at != '0';
}

void idleMemoryGiveBack()
{
    if (g_givenBack)
        return;
    g_givenBack = true;
    // What reads files and frees the heap comes first: the code drop after it
    // leaves mapped only what the wake-ups run, and the stack's last, so that
    // the depth those calls reached goes back too.
    bool traced = beingTraced();
    uintptr_t low = mappingStart(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
    malloc_trim(0);
    if (!traced)
        dl_iterate_phdr(dropReadOnlySegments, nullptr);
    uintptr_t keep = (stackPointer() - kStackMarginBytes) & ~(kPage - 1);
    if (low != 0 && low < keep)
        madvise(reinterpret_cast<void*>(low), keep - low, MADV_DONTNEED);
    for (auto& b : g_startup)
        if (b.pages != nullptr)
            madvise(b.pages, b.bytes, MADV_DONTNEED);
}
