// The sysop chat: both sides typing, echoed to both ends, with its word wrap.
#include <gtest/gtest.h>

#include <string>

#include "doorkit/chat.h"
#include "doorkit/door_state.h"
#include "doorkit/input.h"
#include "platform/screen/console.h"
#include "platform/fossil/fossil_driver.h"
#include "platform/screen/keyboard.h"
#include "tests/support/recording_driver.h"
#include "tests/support/typing_script.h"

static std::string screenRow(int row)
{
    std::string s;
    for (int c = 0; c < 80; c++)
        s += static_cast<char>(videoMemory()[((row - 1) * 80 + c) * 2]);
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

static const char kClosing[] = "|13Chat with ya later..";
// The chat's first typed line: after the empty line and the banner.
constexpr int kTypingRow = 3;

struct ChatTest : CallerOnLineTest {
    // Runs the chat as getKey does and returns what the caller was sent
    // between the banner and the closing line.
    std::string chat()
    {
        door.inChat = true;
        sysopChat();
        door.inChat = false;
        std::string sent = withoutColours(typing.sent);
        size_t from = sent.find("]\r\n");
        size_t to = sent.rfind(kClosing + 3);
        if (from == std::string::npos || to == std::string::npos)
            return "(no banner or closing line) " + sent;
        return sent.substr(from + 3, to - from - 3);
    }
};

TEST_F(ChatTest, KeysOfBothSidesEchoToBothEnds)
{
    typing.caller("hi");
    typing.sysop("yo");
    typing.caller("\x1b");  // ESC from the caller ends it too
    EXPECT_EQ(chat(), "hiyo\r\n");  // the word "yo" was open: a line end first
    EXPECT_EQ(screenRow(kTypingRow), "hiyo");
    EXPECT_FALSE(door.chatExitRequested);
}

TEST_F(ChatTest, BannerAndClosingLineFrameTheChat)
{
    typing.sysop("\x1b");
    door.inChat = true;
    sysopChat();
    // No word open at the end: no extra line end before the closing line.
    EXPECT_EQ(withoutColours(typing.sent), "\r\n[You are now in CHAT, ALT-C quits]\r\nChat with ya later..\r\n");
}

TEST_F(ChatTest, BackspaceBlanksAtBothEndsAndCarriageReturnAddsTheLineFeed)
{
    typing.caller("abc\b");
    typing.sysop("\rde");
    typing.sysopExtended(kScanAltC);  // Alt-C again ends the chat
    EXPECT_EQ(chat(), "abc\b \b\r\nde\r\n");
    EXPECT_EQ(screenRow(kTypingRow), "ab");
    EXPECT_EQ(screenRow(kTypingRow + 1), "de");
    EXPECT_FALSE(door.chatExitRequested);
}

TEST_F(ChatTest, ExtendedKeysAreEchoedAsTheirTwoCodes)
{
    typing.sysopExtended(0x3B);  // F1: 0 then ';'
    typing.sysop("\x1b");
    EXPECT_EQ(chat(), std::string("\0;\r\n", 4));
}

struct WrapCase {
    const char* name;
    std::string keys;
    std::string sent;             // between banner and closing line
    std::string row1, row2;       // the chat's first two lines on the local screen
};

static std::string erase(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += "\b \b";
    return s;
}

TEST_F(ChatTest, WordWrapCarriesShortWordsOnly)
{
    // Seven words and spaces: the cursor stands on column 71.
    const std::string words = "123456789 123456789 123456789 123456789 123456789 123456789 123456789 ";
    const std::string row = words.substr(0, 69);
    const std::string p57 = std::string(57, 'p'), p56 = std::string(56, 'p');
    const std::string w20 = std::string(20, 'w'), w21 = std::string(21, 'w');
    const WrapCase cases[] = {
        {"short word", words + "abcdefghij", words + "abcdefgh" + erase(8) + "\r\nabcdefghij\r\n", row,
         "abcdefghij"},
        {"word shortened by BS", words + "abcX\bdefghi",
         words + "abcX\b \bdefgh" + erase(8) + "\r\nabcdefghi\r\n", row, "abcdefghi"},
        // BS over the space leaves the wrap column (and so one z) where it was.
        {"BS over the space", words + "\bzzzzzzzzzq",
         words + "\b \bzzzzzzzzz" + erase(8) + "\r\nzzzzzzzzzq\r\n", row + "z", "zzzzzzzzzq"},
        {"20 characters", p57 + " " + w20 + "v", p57 + " " + w20 + erase(20) + "\r\n" + w20 + "v\r\n", p57,
         w20 + "v"},
        // Left to the screens' own wrap at column 80.
        {"21 characters", p56 + " " + w21 + "vv", p56 + " " + w21 + "vv\r\n", p56 + " " + w21 + "vv", ""},
        {"CR forgets the wrap column", words + "\r" + std::string(78, 'k'),
         words + "\r\n" + std::string(78, 'k') + "\r\n", row, std::string(78, 'k')},
    };
    for (auto& c : cases) {
        SetUp();
        typing.sysop(c.keys + "\x1b");
        EXPECT_EQ(chat(), c.sent) << c.name;
        EXPECT_EQ(screenRow(kTypingRow), c.row1) << c.name;
        EXPECT_EQ(screenRow(kTypingRow + 1), c.row2) << c.name;
    }
}

static uint8_t attrAt(int row, int col)
{
    return videoMemory()[((row - 1) * 80 + col - 1) * 2 + 1];
}

TEST_F(ChatTest, EachSideTypesInItsColourAndTheColourIsPutBack)
{
    door.ansiEnabled = true;
    door.currentForeground = 14;
    door.currentBackground = 3;
    typing.caller("ab");
    typing.sysop("c");
    typing.caller("d\x1b");
    door.inChat = true;
    sysopChat();
    EXPECT_EQ(typing.sent,
              "\x1b[40m\r\n"                                                        // background 0, not put back
              "\x1b[0;34m[\x1b[1;34mYou are now in CHAT, ALT-C quits\x1b[0;34m]\r\n"
              "\x1b[1;34m"                                                            // the sysop's colour first
              "\x1b[1;31mab\x1b[1;34mc\x1b[1;31md\r\n"                                // caller 12, sysop 9
              "\x1b[1;35mChat with ya later..\r\n"
              "\x1b[1;33m");                                                          // 14 again
    const uint8_t want[] = {0x0C, 0x0C, 0x09, 0x0C};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(attrAt(kTypingRow, 1 + i), want[i]) << i;
    EXPECT_EQ(door.currentForeground, 14);
    EXPECT_EQ(door.currentBackground, 0);
}

TEST_F(ChatTest, LocalModeIsAllTheSysopsColour)
{
    door.localMode = true;
    door.ansiEnabled = true;
    door.currentForeground = 7;
    keyboardPush('x');
    keyboardPush('\x1b');
    door.inChat = true;
    sysopChat();
    EXPECT_EQ(attrAt(kTypingRow, 1), 0x09);
    EXPECT_EQ(typing.sent, "");
}
