// The door's log.  Every line is composed in fixed buffers and goes out in
// one write(2), the only way appends from several processes stay whole lines.
#include "platform/dos/log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "platform/screen/console.h"
#include "platform/dos/dos_files.h"
#include "platform/fossil/fossil_driver.h"
#include "platform/dos/runtime.h"
#include "platform/dos/idle_memory.h"

namespace {

struct Log {
    bool decided;          // KAVREL_LOG read, the descriptor chosen
    bool begun;            // logBegin ran: the exit is logged too
    int fd;                // where lines go, -1 nowhere
    unsigned node;         // 0 until known
    char program[32];
};

}  // namespace

static Log g_log = {false, false, -1, 0, ""};

// Room for one event before its control characters are spelled out; a line
// longer than that is cut, never split.
constexpr size_t kEventMax = 768;
constexpr size_t kLineMax = 2 * kEventMax + 128;

// No more of the drop file's path than an event can show.  Only the start
// line reads it, and the door logs that before it first waits.
static StartupPages<char[kEventMax]> g_dropFoundPages IDLE_COLD;

static void sayOpenFailed(const char* path, int err)
{
    if (isatty(STDERR_FILENO))
        return;
    char line[kLineMax];
    int n = std::snprintf(line, sizeof line, "kavrel: KAVREL_LOG %.*s cannot be opened (%s); logging to stderr\n",
                          static_cast<int>(kEventMax), path, std::strerror(err));
    if (n > 0) {
        size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
        ssize_t w = write(STDERR_FILENO, line, len);
        (void)w;
    }
}

// KAVREL_LOG, else stderr (-1), looked at for each line.  Not blocking: a
// FIFO with no reader, or a full one, costs the line and never the run.
static void decide()
{
    if (g_log.decided)
        return;
    g_log.decided = true;
    const char* name = std::getenv("KAVREL_LOG");
    if (name == nullptr || name[0] == '\0')
        return;
    int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        sayOpenFailed(name, errno);
        return;
    }
    g_log.fd = fd;
}

static void takeProgramName()
{
    if (g_log.program[0] != '\0')
        return;
    const char* p = paramStr(0);
    const char* slash = std::strrchr(p, '/');
    std::snprintf(g_log.program, sizeof g_log.program, "%s", slash ? slash + 1 : (p[0] ? p : "kavrel"));
}

void logBegin()
{
    decide();
    takeProgramName();
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);  // the time zone is read here, at start-up
    g_log.begun = true;
}

void logReopen()
{
    if (g_log.fd >= 0)
        close(g_log.fd);
    g_log.fd = -1;
    g_log.decided = false;
    decide();
}

void logSetNode(unsigned node)
{
    g_log.node = node;
}

// Control characters as ^X, DEL as ^?, and the UTF-8 form of a C1 control
// (C2 80 to C2 9F) as ^ and its hex, so no byte of a file steers a terminal.
static size_t spellOut(const char* p, size_t n, char* out, size_t cap)
{
    size_t o = 0;
    for (size_t i = 0; i < n && o + 4 < cap; i++) {
        uint8_t c = static_cast<uint8_t>(p[i]);
        if (c < 0x20 || c == 0x7F) {
            out[o++] = '^';
            out[o++] = static_cast<char>(c == 0x7F ? '?' : c + 0x40);
        } else if (c == 0xC2 && i + 1 < n && (static_cast<uint8_t>(p[i + 1]) & 0xE0) == 0x80) {
            o += static_cast<size_t>(std::snprintf(out + o, cap - o, "^%02X", static_cast<uint8_t>(p[++i])));
        } else {
            out[o++] = static_cast<char>(c);
        }
    }
    return o;
}

static size_t putPrefix(char* line, size_t cap)
{
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    size_t n = std::strftime(line, cap, "%Y-%m-%d %H:%M:%S ", &tm);
    takeProgramName();
    int m = g_log.node != 0
                ? std::snprintf(line + n, cap - n, "%s[%d] node %u: ", g_log.program, static_cast<int>(getpid()),
                                g_log.node)
                : std::snprintf(line + n, cap - n, "%s[%d] node -: ", g_log.program, static_cast<int>(getpid()));
    return m > 0 ? n + static_cast<size_t>(m) : n;
}

// One line, one write; a short write (a full FIFO) loses the rest of the line.
static void writeLine(int fd, const char* text, size_t n)
{
    if (fd < 0 && !isatty(STDERR_FILENO))
        fd = STDERR_FILENO;  // a terminal there may be the caller's line; a file or pipe is the host's log
    if (fd < 0 || n == 0)
        return;
    char line[kLineMax];
    size_t len = putPrefix(line, sizeof line);
    len += spellOut(text, n, line + len, sizeof line - len - 1);
    line[len++] = '\n';
    ssize_t w;
    do {
        w = write(fd, line, len);
    } while (w < 0 && errno == EINTR);
}

static void logLine(bool notice, const char* format, va_list ap) __attribute__((format(printf, 2, 0)));

// A terminal on stderr is the sysop's unless the caller may be on stdio.
static bool stderrIsSysops()
{
    return !fossilDriverUsesStdout() && (!consoleStdoutMayBeCaller() || fossilDriverAnyPortOpen());
}

static void logLine(bool notice, const char* format, va_list ap)
{
    decide();
    char text[kEventMax];
    int n = std::vsnprintf(text, sizeof text, format, ap);
    if (n < 0)
        return;
    size_t len = static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
    writeLine(g_log.fd, text, len);
    if (notice && isatty(STDERR_FILENO) && stderrIsSysops())
        writeLine(STDERR_FILENO, text, len);
}

void logEvent(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    logLine(false, format, ap);
    va_end(ap);
}

void logNotice(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    logLine(true, format, ap);
    va_end(ap);
}

void logText(const char* p, size_t n)
{
    decide();
    writeLine(g_log.fd, p, n < kEventMax ? n : kEventMax);
}

const char* dosErrorText(int err)
{
    switch (err) {
    case kDosFileNotFound: return "file not found";
    case kDosPathNotFound: return "path not found";
    case kDosAccessDenied: return "access denied";
    case kDosReadPastEnd: return "read error";
    case kDosWriteFault: return "write error";
    default: return "DOS error";
    }
}

// The absolute path a DOS name leads to: the letter case found on disk, and
// the name as written where nothing is there.
void absolutePath(const char* dosName, char* out, size_t cap)
{
    char resolved[kDosPathMax];
    if (dosResolve(dosName, resolved, sizeof resolved, true) != 0) {
        std::snprintf(resolved, sizeof resolved, "%s", dosName);
        for (char* p = resolved; *p; p++)
            if (*p == '\\')
                *p = '/';
    }
    const char* rel = resolved[0] == '.' && resolved[1] == '/' ? resolved + 2 : resolved;
    char cwd[kDosPathMax];
    size_t n = 0;
    if (resolved[0] != '/' && getcwd(cwd, sizeof cwd) != nullptr && std::strcmp(cwd, "/") != 0) {
        n = std::strlen(cwd) < cap - 1 ? std::strlen(cwd) : cap - 1;
        std::memcpy(out, cwd, n);
    }
    if (resolved[0] != '/' && n + 1 < cap)
        out[n++] = '/';
    size_t r = std::strlen(rel) < cap - 1 - n ? std::strlen(rel) : cap - 1 - n;
    std::memcpy(out + n, rel, r);
    out[n + r] = '\0';
}

void logFileError(const char* what, const char* dosName, int dosError)
{
    char path[kDosPathMax];
    absolutePath(dosName, path, sizeof path);
    logEvent("%s %s cannot be opened: %.500s (%s, DOS error %d)", what, dosName, path, dosErrorText(dosError),
             dosError);
}

void logRuntimeError(int code, const char* dosName)
{
    char path[kDosPathMax];
    absolutePath(dosName, path, sizeof path);
    logEvent("run-time error %d on %s: %.500s (%s)", code, dosName, path, dosErrorText(code));
}

void logDropFile(const char* dosName, int dosError)
{
    if (dosError != 0) {
        logFileError("drop file", dosName, dosError);
        return;
    }
    absolutePath(dosName, startupPages(g_dropFoundPages), kEventMax);
}

const char* logDropFileFound()
{
    return startupPages(g_dropFoundPages);
}

void logExit(int code)
{
    if (g_log.begun)
        logEvent("exit code %d", code);
}
