// The emulator takes runs at once (plain text, a sequence's parameters, a
// sequence whole within one text); fed one byte at a time it steps through
// the same states.  Both feeds of the same stream must leave the same cells,
// cursor, attribute, window, emulator state and report to the caller.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "doorkit/ansi_emulation.h"
#include "doorkit/door_state.h"
#include "platform/screen/console.h"
#include "tests/support/ansi_caller.h"
#include "tests/support/recording_driver.h"

namespace {

struct Seen {
    std::vector<uint8_t> cells;
    int x, y;
    uint8_t attr;
    std::string sent;
    bool escape, csi;
    std::string params;
    EmulatorNumbers numbers;
    uint8_t fg, bg, savedX, savedY;
    bool bold;
};

Seen seen()
{
    Seen s;
    s.cells.assign(videoMemory(), videoMemory() + kScreenCols * kScreenRows * 2);
    s.x = consoleWhereX();
    s.y = consoleWhereY();
    s.attr = consoleTextAttr();
    s.sent = recorder.sent;
    s.escape = door.emulatorEscape;
    s.csi = door.emulatorCsi;
    s.params.assign(door.emulatorParams.s, door.emulatorParams.len);
    s.numbers = door.emulatorNumbers;
    s.fg = door.emulatorForeground;
    s.bg = door.emulatorBackground;
    s.savedX = door.emulatorSavedX;
    s.savedY = door.emulatorSavedY;
    s.bold = door.emulatorBold;
    return s;
}

void expectSame(const Seen& a, const Seen& b, const std::string& what)
{
    EXPECT_TRUE(a.cells == b.cells) << what << ": cells";
    EXPECT_EQ(a.x, b.x) << what;
    EXPECT_EQ(a.y, b.y) << what;
    EXPECT_EQ(a.attr, b.attr) << what;
    EXPECT_EQ(a.sent, b.sent) << what << ": the reports to the caller";
    EXPECT_EQ(a.escape, b.escape) << what;
    EXPECT_EQ(a.csi, b.csi) << what;
    EXPECT_EQ(a.params, b.params) << what;
    EXPECT_EQ(0, std::memcmp(&a.numbers, &b.numbers, sizeof a.numbers)) << what << ": emulatorNumbers";
    EXPECT_EQ(a.fg, b.fg) << what;
    EXPECT_EQ(a.bg, b.bg) << what;
    EXPECT_EQ(a.savedX, b.savedX) << what;
    EXPECT_EQ(a.savedY, b.savedY) << what;
    EXPECT_EQ(a.bold, b.bold) << what;
}

void fresh()
{
    uninstallRecordingDriver();
    startAnsiCallerForTest();
    consoleSetTextAttr(0x0F);
}

// The stream in texts of `chunk` bytes, or one byte at a time through emulateAnsiChar.
Seen run(const std::string& stream, size_t chunk)
{
    fresh();
    for (size_t i = 0; i < stream.size(); i += chunk) {
        if (chunk == 1) {
            emulateAnsiChar(stream[i]);
            continue;
        }
        std::string piece = stream.substr(i, chunk);
        emulateAnsiText(textFrom(piece.data(), piece.size()));
    }
    return seen();
}

struct Stream {
    const char* name;
    std::string bytes;
};

std::vector<Stream> streams()
{
    std::string dense;
    unsigned seed = 7;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    static const char* const kPieces[] = {"\x1b[", ";", "m", "H", "A", "B", "C", "D", "J", "K", "s", "u", "r", "n",
                                          "f", "h", "\x1b", "7", "8", "\t", "\f", "\r", "\n", "\b", "x", "$1", "-",
                                          " ", "00012", "99999", "\x01", "\x7f", "\xdb\xb1", "wwwwwwwwwwww"};
    for (int i = 0; i < 6000; i++) {
        dense += kPieces[next(sizeof kPieces / sizeof kPieces[0])];
        if (next(3) == 0)
            dense += std::to_string(next(30));
    }
    std::string longParams = "\x1b[" + std::string(300, '1') + ";5Hx\x1b[" + std::string(254, '2') + "mY";
    return {
        {"typical art: positions, colours, short runs",
         "\x1b[5;10H\x1b[1;33mab\x1b[0;34;47mc\x1b[2Dd\x1b[K\x1b[24;80He\x1b[3A\x1b[6n\x1b[s\x1b[1;1H\x1b[uz"},
        {"random pieces of every sequence and control", dense},
        {"parameters longer than a text holds", longParams},
        {"a final letter outside the list keeps collecting", "\x1b[?25h hidden text H after"},
        {"plain text past the row's end, glyphs below 20h among it",
         "\x1b[1;75Habcdefghij\x01\x02klm\x1b[24;78Hxyz\x7fq\x1b[1;1H" + std::string(170, 'v') + "\x0e\x1f."},
    };
}

TEST(EmulatorRuns, TextsOfAnyLengthStepThroughTheSameStatesAsSingleBytes)
{
    for (const Stream& s : streams()) {
        Seen oneByOne = run(s.bytes, 1);
        for (size_t chunk : {2u, 3u, 7u, 64u, 255u})
            expectSame(run(s.bytes, chunk), oneByOne, std::string(s.name) + ", texts of " + std::to_string(chunk));
    }
    uninstallRecordingDriver();
}

// Bytes [from, to) of the stream in texts of up to 255.
void feedTexts(const std::string& stream, size_t from, size_t to)
{
    for (size_t i = from; i < to; i += kTextMax)
        emulateAnsiText(textFrom(stream.data() + i, to - i < kTextMax ? to - i : kTextMax));
}

// The stream split after `at` bytes (the texts of each part as long as a text
// holds), or a byte at a time (at 0), from the cursor at 30,10 in attribute 1Eh.
Seen runSplit(const std::string& stream, size_t at)
{
    fresh();
    consoleGotoXY(30, 10);
    consoleSetTextAttr(0x1E);
    if (at == 0) {
        for (char c : stream)
            emulateAnsiChar(c);
    } else {
        feedTexts(stream, 0, at);
        feedTexts(stream, at, stream.size());
    }
    return seen();
}

// Sequences the short path reads at once, those at its limits and those it
// leaves to the byte by byte reader; each is followed by text that shows
// where the cursor went and in which colours.
TEST(EmulatorRuns, EachSequenceSplitAtEveryByteLeavesTheSameStateAsWhole)
{
    const std::string sequences[] = {
        "\x1b[5;10H", "\x1b[H", "\x1b[;H", "\x1b[7;H", "\x1b[;9f", "\x1b[24;80H", "\x1b[0;0H",
        "\x1b[1;31m", "\x1b[0;1;33;44m", "\x1b[1;2;3;4;5;36;45m", "\x1b[7;7;7m", "\x1b[m", "\x1b[;;;;;;;;m",
        "\x1b[2A", "\x1b[B", "\x1b[0C", "\x1b[3D", "\x1b[K", "\x1b[1J", "\x1b[2;9r", "\x1b[s\x1b[u",
        "\x1b[6n", "\x1b[9999;9999H", "\x1b[0012;0034H", "\x1b[12345A", "\x1b[65535C", "\x1b[65541D",
        "\x1b[32768B", "\x1b[4294967301A", "\x1b[2147483648;5H", "\x1b[3;99999999999f", "\x1b[47;48;255;65535m", "\x1b[1:2m", "\x1b[?25h", "\x1b[=3h", "\x1b[3 q", "\x1b[5;5x",
        "\x1b[-3;+4H", "\x1b[$10;$1FH", "\x1b[ 7A", "\x1b[1;2\x1b[3m", "\x1b[" + std::string(254, '1') + "m",
        "\x1b[" + std::string(253, ';') + "1m", "\x1b[" + std::string(255, '2') + "A",
    };
    for (const std::string& seq : sequences) {
        std::string stream = "xy" + seq + "ab\x1b[3Cz";
        Seen whole = runSplit(stream, stream.size());
        std::string what = "the sequence " + seq.substr(1, 24);
        expectSame(runSplit(stream, 0), whole, what + ", a byte at a time");
        for (size_t at = 1; at < stream.size(); at++)
            expectSame(runSplit(stream, at), whole, what + ", split after " + std::to_string(at));
    }
    uninstallRecordingDriver();
}

}  // namespace
