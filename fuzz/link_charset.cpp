// Fuzz target: the caller's character set on a link.  What a UTF-8 caller
// sends is decoded whole and in pieces, against a model written from the
// table of well-formed UTF-8 byte sequences and a plain search of the code
// page; the door's bytes sent as UTF-8 must come back exactly; the search for
// a terminal's answer stays inside what it was given; a program's output
// shown in the page keeps every character the page has.
#include <algorithm>
#include <cstring>
#include <string>

#include "fuzz/support.h"
#include "platform/screen/cp437.h"
#include "platform/fossil/link_charset.h"

namespace {

// The second byte's range for each lead (later bytes are always 80-BF).
bool secondFits(uint8_t lead, uint8_t b)
{
    if (lead == 0xE0)
        return b >= 0xA0 && b <= 0xBF;
    if (lead == 0xED)
        return b >= 0x80 && b <= 0x9F;
    if (lead == 0xF0)
        return b >= 0x90 && b <= 0xBF;
    if (lead == 0xF4)
        return b >= 0x80 && b <= 0x8F;
    return b >= 0x80 && b <= 0xBF;
}

size_t lengthOf(uint8_t lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

uint8_t pageByte(uint32_t cp)
{
    for (int c = 0x80; c <= 0xFF; c++)
        if (kCp437[c] == cp)
            return static_cast<uint8_t>(c);
    return 0;
}

std::string model(const uint8_t* p, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            out += static_cast<char>(p[i++]);
            continue;
        }
        size_t len = lengthOf(p[i]);
        bool whole = len > 0 && i + len <= n && secondFits(p[i], p[i + 1]);
        for (size_t k = 2; whole && k < len; k++)
            whole = (p[i + k] & 0xC0) == 0x80;
        if (!whole) {
            i++;  // ill-formed: the byte goes, the next one starts afresh
            continue;
        }
        uint32_t cp = p[i] & (0x7F >> len);
        for (size_t k = 1; k < len; k++)
            cp = cp << 6 | (p[i + k] & 0x3F);
        if (uint8_t b = pageByte(cp))
            out += static_cast<char>(b);
        i += len;
    }
    return out;
}

std::string decode(Utf8Decoder& d, const uint8_t* p, size_t n)
{
    std::string out(n, '\0');
    out.resize(charsetFromUtf8(d, p, n, reinterpret_cast<uint8_t*>(out.data())));
    return out;
}

std::string shown(Utf8Decoder& d, const uint8_t* p, size_t n)
{
    std::string out(n + 1, '\0');
    out.resize(charsetFromUtf8Shown(d, p, n, reinterpret_cast<uint8_t*>(out.data())));
    return out;
}

std::string withoutMarks(std::string s)
{
    s.erase(std::remove(s.begin(), s.end(), '?'), s.end());
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    size_t piece = data[0] % 7 + 1;
    const uint8_t* p = data + 1;
    size_t n = size - 1;

    Utf8Decoder whole{};
    std::string want = model(p, n);
    FUZZ_CHECK(decode(whole, p, n) == want);
    Utf8Decoder cut{};
    std::string pieces;
    for (size_t at = 0; at < n; at += piece)
        pieces += decode(cut, p + at, n - at < piece ? n - at : piece);
    FUZZ_CHECK(pieces == want);

    // A program's output shown in the page: the same characters, '?' for the
    // rest, never more bytes than came in, whole or in pieces alike.
    Utf8Decoder shownWhole{};
    std::string marked = shown(shownWhole, p, n);
    FUZZ_CHECK(marked.size() <= n);
    FUZZ_CHECK(withoutMarks(marked) == withoutMarks(want));
    Utf8Decoder shownCut{};
    std::string markedPieces;
    for (size_t at = 0; at < n; at += piece)
        markedPieces += shown(shownCut, p + at, n - at < piece ? n - at : piece);
    FUZZ_CHECK(markedPieces == marked);

    std::string wire(3 * n, '\0');
    size_t len = charsetToUtf8(p, n, reinterpret_cast<uint8_t*>(wire.data()));
    FUZZ_CHECK(len <= 3 * n);
    Utf8Decoder back{};
    FUZZ_CHECK(decode(back, reinterpret_cast<const uint8_t*>(wire.data()), len) ==
               std::string(reinterpret_cast<const char*>(p), n));
    FUZZ_CHECK(model(reinterpret_cast<const uint8_t*>(wire.data()), len) == std::string(reinterpret_cast<const char*>(p), n));

    size_t start = 0, alen = 0;
    int col = charsetFindAnswer(p, n, &start, &alen);
    FUZZ_CHECK(col >= 0 && col <= 99999);
    if (col != 0) {
        FUZZ_CHECK(alen >= 6 && start + alen <= n);
        FUZZ_CHECK(p[start] == 0x1b && p[start + alen - 1] == 'R');
    }
    return 0;
}
