// The listing: one row per running node.
#include "tools/monitor/client.h"
#include "monitor/node_socket.h"
#include "platform/screen/cp437.h"
#include "tools/monitor/monitor_tool.h"

#include <cstdio>

// Asks each node number from 1 to 255 for its state and prints one row for each that does not
// answer NotRunning. An answering node gets caller, minutes left and waiting time; another outcome
// gets its text in place of those cells. The header waits for the first row.
constexpr int kNameColumns = 30;

// The caller's name as UTF-8, padded to the name column.
static void nameCell(const MonitorInfo& info, char* out, size_t cap)
{
    size_t n = 0;
    // Stopping while more than four bytes remain leaves room for a three-byte UTF-8 character and
    // the terminator.
    for (int i = 0; i < info.nameLength && n + 4 < cap; i++)
        n += static_cast<size_t>(cp437ToUtf8(static_cast<uint8_t>(info.name[i]), out + n));
    // Pads by characters, not bytes: a printf width would count bytes and misalign names with
    // accented letters.
    for (int i = info.nameLength; i < kNameColumns && n + 1 < cap; i++)
        out[n++] = ' ';
    out[n] = '\0';
}

// Negative seconds give "-"; 125 gives "2:05" and 3725 gives "1:02:05".
static void waitingCell(int32_t seconds, char* out, size_t cap)
{
    if (seconds < 0)
        std::snprintf(out, cap, "-");
    else if (seconds < 3600)
        std::snprintf(out, cap, "%d:%02d", seconds / 60, seconds % 60);
    else
        std::snprintf(out, cap, "%d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

static void printRow(const MonitorInfo& info)
{
    char name[kNameColumns + 255 * 3 + 1];
    char waiting[16];
    nameCell(info, name, sizeof name);
    waitingCell(info.secondsWaiting, waiting, sizeof waiting);
    monitorWriteLine(1, "%4u  %s %5d min %8s", static_cast<unsigned>(info.node), name,
                     static_cast<int>(info.minutesLeft), waiting);
}

int listNodes()
{
    int shown = 0;
    // The counter is wider than uint8_t, which would wrap from 255 to 0 and never end the loop.
    for (unsigned node = 1; node <= 255; node++) {
        MonitorInfo info;
        char reason[256];
        MonitorAnswer a = monitorAskInfo(static_cast<uint8_t>(node), info, reason, sizeof reason);
        if (a == MonitorAnswer::NotRunning)
            continue;
        if (shown++ == 0)
            monitorWriteLine(1, "Node  %-*s %9s %8s", kNameColumns, "Caller", "Left", "Waiting");
        if (a == MonitorAnswer::Answered)
            printRow(info);
        else
            monitorWriteLine(1, "%4u  %s", node, monitorAnswerText(a, reason));
    }
    if (shown == 0)
        monitorWriteLine(1, "No node is running.");
    return 0;
}
