/*
 * Judges programs and descriptors from what the system reports about them, starting and reading
 * nothing. programState takes a name with a slash as it stands and sends a bare one through
 * searchPath; both routes rate a candidate with stateOf. No state is kept between calls.
 */
#include "platform/dos/program_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static ProgramState stateOf(const char* path)
{
    struct stat st;
    // stat follows symbolic links, so a link to a program rates as its target and a dangling one
    // as missing.
    if (stat(path, &st) != 0)
        return programMissing;
    if (!S_ISREG(st.st_mode))
        return programNotAFile;
    return access(path, X_OK) == 0 ? programRunnable : programNotExecutable;
}

// PATH's folders in order; an empty entry is the current folder, as in the shell.
static ProgramState searchPath(const char* name, char* found, size_t cap)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        path = "/usr/local/bin:/usr/bin:/bin";
    ProgramState best = programMissing;
    for (const char* p = path;; p++) {
        const char* end = std::strchr(p, ':');
        size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        char candidate[4096];
        int n = len == 0 ? std::snprintf(candidate, sizeof candidate, "%s", name)
                         : std::snprintf(candidate, sizeof candidate, "%.*s/%s", static_cast<int>(len), p, name);
        if (n > 0 && static_cast<size_t>(n) < sizeof candidate) {
            ProgramState s = stateOf(candidate);
            // The first hit is only provisional: with PATH=/a:/b, a non-executable /a/x is
            // reported unless /b/x runs, which then replaces it in found.
            if (s != programMissing && best == programMissing) {
                best = s;
                std::snprintf(found, cap, "%s", candidate);
            }
            if (s == programRunnable) {
                std::snprintf(found, cap, "%s", candidate);
                return s;
            }
        }
        if (end == nullptr)
            break;
        // The loop's p++ steps over this colon, so a trailing colon still yields a last, empty
        // entry.
        p = end;
    }
    return best;
}

ProgramState programState(const char* name, char* found, size_t cap)
{
    std::snprintf(found, cap, "%s", name);
    if (std::strchr(name, '/') != nullptr)
        return stateOf(name);
    if (name[0] == '\0')
        return programMissing;
    return searchPath(name, found, cap);
}

const char* descriptorKind(int fd)
{
    struct stat st;
    if (fd < 0 || fcntl(fd, F_GETFD) < 0 || fstat(fd, &st) != 0)
        return "closed";
    // Asked before S_ISCHR, since a terminal is a character device too.
    if (isatty(fd))
        return "a terminal";
    if (S_ISSOCK(st.st_mode))
        return "a socket";
    if (S_ISFIFO(st.st_mode))
        return "a pipe";
    if (S_ISCHR(st.st_mode))
        return "a device";
    if (S_ISREG(st.st_mode))
        return "a file";
    return "another kind of file";
}
