/*
 * Checks the helpers that work on texts of at most 255 bytes, held as bytes and a length. C++
 * strings go in through T, a helper runs on the result, and str brings the bytes back for
 * comparison, so a wrong length fails as surely as a wrong character. The tables sit on the edges:
 * the cut at 255, a text that is both source and target, separators that are missing or doubled,
 * and numbers at the ends of their range. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "doorkit/text.h"

// Copies by len and does not stop at a NUL, so a length that is off by one shows in the
// comparison.
static std::string str(Text t) { return std::string(t.s, t.len); }
// Passes the full size on, so a string longer than 255 reaches textFrom whole and the cut is made
// there.
static Text T(const std::string& s) { return textFrom(s.data(), s.size()); }

// A Text declared without a value is empty, even where its memory held
// something: built on bytes of old garbage, then appended to.
TEST(Text, ATextDeclaredWithoutAValueIsEmpty)
{
    // Placement new needs storage aligned for Text, which a plain byte array does not promise.
    alignas(Text) unsigned char memory[sizeof(Text)];
    // Nonzero filler: a len that nothing initialised would read as garbage instead of passing as 0
    // by luck.
    std::memset(memory, 0xC8, sizeof memory);
    // No parentheses after Text: with them the language may zero the object first and hide a
    // missing initialiser.
    Text* t = new (memory) Text;
    EXPECT_EQ(t->len, 0);
    textAppend(*t, textFrom("ok"));
    EXPECT_TRUE(textEquals(*t, "ok"));
}

TEST(Text, ValuesAreCutAt255)
{
    std::string big(300, 'x');
    EXPECT_EQ(T(big).len, 255);
    Text t = T(std::string(250, 'a'));
    // 250 + 10 is five too many: "01234" still fits and "56789" is dropped.
    textAppend(t, T("0123456789"));
    EXPECT_EQ(t.len, 255);
    EXPECT_EQ(str(t).substr(250), "01234");
    // On a full text the character is dropped; the length must not wrap round to 0.
    textAppendChar(t, 'z');
    EXPECT_EQ(t.len, 255);
}

// The helpers take their Texts by reference: a text appended to itself, or
// case-folded and trimmed into itself, must still read its own bytes first.
TEST(Text, ATextGivenToItsOwnOperationIsReadBeforeItChanges)
{
    Text t = T("abc");
    textAppend(t, t);
    EXPECT_EQ(str(t), "abcabc");
    t = T(std::string(200, 'q'));
    textAppend(t, t);
    EXPECT_EQ(str(t), std::string(255, 'q'));  // cut at 255 like any append
    t = T("ab");
    // Both arguments and the target are the same object here, so the result must not be built over
    // its own input.
    t = textCat(t, t);
    EXPECT_EQ(str(t), "abab");
    t = T("  mixed Case  ");
    t = upperCase(t);
    EXPECT_EQ(str(t), "  MIXED CASE  ");
    t = trim(t);
    EXPECT_EQ(str(t), "MIXED CASE");
    t = lowerCase(t);
    EXPECT_EQ(str(t), "mixed case");
}

TEST(Text, RunsOfOneCharacterAreCutAt255)
{
    // A negative count adds nothing (3 and -4 stay 3), and from 250 only five more fit, whether 5
    // or 6 are asked for.
    struct Case { int start, count, len; } cases[] = {
        {0, 0, 0}, {3, -4, 3}, {0, 40, 40}, {250, 5, 255}, {250, 6, 255}, {255, 1, 255}, {0, 1000, 255},
    };
    for (auto& c : cases) {
        Text t = T(std::string(c.start, 'a'));
        textAppendRun(t, ' ', c.count);
        EXPECT_EQ(str(t), std::string(c.start, 'a') + std::string(c.len - c.start, ' ')) << c.start << "+" << c.count;
    }
}

TEST(Text, DigitsOfEveryWidth)
{
    for (uint16_t v : {0, 7, 9, 10, 42, 99, 100, 999, 1000, 9999, 10000, 65535}) {
        // Five digits at most, plus the literal's own NUL. For 42, n is 2 and out[2] must still be
        // '#'; for 65535, n is 5 and out[5] must still be that NUL.
        char out[6] = "#####";
        int n = wordDigits(v, out);
        EXPECT_EQ(std::string(out, n), std::to_string(v));
        EXPECT_EQ(out[n], n < 5 ? '#' : '\0') << "nothing past the digits is written, " << v;
        EXPECT_EQ(str(wordToText(v)), std::to_string(v));
    }
}

TEST(Text, SplitAtTakesOnlyTheFirstSeparator)
{
    struct Case { const char* in; const char* head; const char* rest; } cases[] = {
        {"Alpha Beta", "Alpha", "Beta"},
        {"Alpha  Beta", "Alpha", " Beta"},
        {" Alpha", "", "Alpha"},
        {"Alpha ", "Alpha", ""},
        {"Alpha", "Alpha", ""},
        {"", "", ""},
    };
    for (auto& c : cases) {
        Text t = T(c.in);
        // splitAt returns the head and leaves the rest in t, so it has to run before t is
        // compared. With no separator the rest is empty.
        EXPECT_EQ(str(splitAt(' ', t)), c.head) << c.in;
        EXPECT_EQ(str(t), c.rest) << c.in;
    }
}

TEST(Text, TrimsKeepInnerAndOtherSideSpaces)
{
    EXPECT_EQ(str(trimLeft(T("  a b  "))), "a b  ");
    EXPECT_EQ(str(trimRight(T("  a b  "))), "  a b");
    EXPECT_EQ(str(trim(T("  a b  "))), "a b");
    EXPECT_EQ(str(trim(T("    "))), "");
    EXPECT_EQ(str(trim(T("\ta\t"))), "\ta\t");  // only 20h is a space
}

TEST(Text, VisibleLengthCountsEveryBarAsThreeAndWraps)
{
    // The result is the length less three for each bar, kept in a byte: "|" gives 1 - 3 = -2, read
    // as 254, and "|15ab" gives 5 - 3 = 2. What follows the bar is not looked at.
    struct Case { const char* in; int len; } cases[] = {
        {"", 0}, {"|", 254}, {"||", 252}, {"|15ab", 2}, {"|xyz", 1}, {"plain", 5},
    };
    for (auto& c : cases)
        EXPECT_EQ(visibleLength(T(c.in)), c.len) << c.in;
}

TEST(Text, CentreTextBounds)
{
    // The padding is 40 less half the visible length: 22 characters get 40 - 11 = 29 spaces, and
    // from 80 on there are none.
    EXPECT_EQ(str(centreText(T(""))), std::string(40, ' '));
    EXPECT_EQ(str(centreText(T(std::string(22, 'x')))), std::string(29, ' ') + std::string(22, 'x'));
    for (int n : {80, 81, 82, 200})
        EXPECT_EQ(centreText(T(std::string(n, 'x'))).len, n) << n;
    EXPECT_EQ(str(centreText(T("|"))), "|");  // visible length 254: no spaces
    EXPECT_EQ(centreText(T(std::string(250, 'x'))).len, 250);
    // 26 visible characters behind colour codes get 27 spaces.
    Text p = centreText(T("|15Press |04<|12ENTER|04> |15To continue."));
    EXPECT_EQ(str(p).find_first_not_of(' '), 27u);
}

TEST(Text, CaseFoldingTouchesOnlyAsciiLetters)
{
    // '{', '@' and '[' are the direct neighbours of the letter ranges, where a bound that is off
    // by one would show.
    EXPECT_EQ(str(upperCase(T("abz\x81\xe1{"))), "ABZ\x81\xe1{");
    EXPECT_EQ(str(lowerCase(T("ABZ\x9a@["))), "abz\x9a@[");
    EXPECT_EQ(lowerChar('Q'), 'q');
    EXPECT_EQ(lowerChar('\x8e'), '\x8e');
}

TEST(Text, NumbersToText)
{
    EXPECT_EQ(str(intToText(-5)), "-5");
    // The one value whose positive counterpart does not fit in 16 bits.
    EXPECT_EQ(str(intToText(-32768)), "-32768");
    EXPECT_EQ(str(intToText(0)), "0");
    EXPECT_EQ(str(wordToText(65535)), "65535");
    EXPECT_EQ(str(intToText(static_cast<int16_t>(0xFFFF))), "-1");
}

TEST(Text, NumberReader)
{
    // The whole text must be a number or the result is 0: leading spaces pass, a trailing one does
    // not. A $ after the optional sign means hexadecimal, and a value outside 32 signed bits gives
    // 0, not a wrapped figure.
    struct Case { const char* in; int32_t v; } cases[] = {
        {"19200", 19200}, {"   19200", 19200}, {"19200 ", 0}, {"", 0}, {"   ", 0},
        {"+7", 7}, {"-3", -3}, {"$1F", 31}, {"$ff", 255}, {"-$10", -16}, {"$", 0}, {"-", 0},
        {"$7FFFFFFF", 2147483647}, {"$80000000", 0},
        {"2147483647", 2147483647}, {"2147483648", 0}, {"-2147483648", -2147483647 - 1},
        {"-2147483649", 0}, {"99999999999999999999", 0}, {"LOCAL", 0}, {"12a", 0}, {"1 2", 0},
        {"38,400", 0}, {"0x10", 0},
    };
    for (auto& c : cases)
        EXPECT_EQ(readNumber(T(c.in)), c.v) << '"' << c.in << '"';
}

TEST(Text, CopyDeletePos)
{
    // Positions count from 1. A count past the end is cut, and a start past the end gives an empty
    // text.
    EXPECT_EQ(str(textCopy(T("abcdef"), 3, 2)), "cd");
    EXPECT_EQ(str(textCopy(T("abcdef"), 5, 99)), "ef");
    EXPECT_EQ(str(textCopy(T("abc"), 9, 1)), "");
    Text t = T("COM1:");
    // "COM1:" becomes "1:" here, and the next call takes the colon, now at position 2.
    textDelete(t, 1, 3);
    textDelete(t, 2, 1);
    EXPECT_EQ(str(t), "1");
    EXPECT_EQ(textPos("BAUD", T("2400 BAUD")), 6);
    // 0 can mean "not found" because a match is at 1 or later.
    EXPECT_EQ(textPos("BAUD", T("none")), 0);
}
