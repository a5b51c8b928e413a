#include "platform/dos/vdso_clock.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/auxv.h>

using ClockEntry = int (*)(clockid_t, struct timespec*);

#if defined(__x86_64__)
static const char kEntryName[] = "__vdso_clock_gettime";
#elif defined(__aarch64__)
static const char kEntryName[] = "__kernel_clock_gettime";
#else
static const char kEntryName[] = "";
#endif

// The tables of the vDSO's dynamic section that a lookup by name needs.
struct VdsoTables {
    uintptr_t bias = 0;  // added to an address in the image to find it in memory
    const ElfW(Sym)* symbols = nullptr;
    const char* names = nullptr;
    const Elf32_Word* hash = nullptr;  // DT_HASH: its second word counts the symbols
};

static bool readTables(uintptr_t base, VdsoTables& t)
{
    auto* eh = reinterpret_cast<const ElfW(Ehdr)*>(base);
    if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64)
        return false;
    auto* ph = reinterpret_cast<const ElfW(Phdr)*>(base + eh->e_phoff);
    const ElfW(Dyn)* dyn = nullptr;
    bool loaded = false;
    for (int i = 0; i < eh->e_phnum; i++) {
        if (ph[i].p_type == PT_LOAD && !loaded) {
            t.bias = base + ph[i].p_offset - ph[i].p_vaddr;
            loaded = true;
        } else if (ph[i].p_type == PT_DYNAMIC) {
            dyn = reinterpret_cast<const ElfW(Dyn)*>(base + ph[i].p_offset);
        }
    }
    if (!loaded || dyn == nullptr)
        return false;
    for (; dyn->d_tag != DT_NULL; dyn++) {
        uintptr_t at = t.bias + dyn->d_un.d_ptr;
        if (dyn->d_tag == DT_SYMTAB)
            t.symbols = reinterpret_cast<const ElfW(Sym)*>(at);
        else if (dyn->d_tag == DT_STRTAB)
            t.names = reinterpret_cast<const char*>(at);
        else if (dyn->d_tag == DT_HASH)
            t.hash = reinterpret_cast<const Elf32_Word*>(at);
    }
    return t.symbols != nullptr && t.names != nullptr && t.hash != nullptr;
}

// A clock_gettime of another library put in front of the C library's (a
// faked clock for a test, LD_PRELOAD) is the clock this program must read.
static bool clockInterposed()
{
    Dl_info ours{}, libc{};
    if (dladdr(reinterpret_cast<void*>(&clock_gettime), &ours) == 0 ||
        dladdr(reinterpret_cast<void*>(&getauxval), &libc) == 0)
        return true;
    return ours.dli_fbase != libc.dli_fbase;
}

static ClockEntry lookUp()
{
    if (clockInterposed())
        return nullptr;
    uintptr_t base = getauxval(AT_SYSINFO_EHDR);
    VdsoTables t;
    if (kEntryName[0] == '\0' || base == 0 || !readTables(base, t))
        return nullptr;
    for (Elf32_Word i = 0; i < t.hash[1]; i++) {
        const ElfW(Sym)& s = t.symbols[i];
        if (ELF64_ST_TYPE(s.st_info) == STT_FUNC && s.st_shndx != SHN_UNDEF &&
            std::strcmp(t.names + s.st_name, kEntryName) == 0)
            return reinterpret_cast<ClockEntry>(t.bias + s.st_value);
    }
    return nullptr;
}

static ClockEntry g_entry;
static bool g_lookedUp;

static ClockEntry entry()
{
    if (!g_lookedUp) {
        g_entry = lookUp();
        g_lookedUp = true;
    }
    return g_entry;
}

int vdsoClockGettime(clockid_t clock, struct timespec* ts)
{
    ClockEntry e = entry();
    if (e == nullptr)
        return clock_gettime(clock, ts);
    // What the vDSO cannot read itself it asks the kernel for, and passes
    // the system call's failure back as it came: a negated errno.
    int r = e(clock, ts);
    if (r < 0) {
        errno = -r;
        return -1;
    }
    return r;
}

bool vdsoClockDirect()
{
    return entry() != nullptr;
}
