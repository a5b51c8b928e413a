/*
 * Converts between code page 437 bytes and Unicode: outward by copying a ready UTF-8 glyph, inward
 * by binary search in a table built at compile time from kCp437.
 */
#include "platform/screen/cp437.h"

#include <cstring>

// Adds no terminating zero; the caller must go by the returned length.
int cp437ToUtf8(uint8_t c, char* out)
{
    const Utf8Glyph& u = kGlyphs.g[c];
    std::memcpy(out, u.bytes, u.len);
    return u.len;
}

namespace {

// Code point to byte for the upper half, sorted by code point so a typed
// character is found in eight steps.
struct Reverse {
    uint16_t cp[128];
    uint8_t byte[128];
};

constexpr Reverse makeReverse()
{
    Reverse r{};
    for (int i = 0; i < 128; i++) {
        r.cp[i] = kCp437[0x80 + i];
        r.byte[i] = static_cast<uint8_t>(0x80 + i);
    }
    // Insertion sort; both arrays swap in step, so byte[i] stays the code for cp[i].
    for (int i = 1; i < 128; i++)
        for (int j = i; j > 0 && r.cp[j - 1] > r.cp[j]; j--) {
            uint16_t c = r.cp[j];
            r.cp[j] = r.cp[j - 1];
            r.cp[j - 1] = c;
            uint8_t b = r.byte[j];
            r.byte[j] = r.byte[j - 1];
            r.byte[j - 1] = b;
        }
    return r;
}

constexpr Reverse kReverse = makeReverse();

}  // namespace

uint8_t cp437FromUnicode(uint32_t cp)
{
    // Code point 0, codePointOf's mark for an overlong form, returns 0 here and feedUtf8 drops it
    // like a character not found.
    if (cp < 0x80)
        return static_cast<uint8_t>(cp);
    int lo = 0, hi = 127;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (kReverse.cp[mid] == cp)
            return kReverse.byte[mid];
        if (kReverse.cp[mid] < cp)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return 0;
}
