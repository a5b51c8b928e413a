// The sysop chat end to end: the real door, a caller on a pty link rendered
// by libvterm, the sysop typing at a pty terminal rendered the same way.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "tests/support/watched_door.h"

// The row of a screen that holds text, 0 when none does.
static int rowWith(const VtScreen& s, const std::string& text)
{
    for (int r = 1; r <= s.rows; r++)
        if (s.row(r).find(text) != std::string::npos)
            return r;
    return 0;
}

// Both ends show text; returns the row it is on at the caller's.
static int bothSee(WatchedDoor& d, const std::string& text)
{
    EXPECT_TRUE(d.callerSees(text)) << text << "\n" << d.caller.screen.all();
    EXPECT_TRUE(d.sysopSees(text)) << text << "\n" << d.sysop->screen.all();
    return rowWith(d.caller.screen, text);
}

// Types at the sysop's keyboard at a typist's pace: the key buffer holds 64 keys.
static void sysopTypes(WatchedDoor& d, const std::string& keys)
{
    for (char k : keys) {
        d.sysop->send(std::string(1, k));
        d.sysop->pump(5);
        d.caller.pump(0);
    }
}

// The cell shows nothing: blank, or never drawn.
static bool blank(const VtCell& c)
{
    return c.ch == 0 || c.ch == ' ';
}

struct ChatOnALink : ::testing::Test {
    WatchedDoorSpec runSpec;
    WatchedDoor* d = nullptr;
    void SetUp() override
    {
        runSpec.callerOnPty = true;
        d = new WatchedDoor(runSpec);
        ASSERT_TRUE(d->statusLineShown()) << d->sysop->screen.all();
        d->sysop->send("\x1b" "c");  // Alt-C, as the terminal sends it
        bannerRow = bothSee(*d, "[You are now in CHAT, ALT-C quits]");
        ASSERT_GT(bannerRow, 0);
    }
    void TearDown() override { delete d; }
    int bannerRow = 0;
};

TEST_F(ChatOnALink, EachSideInItsColourAtBothEnds)
{
    d->caller.send("hello");
    int row = bothSee(*d, "hello");
    sysopTypes(*d, " there");
    bothSee(*d, "hello there");
    EXPECT_EQ(row, bannerRow + 1);
    int sysopRow = rowWith(d->sysop->screen, "hello there");
    for (int c = 1; c <= 11; c++) {
        int want = c <= 5 ? 12 : 9;  // the caller's light red, then the sysop's light blue
        EXPECT_EQ(d->caller.screen.cell(row, c).fg, want) << "caller column " << c;
        EXPECT_EQ(d->sysop->screen.cell(sysopRow, c).fg, want) << "sysop column " << c;
    }
}

TEST_F(ChatOnALink, BackspaceAndAWrappedWordAtBothEnds)
{
    d->caller.send("typo\b\bpe");
    bothSee(*d, "type");
    EXPECT_FALSE(d->caller.screen.contains("typo"));
    // Seven words to column 71, then one that crosses column 78.
    std::string line = "\r";
    for (int i = 0; i < 7; i++)
        line += "123456789 ";
    sysopTypes(*d, line + "wrapping");
    int row = bothSee(*d, "wrapping");
    int sysopRow = rowWith(d->sysop->screen, "wrapping");
    for (VtScreen* s : {&d->caller.screen, &d->sysop->screen}) {
        int r = s == &d->caller.screen ? row : sysopRow;
        EXPECT_EQ(s->row(r).find("wrapping"), 0u) << s->all();         // carried to the next line
        EXPECT_EQ(s->row(r - 1).find(line.substr(1, 69)), 0u) << s->all();
        for (int c = 71; c <= 78; c++)
            EXPECT_TRUE(blank(s->cell(r - 1, c))) << "blanked where it began, column " << c;
    }
}

TEST_F(ChatOnALink, EscFromTheCallerEndsItAndTheMenuGoesOn)
{
    d->caller.send("bye");
    bothSee(*d, "bye");
    d->caller.send("\x1b");
    int row = bothSee(*d, "Chat with ya later..");
    EXPECT_EQ(d->caller.screen.cell(row, 1).fg, 13);
    d->sysop->pump(300);
    EXPECT_TRUE(d->sysop->running());
    EXPECT_EQ(rowWith(d->caller.screen, "bye"), row - 1);  // the open word got its line end first
}

TEST_F(ChatOnALink, AltCAgainEndsItFromTheSysopsSide)
{
    d->sysop->send("\x1b" "c");
    bothSee(*d, "Chat with ya later..");
    EXPECT_TRUE(d->sysop->running());
}
