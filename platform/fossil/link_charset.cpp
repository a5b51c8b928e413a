#include "platform/fossil/link_charset.h"

#include <cstring>

#include "platform/screen/cp437.h"
#include "platform/screen/utf8.h"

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

// missing stands for what the page lacks and for what is no UTF-8; 0 drops it.
static size_t decodeUtf8(Utf8Decoder& d, const uint8_t* in, size_t n, uint8_t* out, uint8_t missing)
{
    size_t k = 0;
    for (size_t i = 0; i < n; i++) {
        uint8_t b = in[i];
        if (d.have > 0 && utf8Continues(b)) {
            d.bytes[d.have++] = b;
            if (d.have < d.len)
                continue;
            d.have = 0;
            uint8_t c = cp437FromUnicode(utf8CodePoint(d.bytes, d.len));
            if (c == 0)
                c = missing;
            if (c != 0)
                out[k++] = c;
            continue;
        }
        // A sequence cut short loses only itself: this byte starts afresh.
        if (d.have > 0 && missing != 0)
            out[k++] = missing;
        d.have = 0;
        if (b < 0x80) {
            out[k++] = b;
        } else if (utf8Length(b) != 0) {
            d.bytes[0] = b;
            d.have = 1;
            d.len = static_cast<uint8_t>(utf8Length(b));
        } else if (missing != 0) {
            out[k++] = missing;  // a stray continuation byte or no UTF-8 at all
        }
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
