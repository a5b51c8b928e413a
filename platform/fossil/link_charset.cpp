#include "platform/fossil/link_charset.h"

#include <cstring>

#include "platform/screen/cp437.h"

size_t charsetToUtf8(const uint8_t* in, size_t n, uint8_t* out)
{
    size_t k = 0;
    for (size_t i = 0; i < n; i++) {
        uint8_t c = in[i];
        // CR, LF, ESC, BEL and the rest are the terminal's controls, not the
        // pictures the PC showed for them in a cell; DEL is a control too.
        if (c < 0x80) {
            out[k++] = c;
            continue;
        }
        const Utf8Glyph& g = kGlyphs.g[c];
        std::memcpy(out + k, g.bytes, g.len);
        k += g.len;
    }
    return k;
}

// The least code point for each length: anything less is an overlong form.
static uint32_t leastFor(uint8_t len)
{
    return len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
}

static bool startSequence(Utf8Decoder& d, uint8_t b)
{
    if (b >= 0xC2 && b <= 0xDF) {
        d = {static_cast<uint32_t>(b & 0x1F), 1, 2};
    } else if (b >= 0xE0 && b <= 0xEF) {
        d = {static_cast<uint32_t>(b & 0x0F), 2, 3};
    } else if (b >= 0xF0 && b <= 0xF4) {
        d = {static_cast<uint32_t>(b & 0x07), 3, 4};
    } else {
        d = {0, 0, 0};
        return false;  // a stray continuation byte or no UTF-8 at all
    }
    return true;
}

// missing stands for what the page lacks and for what is no UTF-8; 0 drops it.
static size_t decodeUtf8(Utf8Decoder& d, const uint8_t* in, size_t n, uint8_t* out, uint8_t missing)
{
    size_t k = 0;
    for (size_t i = 0; i < n; i++) {
        uint8_t b = in[i];
        if (d.need > 0 && (b & 0xC0) == 0x80) {
            d.cp = d.cp << 6 | (b & 0x3F);
            if (--d.need > 0)
                continue;
            bool sound = d.cp >= leastFor(d.len) && d.cp <= 0x10FFFF && (d.cp < 0xD800 || d.cp > 0xDFFF);
            uint8_t c = sound ? cp437FromUnicode(d.cp) : 0;
            if (c == 0)
                c = missing;
            if (c != 0)
                out[k++] = c;
            continue;
        }
        // A sequence cut short loses only itself: this byte starts afresh.
        if (d.need > 0 && missing != 0)
            out[k++] = missing;
        d.need = 0;
        if (b < 0x80)
            out[k++] = b;
        else if (!startSequence(d, b) && missing != 0)
            out[k++] = missing;
    }
    return k;
}

size_t charsetFromUtf8(Utf8Decoder& d, const uint8_t* in, size_t n, uint8_t* out)
{
    return decodeUtf8(d, in, n, out, 0);
}

size_t charsetFromUtf8Shown(Utf8Decoder& d, const uint8_t* in, size_t n, uint8_t* out)
{
    return decodeUtf8(d, in, n, out, '?');
}

const char kCharsetQuestion[] = "\r\xC3\xA9\x1b[6n";
const size_t kCharsetQuestionLen = sizeof kCharsetQuestion - 1;
// Wide enough for what a terminal that knows neither UTF-8 nor ANSI shows of it.
const char kCharsetWipe[] = "\r        \r";
const size_t kCharsetWipeLen = sizeof kCharsetWipe - 1;

// Digits at p[i], at most five (no screen is wider); the value, or -1.
static int digits(const uint8_t* p, size_t n, size_t& i)
{
    int v = 0;
    size_t from = i;
    while (i < n && p[i] >= '0' && p[i] <= '9' && i - from < 5)
        v = v * 10 + (p[i++] - '0');
    return i > from ? v : -1;
}

int charsetFindAnswer(const uint8_t* p, size_t n, size_t* start, size_t* len)
{
    for (size_t s = 0; s + 1 < n; s++) {
        if (p[s] != 0x1b || p[s + 1] != '[')
            continue;
        size_t i = s + 2;
        if (digits(p, n, i) < 0 || i >= n || p[i++] != ';')
            continue;
        int col = digits(p, n, i);
        if (col < 0 || i >= n || p[i] != 'R')
            continue;
        *start = s;
        *len = i + 1 - s;
        return col;
    }
    return 0;
}
