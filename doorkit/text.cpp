/*
 * Builds, cuts, searches and converts Text values, on whose len everything here depends: bytes of
 * s past len hold nothing meaningful, so loops and comparisons stop at len. Results start empty or
 * as a copy through textFrom and grow through the append functions, which limit what they add to
 * the room left up to kTextMax. Splitting and trimming are built on copying and deleting by
 * position. Numbers go out through wordDigits and come back through readNumber, which reports a
 * rejected text as 0, so readNumberText exists to tell a written zero from a failure.
 */
#include "doorkit/text.h"

#include <cstring>

#include "platform/dos/hex_digit.h"

Text textFrom(const char* bytes, size_t n)
{
    Text t;
    // The cut comes before the narrowing to uint8_t; without it a length of 256 would become 0.
    t.len = static_cast<uint8_t>(n > kTextMax ? kTextMax : n);
    // With no bytes to copy, the pointer is never handed to memcpy, so it need not point at
    // anything.
    if (t.len > 0)
        std::memcpy(t.s, bytes, t.len);
    return t;
}

Text textFrom(const char* cstr)
{
    return textFrom(cstr, std::strlen(cstr));
}

Text textChar(char c)
{
    Text t;
    t.len = 1;
    t.s[0] = c;
    return t;
}

// The one place an append is cut at 255.  The bytes may be t's own (t + t):
// they lie below t.len, where nothing is written.
static void appendBytes(Text& t, const char* bytes, size_t n)
{
    // With len 250 and ten bytes to add, room is 5: five are copied and len ends at 255.
    size_t room = static_cast<size_t>(kTextMax - t.len);
    if (n > room)
        n = room;
    if (n > 0)
        std::memcpy(t.s + t.len, bytes, n);
    t.len = static_cast<uint8_t>(t.len + n);
}

void textAppend(Text& t, const Text& more)
{
    appendBytes(t, more.s, more.len);
}

void textAppendChar(Text& t, char c)
{
    if (t.len < kTextMax)
        t.s[t.len++] = c;
}

void textAppendRun(Text& t, char c, int count)
{
    int room = kTextMax - t.len;
    // A zero or negative count ends here as n <= 0 and leaves t alone; centreText relies on this
    // for texts too wide to centre.
    int n = count < room ? count : room;
    if (n <= 0)
        return;
    std::memset(t.s + t.len, c, static_cast<size_t>(n));
    t.len = static_cast<uint8_t>(t.len + n);
}

Text textCat(const Text& a, const Text& b)
{
    Text t = textFrom(a.s, a.len);
    textAppend(t, b);
    return t;
}

Text textCat(const Text& a, const char* cstr)
{
    Text t = textFrom(a.s, a.len);
    appendBytes(t, cstr, std::strlen(cstr));
    return t;
}

bool textEquals(const Text& a, const Text& b)
{
    // Lengths are compared first, so memcmp reads only bytes both texts really hold.
    return a.len == b.len && std::memcmp(a.s, b.s, a.len) == 0;
}

bool textEquals(const Text& a, const char* cstr)
{
    size_t n = std::strlen(cstr);
    return n == a.len && std::memcmp(a.s, cstr, n) == 0;
}

Text textCopy(const Text& t, int pos, int count)
{
    // A position below 1 becomes 1 without shortening count: position -2 with count 3 gives the
    // first three characters.
    if (pos < 1)
        pos = 1;
    if (pos > t.len || count <= 0)
        return textFrom("", 0);
    int avail = t.len - pos + 1;
    return textFrom(t.s + pos - 1, static_cast<size_t>(count < avail ? count : avail));
}

void textDelete(Text& t, int pos, int count)
{
    // Unlike textCopy, a position below 1 is not moved to 1; the text stays unchanged.
    if (pos < 1 || pos > t.len || count <= 0)
        return;
    int avail = t.len - pos + 1;
    if (count > avail)
        count = avail;
    // Source and destination can overlap, hence memmove. Deleting 2 from position 2 of "ABCDE":
    // avail is 4, the two bytes "DE" move down to index 1, and len becomes 3, "ADE".
    std::memmove(t.s + pos - 1, t.s + pos - 1 + count, static_cast<size_t>(avail - count));
    t.len = static_cast<uint8_t>(t.len - count);
}

int textPos(const char* needle, const Text& t)
{
    size_t n = std::strlen(needle);
    // The length test also keeps memcmp inside t; an empty needle counts as absent.
    if (n == 0 || n > t.len)
        return 0;
    for (size_t i = 0; i + n <= t.len; i++)
        if (std::memcmp(t.s + i, needle, n) == 0)
            return static_cast<int>(i + 1);
    return 0;
}

char* textToCString(const Text& t, char* out, size_t cap)
{
    // Must come first: cap - 1 would wrap to a huge size when cap is 0, and there is no room even
    // for the NUL.
    if (cap == 0)
        return out;
    size_t n = t.len < cap - 1 ? t.len : cap - 1;
    std::memcpy(out, t.s, n);
    out[n] = '\0';
    return out;
}

// Repeated calls walk through the fields: "a;b" gives "a" and leaves "b", the next call gives "b"
// and leaves nothing. An empty remainder does not tell whether a separator ended the text.
Text splitAt(char separator, Text& text)
{
    for (int i = 0; i < text.len; i++) {
        if (text.s[i] == separator) {
            Text head = textFrom(text.s, static_cast<size_t>(i));
            // The head was copied out before this shifts the bytes; i + 1 removes the separator
            // along with it.
            textDelete(text, 1, i + 1);
            return head;
        }
    }
    Text whole = text;
    text.len = 0;
    return whole;
}

// The first character that is not a space from the left, and one past the
// last that is not one from the right (the left end when all are spaces).
static int firstNonSpace(const Text& t)
{
    int i = 0;
    while (i < t.len && t.s[i] == ' ')
        i++;
    return i;
}

static int endOfNonSpace(const Text& t, int from)
{
    int end = t.len;
    while (end > from && t.s[end - 1] == ' ')
        end--;
    return end;
}

Text trimLeft(const Text& t)
{
    int i = firstNonSpace(t);
    return textFrom(t.s + i, static_cast<size_t>(t.len - i));
}

Text trimRight(const Text& t)
{
    return textFrom(t.s, static_cast<size_t>(endOfNonSpace(t, 0)));
}

Text trim(const Text& t)
{
    int i = firstNonSpace(t);
    // Passing i as the lower bound keeps the length from going negative: for three spaces i is 3
    // and the end stops at 3, giving an empty text.
    return textFrom(t.s + i, static_cast<size_t>(endOfNonSpace(t, i) - i));
}

uint8_t visibleLength(const Text& t)
{
    uint8_t n = t.len;
    // Each '|' takes off 3, whether or not a valid colour code follows: "|04Hi" has 5 bytes and
    // counts as 2.
    for (int i = 0; i < t.len; i++)
        if (t.s[i] == '|')
            n = static_cast<uint8_t>(n - 3);  // wraps modulo 256, as the prompt eraser expects
    return n;
}

static char upperChar(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
}

Text upperCase(const Text& t)
{
    Text out;
    out.len = t.len;
    for (int i = 0; i < t.len; i++)
        out.s[i] = upperChar(t.s[i]);
    return out;
}

char lowerChar(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
}

Text lowerCase(const Text& t)
{
    Text out;
    out.len = t.len;
    for (int i = 0; i < t.len; i++)
        out.s[i] = lowerChar(t.s[i]);
    return out;
}

Text centreText(const Text& t)
{
    // Ten visible characters get 40 - 5 = 35 spaces. From 80 upwards the result is zero or
    // negative and no spaces are added.
    int16_t n = static_cast<int16_t>(40 - visibleLength(t) / 2);
    Text out = textFrom("", 0);
    textAppendRun(out, ' ', n);
    textAppend(out, t);
    return out;
}

// The cursor moves and the status line's minutes call this on every spinner
// step, mostly with one or two digits: those take a short way.  Otherwise the
// width first, then the digits from the last.
int wordDigits(uint16_t value, char* out)
{
    if (value < 10) {
        out[0] = static_cast<char>('0' + value);
        return 1;
    }
    if (value < 100) {
        out[0] = static_cast<char>('0' + value / 10);
        out[1] = static_cast<char>('0' + value % 10);
        return 2;
    }
    int n = value >= 10000 ? 5 : value >= 1000 ? 4 : 3;
    // The remainder yields the lowest digit first, so filling runs backwards: 305 writes 5, 0,
    // then 3. No terminator is written.
    for (int i = n - 1; i >= 0; i--) {
        out[i] = static_cast<char>('0' + value % 10);
        value = static_cast<uint16_t>(value / 10);
    }
    return n;
}

Text wordToText(uint16_t value)
{
    Text t;
    t.len = static_cast<uint8_t>(wordDigits(value, t.s));
    return t;
}

Text intToText(int16_t value)
{
    if (value >= 0)
        return wordToText(static_cast<uint16_t>(value));
    // -32768 has no positive 16-bit twin, so negate in a wider type.
    Text t = textChar('-');
    t.len = static_cast<uint8_t>(1 + wordDigits(static_cast<uint16_t>(-static_cast<int32_t>(value)), t.s + 1));
    return t;
}

int32_t readNumber(const char* p, size_t n)
{
    size_t i = 0;
    while (i < n && p[i] == ' ')
        i++;
    bool negative = false;
    if (i < n && (p[i] == '+' || p[i] == '-'))
        negative = p[i++] == '-';
    int base = 10;
    if (i < n && p[i] == '$') {
        base = 16;
        i++;
    }
    if (i == n)
        return 0;
    // Accumulate in 64 bits and stop as soon as the value leaves the 32-bit range.
    int64_t v = 0;
    // The negative side reaches one further, so -2147483648 is accepted. Checking after each digit
    // keeps v far below the 64-bit limit.
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    for (; i < n; i++) {
        int d = hexDigitValue(p[i]);
        // One digit lookup serves both bases; this test refuses the letters A to F unless '$'
        // chose base 16.
        if (d < 0 || d >= base)
            return 0;
        v = v * base + d;
        if (v > limit)
            return 0;
    }
    return static_cast<int32_t>(negative ? -v : v);
}

int32_t readNumber(const Text& t)
{
    return readNumber(t.s, t.len);
}

bool readNumberText(const Text& t, int32_t& value)
{
    // Any nonzero result proves a valid number. On 0 the text is scanned again: "-00" and "$0"
    // pass, while "-", an empty text and an out-of-range number fail. value is overwritten even
    // when the answer is false.
    value = readNumber(t);
    if (value != 0)
        return true;
    int i = 0;
    while (i < t.len && t.s[i] == ' ')
        i++;
    if (i < t.len && (t.s[i] == '+' || t.s[i] == '-'))
        i++;
    if (i < t.len && t.s[i] == '$')
        i++;
    if (i == t.len)
        return false;
    for (; i < t.len; i++)
        if (t.s[i] != '0')
            return false;
    return true;
}
