// The mirror's renderer: the bytes it makes for the console's cells, shown by
// libvterm, must be those cells; updates send only what changed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/screen/console.h"
#include "platform/screen/cp437.h"
#include "platform/screen/terminal_render.h"
#include "tests/support/console_view.h"
#include "tests/support/harness.h"
#include "tests/support/recording_driver.h"

namespace {

constexpr size_t kShadowBytes = kScreenCols * kScreenRows * 2;

class Renderer : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetDoorForTest();
        std::memset(shadow, 0xFF, sizeof shadow);
    }

    // Renders into the terminal and returns the bytes sent.
    std::string render(VtScreen& vt, size_t cap = sizeof frame)
    {
        size_t n = terminalRenderDiff(shadow, frame, cap);
        EXPECT_LE(n, cap);
        vt.feed(frame, n);
        return std::string(frame, n);
    }

    // Every byte in every attribute somewhere on the screen.
    static void fillWithEverything()
    {
        uint8_t* v = videoMemory();
        for (int i = 0; i < kScreenCols * kScreenRows; i++) {
            v[i * 2] = static_cast<uint8_t>(i);
            v[i * 2 + 1] = static_cast<uint8_t>((i * 7 + i / 256) & 0xFF);
        }
        consoleMarkChanged();
    }

    uint8_t shadow[kShadowBytes];
    char frame[65536];
};

uint32_t decodeUtf8(const char* p, int n)
{
    auto b = [&](int i) { return static_cast<uint32_t>(static_cast<uint8_t>(p[i])); };
    if (n == 1)
        return b(0);
    if (n == 2)
        return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
}

}  // namespace

TEST(Cp437, EveryByteHasItsGlyph)
{
    for (int c = 0; c < 256; c++) {
        char out[4];
        int n = cp437ToUtf8(static_cast<uint8_t>(c), out);
        ASSERT_GE(n, 1);
        ASSERT_LE(n, 3);
        EXPECT_EQ(decodeUtf8(out, n), cp437CodePoint(static_cast<uint8_t>(c))) << c;
    }
}

TEST_F(Renderer, AFullRedrawShowsEveryCellInItsColours)
{
    fillWithEverything();
    consoleGotoXY(33, 17);
    VtScreen vt(25, 80);
    std::string bytes = render(vt);
    EXPECT_EQ(compareConsoleWith(vt, 1, 25), "");
    EXPECT_EQ(vt.cursorRow(), 17);
    EXPECT_EQ(vt.cursorCol(), 33);
    EXPECT_LT(bytes.size(), 48000u);
    // Nothing but our own sequences and UTF-8: no control byte of the cells gets through.
    for (unsigned char c : bytes)
        EXPECT_TRUE(c >= 0x20 || c == 0x1B) << static_cast<int>(c);
}

TEST_F(Renderer, TheSameScreenAgainSendsOnlyTheCursor)
{
    fillWithEverything();
    VtScreen vt(25, 80);
    render(vt);
    consoleGotoXY(5, 6);
    EXPECT_EQ(render(vt), "\x1b[6;5H");
}

TEST_F(Renderer, OneChangedCellIsASmallUpdate)
{
    fillWithEverything();
    consoleGotoXY(1, 1);
    VtScreen vt(25, 80);
    render(vt);
    videoMemory()[(11 * 80 + 39) * 2] = 0xDB;  // row 12, column 40, full block
    videoMemory()[(11 * 80 + 39) * 2 + 1] = 0x9E;
    consoleMarkChanged();
    std::string bytes = render(vt);
    EXPECT_LT(bytes.size(), 32u) << bytes;
    EXPECT_EQ(compareConsoleWith(vt, 1, 25), "");
    EXPECT_EQ(vt.cursorRow(), 1);
    EXPECT_EQ(vt.cursorCol(), 1);
}

TEST_F(Renderer, AnEchoedCharacterNeedsNoCursorMoveAfterIt)
{
    VtScreen vt(25, 80);
    render(vt);
    consoleGotoXY(10, 3);
    consoleWrite("x", 1);
    EXPECT_EQ(render(vt), "\x1b[3;10H\x1b[0;37;40mx");
    EXPECT_EQ(vt.cursorCol(), 11);
}

TEST_F(Renderer, ColoursChangeOnlyWhatDiffers)
{
    VtScreen vt(25, 80);
    render(vt);
    consoleSetTextAttr(0x1E);
    consoleWrite("a", 1);
    consoleSetTextAttr(0x9E);
    consoleWrite("b", 1);
    consoleSetTextAttr(0x14);
    consoleWrite("c", 1);
    consoleSetTextAttr(0x74);
    consoleWrite("d", 1);
    EXPECT_EQ(render(vt), "\x1b[1;1H\x1b[0;93;44ma\x1b[5mb\x1b[25;31mc\x1b[47md");
    EXPECT_EQ(compareConsoleWith(vt, 1, 1), "");
}

TEST_F(Renderer, GapsOnARowAreSkippedNotRedrawn)
{
    VtScreen vt(25, 80);
    render(vt);
    consoleGotoXY(3, 2);
    consoleWrite("a", 1);
    consoleGotoXY(9, 2);
    consoleWrite("b", 1);
    consoleGotoXY(12, 2);
    consoleWrite("c", 1);  // two unchanged spaces are cheaper sent again than stepped over
    consoleGotoXY(1, 1);
    EXPECT_EQ(render(vt), "\x1b[2;3H\x1b[0;37;40ma\x1b[5Cb  c\x1b[1;1H");
    EXPECT_EQ(compareConsoleWith(vt, 1, 25), "");
}

// A buffer too small for the whole screen: each call sends whole sequences
// only, and the cells left behind come with the next calls.
TEST_F(Renderer, AFrameCutShortIsFinishedByTheNextCalls)
{
    VtScreen vt(25, 80);
    size_t first = render(vt, kTerminalRowBytes).size();
    EXPECT_LE(first, kTerminalRowBytes);
    int calls = 1;
    while (render(vt, kTerminalRowBytes).size() > 8 && calls < 100)
        calls++;
    EXPECT_GT(calls, 2);  // the unknown rows came a few at a time
    EXPECT_EQ(compareConsoleWith(vt, 1, 25), "");
    fillWithEverything();  // every known cell changes: cut anywhere
    calls = 0;
    while (render(vt, 300).size() > 8 && calls < 1000)
        calls++;
    EXPECT_GT(calls, 50);
    EXPECT_EQ(compareConsoleWith(vt, 1, 25), "");
}

TEST_F(Renderer, ASmallTerminalGetsWhatFits)
{
    fillWithEverything();
    consoleGotoXY(75, 24);
    VtScreen vt(20, 60);
    size_t n = terminalRenderDiffSized(shadow, frame, sizeof frame, 20, 60);
    vt.feed(frame, n);
    EXPECT_EQ(compareCellsWith(videoMemory(), vt, 1, 20, 60), "");
    EXPECT_EQ(vt.cursorRow(), 20);
    EXPECT_EQ(vt.cursorCol(), 60);
    // What lies beyond is still owed, for a terminal that grows.
    EXPECT_EQ(shadow[(20 * 80) * 2], 0xFF);
    EXPECT_EQ(shadow[(0 * 80 + 60) * 2], 0xFF);
}

// The redraw marker is a shadow of FFh bytes; a real cell FFh in attribute FFh
// (a blinking no-break space, white on grey) must still be drawn by it.
TEST_F(Renderer, ACellLikeTheRedrawMarkerIsStillDrawn)
{
    VtScreen vt(25, 80);
    videoMemory()[0] = 0xFF;
    videoMemory()[1] = 0xFF;
    consoleMarkChanged();
    render(vt);
    EXPECT_EQ(compareConsoleWith(vt, 1, 25), "");
    EXPECT_EQ(render(vt), "\x1b[1;1H");  // once drawn, only the cursor again
}

// The mirror composes again while the shadow is behind: after a frame cut
// short, and only for cells the terminal shows.
TEST_F(Renderer, TheShadowIsBehindUntilACutFrameIsFinished)
{
    VtScreen vt(25, 80);
    render(vt, kTerminalRowBytes);
    EXPECT_TRUE(terminalRenderBehind(shadow, 25, 80));
    for (int calls = 0; calls < 100 && terminalRenderBehind(shadow, 25, 80); calls++)
        render(vt, kTerminalRowBytes);
    EXPECT_FALSE(terminalRenderBehind(shadow, 25, 80));
    videoMemory()[(24 * 80 + 79) * 2] = 'x';  // the bottom right cell
    consoleMarkChanged();
    EXPECT_TRUE(terminalRenderBehind(shadow, 25, 80));
    EXPECT_TRUE(terminalRenderBehind(shadow, 99, 300)) << "a larger terminal shows the screen whole";
    EXPECT_FALSE(terminalRenderBehind(shadow, 24, 80));
    EXPECT_FALSE(terminalRenderBehind(shadow, 25, 79));
}

TEST_F(Renderer, TheCursorIsKeptInsideWhatTheTerminalShows)
{
    struct Case {
        int rows, cols, wantX, wantY;
    };
    consoleGotoXY(75, 24);
    for (const Case& c : {Case{25, 80, 75, 24}, Case{99, 300, 75, 24}, Case{20, 60, 60, 20}, Case{0, -3, 1, 1}}) {
        int x = 0, y = 0;
        terminalRenderCursor(c.rows, c.cols, &x, &y);
        EXPECT_EQ(x, c.wantX) << c.rows << "x" << c.cols;
        EXPECT_EQ(y, c.wantY) << c.rows << "x" << c.cols;
    }
}
