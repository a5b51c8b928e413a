// kavrel-monitor [NODE]: the entry; see monitor_tool.h.
#include "platform/dos/runtime.h"
#include "tools/monitor/monitor_tool.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

// Turns the command line into one action and its result into the exit code. No argument lists the
// nodes, a help switch prints the usage, and a single valid node number attaches to that node.
// Other input is reported on standard error with this code, so scripts can tell it from the 0 of a
// listing.
constexpr int kUsageExitCode = 2;

void monitorWriteLine(int fd, const char* format, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(line, sizeof line - 1, format, ap);
    va_end(ap);
    if (n < 0)
        return;
    // vsnprintf returns the untruncated length, so it is clamped to the 510 characters that fit.
    // The newline then replaces the terminator, and even a cut line ends properly.
    size_t len = static_cast<size_t>(n) < sizeof line - 1 ? static_cast<size_t>(n) : sizeof line - 2;
    line[len++] = '\n';
    const char* p = line;
    // write may take only part of the line, so the loop goes on from the first unsent byte.
    while (len > 0) {
        ssize_t w = write(fd, p, len);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;  // a closed stream loses the line, never the program
        p += w;
        len -= static_cast<size_t>(w);
    }
}

static const char* const kHelpLines[] = {
    "Usage: kavrel-monitor [NODE]",
    "       kavrel-monitor --version",
    "",
    "With no NODE, lists the running door nodes: node, caller, minutes left and",
    "how long the door has been waiting for a key.",
    "",
    "With a NODE (1 to 255), shows that node's local screen here, status line",
    "included, and makes this keyboard the node's local keyboard: Alt-C chats with",
    "the caller, Alt-H hangs up, any other key goes to the door as the sysop's.",
    "Ctrl-] (or Ctrl-C) detaches and leaves the door running.  Several monitors",
    "may watch one node.",
    "",
    "Doors offer their nodes in $KAVREL_MONITOR_DIR when it is set, else in",
    "$XDG_RUNTIME_DIR/kavrel or /tmp/kavrel-<uid>; run kavrel-monitor as the",
    "user the doors run as.",
};

static int showHelp()
{
    for (const char* line : kHelpLines)
        monitorWriteLine(1, "%s", line);
    return 0;
}

// A node number of 1 to 255 in decimal, or 0.
static uint8_t parseNode(const char* s)
{
    unsigned n = 0;
    // Three digits at most keep n within 999; "007" gives 7, but "0007" is refused.
    if (s[0] == '\0' || std::strlen(s) > 3)
        return 0;
    for (const char* p = s; *p; p++) {
        if (*p < '0' || *p > '9')
            return 0;
        n = n * 10 + static_cast<unsigned>(*p - '0');
    }
    // The range is checked before narrowing, as 257 would otherwise turn into node 1.
    return n <= 255 ? static_cast<uint8_t>(n) : 0;
}

static int usageError(const char* arg)
{
    monitorWriteLine(2, "kavrel-monitor: \"%s\" is no node number (1 to 255); see kavrel-monitor --help", arg);
    return kUsageExitCode;
}

static int run()
{
    if (paramCount() == 0)
        return listNodes();
    const char* arg = paramStr(1);
    if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0)
        return showHelp();
    if (std::strcmp(arg, "--version") == 0) {
        monitorWriteLine(1, "kavrel-monitor (Selvane) %s", SELVANE_VERSION);
        return 0;
    }
    uint8_t node = parseNode(arg);
    if (node == 0 || paramCount() > 1)
        return usageError(paramCount() > 1 ? paramStr(2) : arg);
    return attachNode(node);
}

int main(int argc, char** argv)
{
    // Must precede run(), which takes no parameters and reads the arguments through paramCount and
    // paramStr.
    runtimeInit(argc, argv);
    halt(run());
}
