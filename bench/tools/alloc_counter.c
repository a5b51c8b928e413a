/* Counts heap allocations made from the program's main() to its exit.
 *
 * Preloaded (LD_PRELOAD) into a program, it wraps __libc_start_main so that
 * counting starts when main is entered: allocations that the C and C++ run-time
 * make while loading are not the program's own.  At exit it writes the count
 * to the file named by ALLOC_COUNT_FILE (or stderr): all allocations, then
 * those called straight from the program's own code (not from inside libc). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdint.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int counting;
static unsigned long allocations;
static unsigned long ownAllocations;  /* called straight from the program's own code */
static uintptr_t programLo, programHi;

#define COUNT()                                                                      \
    do {                                                                             \
        if (counting) {                                                              \
            uintptr_t from = (uintptr_t)__builtin_return_address(0);                 \
            allocations++;                                                           \
            if (from >= programLo && from < programHi)                               \
                ownAllocations++;                                                    \
        }                                                                            \
    } while (0)
static void* (*real_malloc)(size_t);
static void* (*real_calloc)(size_t, size_t);
static void* (*real_realloc)(void*, size_t);
static int (*real_posix_memalign)(void**, size_t, size_t);
static void* (*real_aligned_alloc)(size_t, size_t);

/* dlsym itself may call calloc before real_calloc is known. */
static char bootstrap[4096];
static size_t bootstrapUsed;

static void* bootstrapAlloc(size_t n)
{
    n = (n + 15) & ~(size_t)15;
    if (bootstrapUsed + n > sizeof bootstrap)
        return NULL;
    void* p = bootstrap + bootstrapUsed;
    bootstrapUsed += n;
    return p;
}

static void resolve(void)
{
    if (real_malloc)
        return;
    real_calloc = NULL;
    real_malloc = dlsym(RTLD_NEXT, "malloc");
    real_calloc = dlsym(RTLD_NEXT, "calloc");
    real_realloc = dlsym(RTLD_NEXT, "realloc");
    real_posix_memalign = dlsym(RTLD_NEXT, "posix_memalign");
    real_aligned_alloc = dlsym(RTLD_NEXT, "aligned_alloc");
}

void* malloc(size_t n)
{
    resolve();
    COUNT();
    return real_malloc(n);
}

void* calloc(size_t a, size_t b)
{
    if (!real_calloc) {
        if (real_malloc == NULL && bootstrapUsed == 0) {
            /* first call may come from dlsym inside resolve() */
        }
        if (!real_calloc && real_malloc == NULL) {
            void* p = bootstrapAlloc(a * b);
            if (p)
                memset(p, 0, a * b);
            resolve();
            return p;
        }
    }
    resolve();
    COUNT();
    return real_calloc(a, b);
}

void* realloc(void* p, size_t n)
{
    resolve();
    COUNT();
    return real_realloc(p, n);
}

int posix_memalign(void** p, size_t a, size_t n)
{
    resolve();
    COUNT();
    return real_posix_memalign(p, a, n);
}

void* aligned_alloc(size_t a, size_t n)
{
    resolve();
    COUNT();
    return real_aligned_alloc(a, n);
}

void free(void* p)
{
    static void (*real_free)(void*);
    if ((char*)p >= bootstrap && (char*)p < bootstrap + sizeof bootstrap)
        return;
    if (!real_free)
        real_free = dlsym(RTLD_NEXT, "free");
    real_free(p);
}

static void report(void)
{
    counting = 0;
    char line[64];
    int n = snprintf(line, sizeof line, "%lu %lu\n", allocations, ownAllocations);
    const char* path = getenv("ALLOC_COUNT_FILE");
    int fd = path ? open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644) : 2;
    if (fd >= 0 && n > 0) {
        ssize_t w = write(fd, line, (size_t)n);
        (void)w;
        if (fd != 2)
            close(fd);
    }
}

typedef int (*MainFn)(int, char**, char**);
static MainFn realMain;

/* The first object dl_iterate_phdr reports is the program itself. */
static int findProgram(struct dl_phdr_info* info, size_t size, void* data)
{
    (void)size;
    (void)data;
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr)* ph = &info->dlpi_phdr[i];
        if (ph->p_type == PT_LOAD && (ph->p_flags & PF_X)) {
            programLo = info->dlpi_addr + ph->p_vaddr;
            programHi = programLo + ph->p_memsz;
        }
    }
    return 1;
}

static int countingMain(int argc, char** argv, char** envp)
{
    dl_iterate_phdr(findProgram, NULL);
    atexit(report);
    counting = 1;
    return realMain(argc, argv, envp);
}

int __libc_start_main(MainFn main, int argc, char** argv, void (*init)(void), void (*fini)(void),
                      void (*rtld_fini)(void), void* stack_end)
{
    int (*real)(MainFn, int, char**, void (*)(void), void (*)(void), void (*)(void), void*) =
        dlsym(RTLD_NEXT, "__libc_start_main");
    realMain = main;
    return real(countingMain, argc, argv, init, fini, rtld_fini, stack_end);
}
