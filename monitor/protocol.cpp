/*
 * Turns hellos, keys, caller information and screens into bytes and back, keeping no state of its
 * own. On the sending side an encoder writes its payload behind the header's room and sealMessage
 * then fills in type and length. On the receiving side monitorNextMessage cuts one message from
 * the front of a buffer, and its payload goes to monitorDecodeInfo or monitorApplyScreen. Screen
 * updates are differences against the caller's MonitorScreen, so both ends agree only while each
 * message arrives whole and in order.
 */
#include "monitor/protocol.h"

#include <cstring>

static const uint8_t kHelloMagic[3] = {'K', 'V', 'M'};

// A gap of unchanged cells this short costs less sent along than a new run head.
constexpr int kMergeGap = static_cast<int>(kMonitorRunHead / 2);

static void put16(uint8_t* p, size_t v)
{
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

static size_t get16(const uint8_t* p)
{
    return static_cast<size_t>(p[0] | p[1] << 8);
}

void monitorEncodeHello(uint8_t mode, uint8_t out[kMonitorHelloSize])
{
    std::memcpy(out, kHelloMagic, sizeof kHelloMagic);
    out[3] = kMonitorVersion;
    out[4] = mode;
}

static bool helloMagicMatches(const uint8_t hello[kMonitorHelloSize])
{
    return std::memcmp(hello, kHelloMagic, sizeof kHelloMagic) == 0;
}

// Wrong magic, another version and an unknown mode all give 0; monitorHelloVersionDiffers picks
// out the second case for the refusal text.
uint8_t monitorHelloMode(const uint8_t hello[kMonitorHelloSize])
{
    if (!helloMagicMatches(hello) || hello[3] != kMonitorVersion)
        return 0;
    return hello[4] == kMonitorAttach || hello[4] == kMonitorList ? hello[4] : 0;
}

bool monitorHelloVersionDiffers(const uint8_t hello[kMonitorHelloSize])
{
    return helloMagicMatches(hello) && hello[3] != kMonitorVersion;
}

void monitorEncodeKey(uint8_t code, bool extended, uint8_t out[2])
{
    out[0] = extended ? kMonitorKeyExtended : kMonitorKeyPlain;
    out[1] = code;
}

// Writes the type and length in front of a payload already at out + header.
static size_t sealMessage(uint8_t type, size_t payloadLength, uint8_t* out)
{
    out[0] = type;
    put16(out + 1, payloadLength);
    return kMonitorHeaderSize + payloadLength;
}

size_t monitorEncodeInfo(const MonitorInfo& info, uint8_t* out, size_t cap)
{
    size_t payload = kMonitorInfoHead + info.nameLength;
    if (cap < kMonitorHeaderSize + payload)
        return 0;
    uint8_t* p = out + kMonitorHeaderSize;
    p[0] = info.version;
    p[1] = info.node;
    // A negative value travels as its two's complement, -1 as 0xFFFF, and the decoder's int16_t
    // cast restores it.
    put16(p + 2, static_cast<uint16_t>(info.minutesLeft));
    uint32_t w = static_cast<uint32_t>(info.secondsWaiting);
    // The low half goes first: 70000 is sent as 4464 and then 1, since 1 * 65536 + 4464 = 70000.
    put16(p + 4, w & 0xFFFF);
    put16(p + 6, w >> 16);
    p[8] = info.nameLength;
    std::memcpy(p + kMonitorInfoHead, info.name, info.nameLength);
    return sealMessage(kMonitorInfo, payload, out);
}

size_t monitorEncodeRefused(const char* reason, uint8_t* out, size_t cap)
{
    size_t n = std::strlen(reason);
    if (n > 255)
        n = 255;  // one line, not a screenful
    if (cap < kMonitorHeaderSize + n)
        return 0;
    std::memcpy(out + kMonitorHeaderSize, reason, n);
    return sealMessage(kMonitorRefused, n, out);
}

// Checks no room itself; callers make sure that the run fits. Returns the offset just past it,
// where the next run starts.
static size_t putRun(uint8_t* out, size_t at, const uint8_t* cells, int first, int count)
{
    put16(out + at, static_cast<size_t>(first));
    put16(out + at + 2, static_cast<size_t>(count));
    std::memcpy(out + at + kMonitorRunHead, cells + first * 2, static_cast<size_t>(count) * 2);
    return at + kMonitorRunHead + static_cast<size_t>(count) * 2;
}

static bool cellDiffers(const uint8_t* a, const uint8_t* b, int i)
{
    return a[i * 2] != b[i * 2] || a[i * 2 + 1] != b[i * 2 + 1];
}

// The runs of cells that differ from shown, from out + at on; 0 when they
// would take more room than the whole screen as one run.
static size_t putChangedRuns(const uint8_t* cells, const uint8_t* shown, uint8_t* out, size_t at)
{
    int i = 0;
    while (i < kMonitorCells) {
        if (!cellDiffers(cells, shown, i)) {
            i++;
            continue;
        }
        int end = i + 1;  // one past the run's last changed cell
        // With a gap limit of 2, changes at cells 10 and 13 make one run of four cells, as 13 - 11
        // is 2. Changes at 10 and 14 make two runs, as 14 - 11 is 3.
        for (int j = end; j < kMonitorCells && j - end <= kMergeGap; j++)
            if (cellDiffers(cells, shown, j))
                end = j + 1;
        // This test comes before the write, so it also keeps the runs inside the
        // kMonitorFullScreen bytes that monitorEncodeScreen has checked for.
        if (at + kMonitorRunHead + static_cast<size_t>(end - i) * 2 > kMonitorFullScreen)
            return 0;
        at = putRun(out, at, cells, i, end - i);
        i = end;
    }
    // With no changed cell this is still the starting offset, which is not 0, so the caller can
    // tell it from giving up.
    return at;
}

size_t monitorEncodeScreen(const uint8_t* cells, MonitorCursor cursor, MonitorScreen& shown, uint8_t* out,
                           size_t cap)
{
    // The whole screen's room is required even for a small change. Shown is left alone here, so
    // the change is still found next time.
    if (cap < kMonitorFullScreen)
        return 0;
    const size_t head = kMonitorHeaderSize + kMonitorScreenHead;
    bool cursorMoved = !shown.valid || std::memcmp(&cursor, &shown.cursor, sizeof cursor) != 0;
    size_t end = shown.valid ? putChangedRuns(cells, shown.cells, out, head) : 0;
    // Reached for a first screen and for runs that grew too long; the full run overwrites any
    // partial ones.
    if (end == 0)
        end = putRun(out, head, cells, 0, kMonitorCells);
    // A moved cursor alone still makes a message: 3 header bytes, 4 of cursor and no run.
    if (end == head && !cursorMoved)
        return 0;
    uint8_t* p = out + kMonitorHeaderSize;
    p[0] = cursor.x;
    p[1] = cursor.y;
    p[2] = cursor.shapeStart;
    p[3] = cursor.shapeEnd;
    // Shown changes as soon as the message is encoded, before it is sent. A caller that dropped
    // these bytes would leave the monitor with stale cells that no later difference corrects.
    std::memcpy(shown.cells, cells, kMonitorCellBytes);
    shown.cursor = cursor;
    shown.valid = true;
    return sealMessage(kMonitorScreen, end - kMonitorHeaderSize, out);
}

// False with *broken unset means that more bytes are needed. The payload points into buf, so it
// must be used before buf is moved or refilled.
bool monitorNextMessage(const uint8_t* buf, size_t len, uint8_t* type, const uint8_t** payload,
                        size_t* payloadLength, bool* broken)
{
    *broken = false;
    if (len < kMonitorHeaderSize)
        return false;
    size_t n = get16(buf + 1);
    if (n > kMonitorMaxPayload) {
        *broken = true;
        return false;
    }
    if (len < kMonitorHeaderSize + n)
        return false;
    *type = buf[0];
    *payload = buf + kMonitorHeaderSize;
    *payloadLength = n;
    return true;
}

bool monitorDecodeInfo(const uint8_t* p, size_t n, MonitorInfo& info)
{
    // The length test comes first because p[8] exists only from 9 bytes on. The size must match
    // exactly: a 5-byte name needs n to be 14.
    if (n < kMonitorInfoHead || n != kMonitorInfoHead + p[8])
        return false;
    info.version = p[0];
    info.node = p[1];
    info.minutesLeft = static_cast<int16_t>(get16(p + 2));
    info.secondsWaiting = static_cast<int32_t>(static_cast<uint32_t>(get16(p + 4)) |
                                               static_cast<uint32_t>(get16(p + 6)) << 16);
    info.nameLength = p[8];
    std::memcpy(info.name, p + kMonitorInfoHead, info.nameLength);
    return true;
}

// Walks the runs of a screen payload; with cells null it only checks them.
static bool walkRuns(const uint8_t* p, size_t n, uint8_t* cells)
{
    size_t at = kMonitorScreenHead;
    while (at < n) {
        if (n - at < kMonitorRunHead)
            return false;
        size_t first = get16(p + at);
        size_t count = get16(p + at + 2);
        at += kMonitorRunHead;
        // The sum is made in size_t and cannot wrap with 16-bit parts. First 1999 with count 1
        // reaches the last cell; count 2 is refused.
        if (first + count > static_cast<size_t>(kMonitorCells) || n - at < count * 2)
            return false;
        if (cells != nullptr)
            std::memcpy(cells + first * 2, p + at, count * 2);
        at += count * 2;
    }
    return true;
}

bool monitorApplyScreen(const uint8_t* p, size_t n, uint8_t* cells, MonitorCursor& cursor)
{
    if (n < kMonitorScreenHead || p[0] < 1 || p[0] > kMonitorCols || p[1] < 1 || p[1] > kMonitorRows)
        return false;
    // A first pass without cells checks every run, so a bad run late in the payload cannot leave
    // the screen half updated.
    if (!walkRuns(p, n, nullptr))
        return false;
    walkRuns(p, n, cells);
    cursor.x = p[0];
    cursor.y = p[1];
    cursor.shapeStart = p[2];
    cursor.shapeEnd = p[3];
    return true;
}
