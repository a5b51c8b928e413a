// The caller's character set: code page 437 to UTF-8 and back, bytes that are
// no UTF-8, and the terminal's answer to the question.
#include <gtest/gtest.h>

#include <string>

#include "platform/fossil/link_charset.h"
#include "tests/support/harness.h"

// Turns strings through the character-set converters in both directions and compares the bytes,
// then looks for a terminal's cursor report among typed keys. The wrappers size a buffer for the
// worst case, convert into it and trim it to the count returned. On the way in, a Utf8Decoder
// carries an unfinished character from one call to the next, so the tests that cut the input keep
// one decoder for all its pieces, while the table tests start each case with a new one. Typed
// input drops what the page lacks; shown output puts a question mark there.
static std::string toUtf8(const std::string& page)
{
    // Three bytes for each page byte is the most needed: the page's characters all lie below
    // U+10000, where UTF-8 takes at most three.
    std::string out(3 * page.size(), '\0');
    size_t n = charsetToUtf8(reinterpret_cast<const uint8_t*>(page.data()), page.size(),
                             reinterpret_cast<uint8_t*>(out.data()));
    out.resize(n);
    return out;
}

static std::string fromUtf8(Utf8Decoder& d, const std::string& wire)
{
    // Typed input can't grow: a page byte comes from at least one wire byte, so the wire's own
    // size is enough.
    std::string out(wire.size(), '\0');
    size_t n = charsetFromUtf8(d, reinterpret_cast<const uint8_t*>(wire.data()), wire.size(),
                               reinterpret_cast<uint8_t*>(out.data()));
    out.resize(n);
    return out;
}

static std::string fromUtf8(const std::string& wire)
{
    // The braces zero the decoder, so nothing is pending from an earlier string.
    Utf8Decoder d{};
    return fromUtf8(d, wire);
}

TEST(LinkCharset, ThePagesCharactersGoOutAsUtf8AndControlsStayControls)
{
    EXPECT_EQ(toUtf8("\xC9\xCD\xBB"), "\u2554\u2550\u2557");
    EXPECT_EQ(toUtf8("\xB0\xB1\xB2\xDB"), "\u2591\u2592\u2593\u2588");
    EXPECT_EQ(toUtf8("\xB3/\xC4\\"), "\u2502/\u2500\\") << "the spinner's bars";
    EXPECT_EQ(toUtf8("\x82\xFF"), "\u00E9\u00A0");
    // The length of 12 is given because the last byte is a NUL, at which a plain literal would
    // end. It checks that the converter goes by length and passes ESC, BEL, DEL and NUL through
    // unchanged.
    EXPECT_EQ(toUtf8(std::string("\x1b[1;33m\r\n\a\x7f\x00", 12)), std::string("\x1b[1;33m\r\n\a\x7f\x00", 12));
    for (int c = 0x80; c <= 0xFF; c++) {
        std::string want;
        appendUtf8(want, cp437CodePoint(static_cast<uint8_t>(c)));
        EXPECT_EQ(toUtf8(std::string(1, static_cast<char>(c))), want) << c;
    }
}

TEST(LinkCharset, TypedUtf8ArrivesAsThePagesBytes)
{
    struct Case { const char* what; std::string wire; std::string page; };
    // Some literals are split because a hex escape takes in the hex digits after it: the b and e
    // of "ber" would otherwise join \xBC.
    const Case cases[] = {
        {"ASCII", "Hello\r", "Hello\r"},
        {"e acute", "\xC3\xA9", "\x82"},
        {"a word with accents", "Caf\xC3\xA9 \xC3\xBC" "ber", "Caf\x82 \x81" "ber"},
        {"a frame character", "\xE2\x95\x94", "\xC9"},
        {"NUL and controls", std::string("\x00\x1b\x7f", 3), std::string("\x00\x1b\x7f", 3)},
        {"the euro sign, which the page lacks", "a\xE2\x82\xAC" "b", "ab"},
        {"an emoji", "a\xF0\x9F\x98\x80" "b", "ab"},
        {"the control range's pictures", "\xE2\x98\xBA", ""},
        {"a stray continuation byte", "a\xA9" "b", "ab"},
        {"a CP437 byte sent raw", "a\x82" "b", "ab"},
        {"a sequence cut short by ASCII", "\xC3" "a", "a"},
        {"a sequence cut short by another", "\xE2\x95\xC3\xA9", "\x82"},
        {"an overlong slash", "\xC0\xAF\xE0\x80\xAF", ""},
        {"a surrogate", "\xED\xA0\x80", ""},
        {"above Unicode", "\xF4\x90\x80\x80\xF5\x80", ""},
        {"FF and FE", "\xFF\xFE" "x", "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fromUtf8(c.wire), c.page) << c.what;
}

static std::string shown(Utf8Decoder& d, const std::string& wire)
{
    // One byte more than the wire, because a character left unfinished by an earlier call may add
    // its question mark here: with C3h pending, the single byte "a" gives "?a".
    std::string out(wire.size() + 1, '\0');
    size_t n = charsetFromUtf8Shown(d, reinterpret_cast<const uint8_t*>(wire.data()), wire.size(),
                                    reinterpret_cast<uint8_t*>(out.data()));
    out.resize(n);
    return out;
}

// A program's output for a code-page-437 caller: every character the page
// lacks, and every byte that spells none, keeps its column as one '?'.
TEST(LinkCharset, AProgramsUtf8IsShownInThePageWithAQuestionMarkForTheRest)
{
    struct Case { const char* what; std::string wire; std::string page; };
    // A sequence cut short costs one mark however many bytes it had: E2h 95h waits for a third
    // byte, C3h can't be that, so the pair gives one '?' and C3h A9h starts afresh as 82h. The
    // overlong slash gives two, as C0h can't lead a character and AFh is then a stray.
    const Case cases[] = {
        {"ASCII and controls", "\x1b[1mHi\r\n", "\x1b[1mHi\r\n"},
        {"a word with accents", "Caf\xC3\xA9 \xC3\xBC" "ber", "Caf\x82 \x81" "ber"},
        {"a frame character", "\xE2\x94\x80", "\xC4"},
        {"the euro sign", "a\xE2\x82\xAC" "b", "a?b"},
        {"a star and an emoji", "\xE2\x98\x85\xF0\x9F\x98\x80", "??"},
        {"a stray continuation byte", "a\xA9" "b", "a?b"},
        {"a sequence cut short by ASCII", "\xC3" "a", "?a"},
        {"a sequence cut short by another", "\xE2\x95\xC3\xA9", "?\x82"},
        {"an overlong slash", "\xC0\xAF", "??"},
        {"a surrogate", "\xED\xA0\x80", "?"},
        {"FF and FE", "\xFF\xFE" "x", "??x"},
    };
    for (const Case& c : cases) {
        Utf8Decoder d{};
        EXPECT_EQ(shown(d, c.wire), c.page) << c.what;
    }
    // Cut anywhere between two reads, a character is still one.
    const std::string wire = "\xC3\xA9\xE2\x98\x85x";
    // With the cut at 4 the first read ends in E2h 98h; a mark given for it at once would make the
    // joined result too long.
    for (size_t cut = 0; cut <= wire.size(); cut++) {
        Utf8Decoder d{};
        std::string got = shown(d, wire.substr(0, cut));
        got += shown(d, wire.substr(cut));
        EXPECT_EQ(got, "\x82?x") << cut;
    }
}

TEST(LinkCharset, ACharacterCutBetweenReadsIsWhole)
{
    const std::string wire = "\xC3\xA9\xE2\x95\x94x";
    for (size_t cut = 0; cut <= wire.size(); cut++) {
        // Starting at the first cut allows an empty middle read, which must not disturb a pending
        // character. Cuts at 3 and 4 spread E2h 95h 94h over three reads.
        for (size_t cut2 = cut; cut2 <= wire.size(); cut2++) {
            Utf8Decoder d{};
            std::string got = fromUtf8(d, wire.substr(0, cut));
            got += fromUtf8(d, wire.substr(cut, cut2 - cut));
            got += fromUtf8(d, wire.substr(cut2));
            EXPECT_EQ(got, "\x82\xC9x") << cut << " " << cut2;
        }
    }
}

TEST(LinkCharset, TheTerminalsAnswerIsFoundAmongKeys)
{
    struct Case { std::string in; int column; size_t start, len; };
    // Column 0 means no answer was found, which can't be mistaken for a real one as terminal
    // columns count from 1. In the second case the key "k" puts the start at 1, and ESC [ 1 2 ; 3
    // R makes the length 7.
    const Case cases[] = {
        {"\x1b[5;2R", 2, 0, 6},
        {"k\x1b[12;3Rz", 3, 1, 7},
        {"\x1b[1;1R", 1, 0, 6},
        {"\x1b[5;2", 0, 0, 0},           // not all there yet
        {"\x1b[;2R", 0, 0, 0},
        {"\x1b[5;R", 0, 0, 0},
        {"\x1b[A\x1b[24;2R", 2, 3, 7},   // a cursor key first
        {"\x1b[123456;2R", 0, 0, 0},     // no screen has that many rows
        {"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        // No case expects 99, so a column returned without setting both outputs fails.
        size_t start = 99, len = 99;
        int col = charsetFindAnswer(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size(), &start, &len);
        EXPECT_EQ(col, c.column) << c.in.substr(1);
        if (col != 0) {
            EXPECT_EQ(start, c.start) << c.in.substr(1);
            EXPECT_EQ(len, c.len) << c.in.substr(1);
        }
    }
}
