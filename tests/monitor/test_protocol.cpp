// The monitor protocol's messages: screens as runs of changed cells, info,
// hellos and keys, and a reader that never trusts a length it is given.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "monitor/protocol.h"

namespace {

// Checks the monitor protocol in memory, with no socket. The screen tests hold three pictures: the
// door's Screen, the MonitorScreen shadow the encoder compares it with and brings up to date, and
// the Screen a monitor would show. sendAndApply carries one message from the first to the last, so
// equal screens afterwards prove that the runs sent were enough, and the message size shows how
// changes were grouped. The remaining tests give the reader and decoders cut, oversized or foreign
// bytes and expect a refusal.
struct Screen {
    uint8_t cells[kMonitorCellBytes];
    MonitorCursor cursor;
};

Screen blankScreen()
{
    Screen s;
    // A cell is two bytes, the character and then its attribute. Cells count from 0, the cursor's
    // column and row from 1.
    for (int i = 0; i < kMonitorCells; i++) {
        s.cells[i * 2] = ' ';
        s.cells[i * 2 + 1] = 0x07;
    }
    s.cursor = {1, 1, 6, 7};
    return s;
}

// cell is row * 80 + column, both from 0. Nothing is checked against the end of the screen, so the
// text has to fit.
void putText(Screen& s, int cell, const char* text, uint8_t attr)
{
    for (int i = 0; text[i]; i++) {
        s.cells[(cell + i) * 2] = static_cast<uint8_t>(text[i]);
        s.cells[(cell + i) * 2 + 1] = attr;
    }
}

// Sends `now` to a monitor that shows `seen`, and applies the message there.
size_t sendAndApply(const Screen& now, MonitorScreen& shown, Screen& seen)
{
    // Room for a whole screen even when one cell changed, because the encoder returns 0 for
    // anything smaller.
    std::vector<uint8_t> out(kMonitorFullScreen);
    size_t n = monitorEncodeScreen(now.cells, now.cursor, shown, out.data(), out.size());
    if (n == 0)
        return 0;
    uint8_t type = 0;
    const uint8_t* payload;
    size_t len;
    bool broken;
    EXPECT_TRUE(monitorNextMessage(out.data(), n, &type, &payload, &len, &broken));
    EXPECT_EQ(type, kMonitorScreen);
    // The message must fill exactly the n bytes reported, with nothing left over after it.
    EXPECT_EQ(len + kMonitorHeaderSize, n);
    EXPECT_TRUE(monitorApplyScreen(payload, len, seen.cells, seen.cursor));
    return n;
}

bool sameScreen(const Screen& a, const Screen& b)
{
    return std::memcmp(a.cells, b.cells, sizeof a.cells) == 0 && std::memcmp(&a.cursor, &b.cursor, sizeof a.cursor) == 0;
}

// What a screen message costs before its first run. A change of cursor alone costs just this.
constexpr size_t kHead = kMonitorHeaderSize + kMonitorScreenHead;

struct UpdateCase {
    const char* name;
    void (*change)(Screen& s);
    size_t expectedSize;   // 0: nothing is sent
};

// A run costs its head plus two bytes for each cell it covers, changed or not, so the sizes reveal
// where runs were joined. "45 mins" is 7 characters in cells 1992 to 1998, hence 7 * 2 bytes after
// one head.
const UpdateCase kUpdates[] = {
    {"nothing changed", [](Screen&) {}, 0},
    {"one cell", [](Screen& s) { putText(s, 500, "x", 0x1E); }, kHead + kMonitorRunHead + 2},
    {"first cell", [](Screen& s) { putText(s, 0, "A", 0x07); }, kHead + kMonitorRunHead + 2},
    {"last cell", [](Screen& s) { putText(s, kMonitorCells - 1, "Z", 0x07); }, kHead + kMonitorRunHead + 2},
    {"attribute only", [](Screen& s) { s.cells[2 * 81 + 1] = 0x5E; }, kHead + kMonitorRunHead + 2},
    {"cursor only", [](Screen& s) { s.cursor = {12, 5, 6, 7}; }, kHead},
    {"cursor shape only", [](Screen& s) { s.cursor.shapeStart = 0x20; }, kHead},
    // Two cells apart by a gap of two: one run of four cells beats two runs.
    {"near cells merge", [](Screen& s) { putText(s, 10, "a", 7); putText(s, 13, "b", 7); },
     kHead + kMonitorRunHead + 4 * 2},
    {"far cells are two runs", [](Screen& s) { putText(s, 10, "a", 7); putText(s, 100, "b", 7); },
     kHead + 2 * (kMonitorRunHead + 2)},
    {"status line minutes", [](Screen& s) { putText(s, 24 * 80 + 72, "45 mins", 0x5E); },
     kHead + kMonitorRunHead + 7 * 2},
    // Gaps of two merge: every third cell makes one run from the first to the last.
    {"every third cell is one run",
     [](Screen& s) {
         // The last cell touched is 1998, so the run covers cells 0 to 1998: 1999 of them, which
         // is kMonitorCells - 1.
         for (int i = 0; i < kMonitorCells; i += 3)
             s.cells[i * 2] = '#';
     },
     kHead + kMonitorRunHead + (kMonitorCells - 1) * 2},
    // Gaps of three do not: single-cell runs, still smaller than the whole screen.
    {"every fourth cell is a run each",
     [](Screen& s) {
         // Touches cells 0, 4 and so on to 1996, 500 in all. At a 4-byte head and one 2-byte cell
         // each, that is 3000 bytes against 4000 for all the cells.
         for (int i = 0; i < kMonitorCells; i += 4)
             s.cells[i * 2] = '#';
     },
     kHead + kMonitorCells / 4 * (kMonitorRunHead + 2)},
};

}  // namespace

TEST(MonitorProtocol, TheFirstScreenIsWholeAndLaterOnesOnlyWhatChanged)
{
    for (const UpdateCase& c : kUpdates) {
        Screen door = blankScreen();
        putText(door, 0, "Node #1", 0x5E);
        // A zeroed shadow is not valid, which is what makes the first message a whole screen. Each
        // case starts from a new one.
        MonitorScreen shown{};
        Screen seen{};
        EXPECT_EQ(sendAndApply(door, shown, seen), kMonitorFullScreen) << c.name;
        EXPECT_TRUE(sameScreen(door, seen)) << c.name;
        c.change(door);
        EXPECT_EQ(sendAndApply(door, shown, seen), c.expectedSize) << c.name;
        EXPECT_TRUE(sameScreen(door, seen)) << c.name;
        // Nothing changed since the last call, so 0 shows that encoding the update also brought
        // the shadow up to date.
        EXPECT_EQ(sendAndApply(door, shown, seen), 0u) << c.name << ": sent twice";
    }
}

TEST(MonitorProtocol, AnInvalidatedShadowSendsTheWholeScreenAgain)
{
    Screen door = blankScreen();
    MonitorScreen shown{};
    Screen seen{};
    sendAndApply(door, shown, seen);
    // The door's screen has not changed, so a comparison with the shadow would send nothing.
    // Wiping the monitor's cells as well means that a partial message would leave zeros behind.
    shown.valid = false;
    std::memset(seen.cells, 0, sizeof seen.cells);
    EXPECT_EQ(sendAndApply(door, shown, seen), kMonitorFullScreen);
    EXPECT_TRUE(sameScreen(door, seen));
}

TEST(MonitorProtocol, EncodingNeedsRoomForAWholeScreen)
{
    Screen door = blankScreen();
    MonitorScreen shown{};
    // One byte short is refused even though nothing has been sent yet. The shadow has to stay
    // invalid, or the next call would send changes against a screen the monitor never got.
    std::vector<uint8_t> out(kMonitorFullScreen - 1);
    EXPECT_EQ(monitorEncodeScreen(door.cells, door.cursor, shown, out.data(), out.size()), 0u);
    EXPECT_FALSE(shown.valid);
}

namespace {

// Runs are raw bytes and are not checked, so a test can build payloads the encoder would not
// produce. The 6 and 7 are the cursor shape.
std::vector<uint8_t> screenPayload(uint8_t x, uint8_t y, std::vector<std::vector<uint8_t>> runs)
{
    std::vector<uint8_t> p = {x, y, 6, 7};
    for (auto& r : runs)
        p.insert(p.end(), r.begin(), r.end());
    return p;
}

struct BadScreen {
    const char* name;
    std::vector<uint8_t> payload;
};

}  // namespace

TEST(MonitorProtocol, AScreenOutOfBoundsChangesNothing)
{
    // A run head is the first cell and the count, two bytes each with the low byte first: 0xCF,
    // 0x07 is 1999, the last cell, and 0xD1, 0x07 is 2001, one more than the screen holds. In the
    // case with a good run first, that run must not be drawn either, so the whole payload has to
    // be checked before a cell is written.
    const BadScreen cases[] = {
        {"too short", {1, 1, 6}},
        {"column 0", screenPayload(0, 1, {})},
        {"column 81", screenPayload(81, 1, {})},
        {"row 26", screenPayload(1, 26, {})},
        {"run past the last cell", screenPayload(1, 1, {{0xCF, 0x07, 2, 0, 'a', 7, 'b', 7}})},  // 1999 + 2
        {"run head cut short", screenPayload(1, 1, {{0, 0, 1}})},
        {"cells cut short", screenPayload(1, 1, {{0, 0, 2, 0, 'a', 7, 'b'}})},
        {"a good run then a bad one", screenPayload(1, 1, {{0, 0, 1, 0, 'a', 7}, {0xFF, 0xFF, 1, 0, 'b', 7}})},
        {"count beyond the screen", screenPayload(1, 1, {{0, 0, 0xD1, 0x07}})},
    };
    for (const BadScreen& c : cases) {
        Screen seen = blankScreen();
        Screen before = seen;
        EXPECT_FALSE(monitorApplyScreen(c.payload.data(), c.payload.size(), seen.cells, seen.cursor)) << c.name;
        EXPECT_TRUE(sameScreen(before, seen)) << c.name;
    }
    Screen seen = blankScreen();
    // The furthest values still allowed: column 80, row 25, and one cell at 1999. This catches a
    // limit set one too low.
    auto good = screenPayload(80, 25, {{0xCF, 0x07, 1, 0, 'z', 0x4F}});
    EXPECT_TRUE(monitorApplyScreen(good.data(), good.size(), seen.cells, seen.cursor));
    EXPECT_EQ(seen.cells[(kMonitorCells - 1) * 2], 'z');
    EXPECT_EQ(seen.cursor.x, 80);
    EXPECT_EQ(seen.cursor.y, 25);
}

TEST(MonitorProtocol, TheReaderWaitsForWholeMessagesAndRejectsImpossibleLengths)
{
    MonitorInfo info{};
    info.version = kMonitorVersion;
    info.node = 7;
    uint8_t msg[64];
    size_t n = monitorEncodeInfo(info, msg, sizeof msg);
    ASSERT_GT(n, kMonitorHeaderSize);
    uint8_t type;
    const uint8_t* payload;
    size_t len;
    bool broken;
    for (size_t cut = 0; cut < n; cut++) {  // split feed: every prefix is "not yet"
        EXPECT_FALSE(monitorNextMessage(msg, cut, &type, &payload, &len, &broken)) << cut;
        EXPECT_FALSE(broken) << cut;
    }
    EXPECT_TRUE(monitorNextMessage(msg, n, &type, &payload, &len, &broken));
    EXPECT_EQ(type, kMonitorInfo);
    // A header alone, announcing 65535 bytes. It must be reported as broken at once; answering
    // "not yet" would leave the reader waiting for a message that cannot be valid.
    const uint8_t tooLong[] = {kMonitorScreen, 0xFF, 0xFF};
    EXPECT_FALSE(monitorNextMessage(tooLong, sizeof tooLong, &type, &payload, &len, &broken));
    EXPECT_TRUE(broken);
}

TEST(MonitorProtocol, InfoCarriesNodeNameMinutesAndWaitingBothWays)
{
    MonitorInfo sent{};
    sent.version = kMonitorVersion;
    sent.node = 255;
    sent.minutesLeft = -5;
    // 156399 does not fit in 16 bits, and the -5 above needs its sign kept, so a field sent too
    // narrow or unsigned would come back changed.
    sent.secondsWaiting = 86399 + 70000;
    sent.nameLength = 255;
    // Fills the longest name with bytes 0x80 to 0xFE, none of them ASCII, to show that names
    // travel as raw bytes.
    for (int i = 0; i < 255; i++)
        sent.name[i] = static_cast<char>(0x80 + i % 0x7F);
    std::vector<uint8_t> msg(kMonitorMaxMessage);
    size_t n = monitorEncodeInfo(sent, msg.data(), msg.size());
    ASSERT_EQ(n, kMonitorMaxInfo);
    MonitorInfo got{};
    // The decoder takes the payload without the message header, the way monitorNextMessage hands
    // it over.
    ASSERT_TRUE(monitorDecodeInfo(msg.data() + kMonitorHeaderSize, n - kMonitorHeaderSize, got));
    EXPECT_EQ(got.node, 255);
    EXPECT_EQ(got.minutesLeft, -5);
    EXPECT_EQ(got.secondsWaiting, 86399 + 70000);
    EXPECT_EQ(std::string(got.name, got.nameLength), std::string(sent.name, 255));
    // A name length that disagrees with the payload is no info.
    EXPECT_FALSE(monitorDecodeInfo(msg.data() + kMonitorHeaderSize, n - kMonitorHeaderSize - 1, got));
    EXPECT_FALSE(monitorDecodeInfo(msg.data() + kMonitorHeaderSize, 8, got));
    EXPECT_EQ(monitorEncodeInfo(sent, msg.data(), n - 1), 0u);
}

TEST(MonitorProtocol, HellosAndKeys)
{
    uint8_t hello[kMonitorHelloSize];
    monitorEncodeHello(kMonitorAttach, hello);
    EXPECT_EQ(monitorHelloMode(hello), kMonitorAttach);
    monitorEncodeHello(kMonitorList, hello);
    EXPECT_EQ(monitorHelloMode(hello), kMonitorList);
    EXPECT_FALSE(monitorHelloVersionDiffers(hello));

    // The encoder writes whatever mode it is given; the refusal comes from monitorHelloMode, where
    // 0 means not acceptable.
    monitorEncodeHello('Q', hello);
    EXPECT_EQ(monitorHelloMode(hello), 0) << "unknown mode";
    monitorEncodeHello(kMonitorAttach, hello);
    // Byte 3 is the version, after the three marking bytes.
    hello[3] = kMonitorVersion + 1;
    EXPECT_EQ(monitorHelloMode(hello), 0) << "other version";
    EXPECT_TRUE(monitorHelloVersionDiffers(hello));
    // Bytes without the mark are not a hello of another version, so both functions say no. That
    // lets a caller tell an old or new monitor from a stranger.
    const uint8_t junk[kMonitorHelloSize] = {'G', 'E', 'T', ' ', '/'};
    EXPECT_EQ(monitorHelloMode(junk), 0);
    EXPECT_FALSE(monitorHelloVersionDiffers(junk));

    uint8_t key[2];
    monitorEncodeKey('a', false, key);
    EXPECT_EQ(key[0], kMonitorKeyPlain);
    EXPECT_EQ(key[1], 'a');
    monitorEncodeKey(0x2E, true, key);
    EXPECT_EQ(key[0], kMonitorKeyExtended);
    EXPECT_EQ(key[1], 0x2E);
}

TEST(MonitorProtocol, ARefusalIsOneLineOfAtMost255Bytes)
{
    // 600 bytes would hold the whole 400-byte reason, so the cut to 255 comes from the protocol's
    // limit and not from lack of room.
    std::vector<uint8_t> msg(600);
    std::string reason(400, 'r');
    size_t n = monitorEncodeRefused(reason.c_str(), msg.data(), msg.size());
    EXPECT_EQ(n, kMonitorHeaderSize + 255);
    EXPECT_EQ(msg[0], kMonitorRefused);
}
