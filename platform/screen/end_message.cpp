// The end message: kept in fixed room as it is shown, written at the end.
#include "platform/screen/end_message.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/dos/fd_owner.h"
#include "platform/dos/idle_memory.h"
#include "platform/dos/log.h"
#include "platform/dos/runtime.h"
#include "platform/screen/cp437.h"

namespace {

constexpr size_t kLines = 4;      // the longest message is a blank line and two more
constexpr size_t kLineMax = 255;

struct EndMessage {
    char lines[kLines][kLineMax];
    size_t lens[kLines];
    size_t count;
    bool onStdout;                // stdout has it as text already
};

}  // namespace

// Only a run that ends with a message touches it.
static EndMessage g_end IDLE_COLD;

void endMessageLine(const char* p, size_t n, bool shownAsText)
{
    if (g_end.count == kLines) {  // the newest lines are the ones that say why
        std::memmove(g_end.lines[0], g_end.lines[1], sizeof g_end.lines[0] * (kLines - 1));
        std::memmove(g_end.lens, g_end.lens + 1, sizeof g_end.lens[0] * (kLines - 1));
        g_end.count--;
    }
    size_t len = n < kLineMax ? n : kLineMax;
    std::memcpy(g_end.lines[g_end.count], p, len);
    g_end.lens[g_end.count++] = len;
    g_end.onStdout = g_end.onStdout || shownAsText;
}

void endMessageReset()
{
    if (g_end.count == 0 && !g_end.onStdout)
        return;  // a write would make its page resident in a run that never ends with a message
    g_end.count = 0;
    g_end.onStdout = false;
}

// All of it, waiting a little for a terminal that is slow to take it, never
// for one that takes nothing (stopped with Ctrl-S).
static void writeAll(int fd, const char* p, size_t n)
{
    for (int stalls = 0; n > 0 && stalls < 10;) {
        ssize_t w = write(fd, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<size_t>(w);
        } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
            struct pollfd pf = {fd, POLLOUT, 0};
            poll(&pf, 1, 100);
            stalls++;
        } else {
            return;
        }
    }
}

// Each line as the local screen shows it: the page's glyphs as UTF-8, so
// that no byte of a file quoted in it acts on the terminal.
static void writeMessage(int fd)
{
    char out[kLineMax * 3 + 1];
    for (size_t l = 0; l < g_end.count; l++) {
        size_t o = 0;
        for (size_t i = 0; i < g_end.lens[l]; i++)
            o += static_cast<size_t>(cp437ToUtf8(static_cast<uint8_t>(g_end.lines[l][i]), out + o));
        out[o++] = '\n';
        writeAll(fd, out, o);
    }
}

static int openNamedConsole()
{
    const char* named = std::getenv("KAVREL_CONSOLE");
    if (named == nullptr || named[0] == '\0' || std::strcmp(named, "none") == 0)
        return -1;
    int fd = open(named, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && !isatty(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

static void writeEndMessage()
{
    if (g_end.count == 0)
        return;
    int console = openNamedConsole();
    bool toStdout = fdOwnerLocalRun() && isatty(STDOUT_FILENO) && !fdIsCallersLine(STDOUT_FILENO);
    bool consoleIsStdout = console >= 0 && fdSameOpenFile(console, STDOUT_FILENO);
    bool stdoutHasIt = g_end.onStdout || (toStdout && !consoleIsStdout);
    if (console >= 0 && !(consoleIsStdout && g_end.onStdout))
        writeMessage(console);
    if (toStdout && !g_end.onStdout && !consoleIsStdout)
        writeMessage(STDOUT_FILENO);
    bool stderrHasIt = (console >= 0 && fdSameOpenFile(STDERR_FILENO, console)) ||
                       (stdoutHasIt && fdSameOpenFile(STDERR_FILENO, STDOUT_FILENO));
    if (fdIsSysopsPlace(STDERR_FILENO) && !logUsesStderr() && !stderrHasIt)
        writeMessage(STDERR_FILENO);
    if (console >= 0)
        close(console);
    g_end.count = 0;
}

void endMessageInit()
{
    runtimeAddFinalizer(writeEndMessage);
}
