/*
 * Sizes a sequence from its lead byte, then decodes it and judges the resulting value.
 */
#include "platform/screen/utf8.h"

int utf8Length(uint8_t lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

uint32_t utf8CodePoint(const uint8_t* p, int n)
{
    static const uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (n < 2 || n > 4)
        return 0;
    uint32_t cp = p[0] & (0x7Fu >> n);  // the lead byte's own bits
    // The mask hides a wrong top bit pair, so callers check utf8Continues first.
    for (int i = 1; i < n; i++)
        cp = cp << 6 | (p[i] & 0x3Fu);
    // E0 9F BF gives 7FFh, below kLeast[3], so it is overlong.
    bool sound = cp >= kLeast[n] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    return sound ? cp : 0;
}
