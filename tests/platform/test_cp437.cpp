// Code page 437 both ways: every upper-half byte comes back from its own
// character, and what the page has no character for is refused.
#include <gtest/gtest.h>

#include <string>

#include "platform/screen/cp437.h"
#include "tests/support/harness.h"

TEST(Cp437, EveryUpperByteComesBackFromItsCharacter)
{
    for (int c = 0x80; c <= 0xFF; c++)
        EXPECT_EQ(cp437FromUnicode(cp437CodePoint(static_cast<uint8_t>(c))), c) << c;
    for (int c = 0; c < 0x80; c++)
        EXPECT_EQ(cp437FromUnicode(static_cast<uint32_t>(c)), c);
}

TEST(Cp437, CharactersThePageLacksAreRefused)
{
    // The euro sign, a Latin letter the page lacks, a CJK character, an
    // emoji, the control range's pictures (typed, they are no controls).
    for (uint32_t cp : {0x20ACu, 0x0160u, 0x4E2Du, 0x1F600u, 0x263Au, 0x2190u, 0x110000u})
        EXPECT_EQ(cp437FromUnicode(cp), 0) << std::hex << cp;
    EXPECT_EQ(cp437FromUnicode(0x00E9), 0x82) << "e acute";
    EXPECT_EQ(cp437FromUnicode(0x2554), 0xC9) << "the frame's corner";
    EXPECT_EQ(cp437FromUnicode(0x00A0), 0xFF) << "no-break space";
}

// The door's table beside glibc's iconv, byte for byte, as code points and as
// the UTF-8 that the mirror and a UTF-8 caller get.  They differ only where
// iconv hands back a control (00h-1Fh, 7Fh): a cell there shows the picture
// the harness lists.
TEST(Cp437, TheTableIsIconvsButForThePicturesOfTheControls)
{
    for (int c = 0; c < 256; c++) {
        uint8_t b = static_cast<uint8_t>(c);
        char utf8[4];
        std::string ours(utf8, static_cast<size_t>(cp437ToUtf8(b, utf8)));
        if (b < 0x20 || b == 0x7F) {
            EXPECT_EQ(iconvCp437CodePoint(b), b) << "iconv maps " << c << " to a control";
            std::string picture;
            appendUtf8(picture, cp437CodePoint(b));
            EXPECT_EQ(ours, picture) << c;
        } else {
            EXPECT_EQ(kCp437[b], iconvCp437CodePoint(b)) << std::hex << c;
            EXPECT_EQ(ours, iconvCp437ToUtf8(b)) << std::hex << c;
        }
    }
}
