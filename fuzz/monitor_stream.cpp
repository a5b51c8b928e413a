// Fuzz target: what kavrel-monitor reads from a door's socket, and the
// screens a door sends.  The first byte picks the mode:
//   even  the rest is a stream from a door: every message the reader takes
//         is applied as the monitor applies it; an accepted screen leaves the
//         cursor on the screen, a refused one leaves every cell as it was
//   odd   the rest edits a door's screen (cell, character, attribute; a cell
//         past the last moves the cursor): after every few edits the change
//         is encoded and applied to the monitor's copy, which must then be
//         the door's screen exactly
#include <cstring>

#include "fuzz/support.h"
#include "monitor/protocol.h"

static uint8_t g_cells[kMonitorCellBytes];
static uint8_t g_before[kMonitorCellBytes];
static uint8_t g_out[kMonitorFullScreen];

static void readStream(const uint8_t* p, size_t n)
{
    MonitorCursor cursor = {1, 1, 6, 7};
    std::memset(g_cells, 0, sizeof g_cells);
    while (n > 0) {
        uint8_t type;
        const uint8_t* payload;
        size_t len;
        bool broken;
        if (!monitorNextMessage(p, n, &type, &payload, &len, &broken))
            return;
        FUZZ_CHECK(payload + len <= p + n);
        if (type == kMonitorScreen) {
            std::memcpy(g_before, g_cells, sizeof g_cells);
            if (monitorApplyScreen(payload, len, g_cells, cursor))
                FUZZ_CHECK(cursor.x >= 1 && cursor.x <= kMonitorCols && cursor.y >= 1 && cursor.y <= kMonitorRows);
            else
                FUZZ_CHECK(std::memcmp(g_before, g_cells, sizeof g_cells) == 0);
        } else if (type == kMonitorInfo) {
            MonitorInfo info;
            if (monitorDecodeInfo(payload, len, info))
                FUZZ_CHECK(len == kMonitorInfoHead + info.nameLength);
        }
        p += kMonitorHeaderSize + len;
        n -= kMonitorHeaderSize + len;
    }
}

// Sends what changed and checks that the monitor's copy is the door's screen.
static void sendAndCompare(const uint8_t* door, MonitorCursor cursor, MonitorScreen& shown, uint8_t* seen,
                           MonitorCursor& seenCursor)
{
    size_t n = monitorEncodeScreen(door, cursor, shown, g_out, sizeof g_out);
    if (n > 0) {
        uint8_t type;
        const uint8_t* payload;
        size_t len;
        bool broken;
        FUZZ_CHECK(monitorNextMessage(g_out, n, &type, &payload, &len, &broken));
        FUZZ_CHECK(type == kMonitorScreen && kMonitorHeaderSize + len == n);
        FUZZ_CHECK(monitorApplyScreen(payload, len, seen, seenCursor));
    }
    FUZZ_CHECK(std::memcmp(door, seen, kMonitorCellBytes) == 0);
    FUZZ_CHECK(std::memcmp(&cursor, &seenCursor, sizeof cursor) == 0);
}

static void editScreens(const uint8_t* p, size_t n)
{
    static uint8_t door[kMonitorCellBytes];
    static uint8_t seen[kMonitorCellBytes];
    static MonitorScreen shown;
    std::memset(door, ' ', sizeof door);
    std::memset(seen, 0, sizeof seen);
    shown.valid = false;
    MonitorCursor cursor = {1, 1, 6, 7}, seenCursor = {1, 1, 0, 0};
    int edits = 0, sends = 0;
    // Each send walks the whole screen; a few dozen per input keep the runs quick.
    for (size_t i = 0; i + 4 <= n && sends < 48; i += 4) {
        unsigned cell = static_cast<unsigned>(p[i] << 8 | p[i + 1]) % (kMonitorCells + 1);
        if (cell == kMonitorCells)
            cursor = {static_cast<uint8_t>(1 + p[i + 2] % kMonitorCols), static_cast<uint8_t>(1 + p[i + 3] % kMonitorRows),
                      p[i + 2], p[i + 3]};
        else
            std::memcpy(door + cell * 2, p + i + 2, 2);
        if (++edits % (1 + p[i] % 8) == 0) {
            sendAndCompare(door, cursor, shown, seen, seenCursor);
            sends++;
        }
    }
    sendAndCompare(door, cursor, shown, seen, seenCursor);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0)
        readStream(data + 1, size - 1);
    else
        editScreens(data + 1, size - 1);
    return 0;
}
