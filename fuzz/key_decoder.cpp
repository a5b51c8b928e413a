// Fuzz target: the key decoder fed whatever a terminal might send.  The state
// stays within its bounds and ends in ground once the ESC wait has run out;
// a feed split into single bytes gives the same keys as one read; and bytes
// that come too slowly to form a sequence give the keys of a model that
// looks at one byte at a time.
#include <string>

#include "fuzz/support.h"
#include "platform/screen/key_decoder.h"

static std::string g_keys;

static void collect(uint8_t code, bool extended)
{
    if (extended)
        g_keys += '\0';
    g_keys += static_cast<char>(code);
}

// Feeds every byte gapMs after the one before; returns the keys.
static std::string decode(const uint8_t* data, size_t size, uint64_t gapMs)
{
    KeyDecoder d;
    keyDecoderReset(d);
    g_keys.clear();
    uint64_t now = 1;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0x03)
            continue;  // Ctrl-C goes to the run-time as the break, not to the keys
        keyDecoderFeed(d, data[i], now, collect);
        FUZZ_CHECK(d.count <= sizeof d.pending);
        now += gapMs;
    }
    keyDecoderTimeout(d, now + 1000, collect);
    FUZZ_CHECK(d.count == 0);
    FUZZ_CHECK(keyDecoderTimeout(d, now + 2000, collect) == -1);
    return g_keys;
}

// One byte on its own, as the PC would have it.
static std::string modelAlone(uint8_t b)
{
    static const char kAltLetters[] = "\x1e\x30\x2e\x20\x12\x21\x22\x23\x17\x24\x25\x26\x32"
                                      "\x31\x18\x19\x10\x13\x1f\x14\x16\x2f\x11\x2d\x15\x2c";
    if (b == 0x7F)
        return "\x08";
    if (b == 0x00)
        return std::string("\0\x03", 2);
    if (b < 0x80)
        return std::string(1, static_cast<char>(b));
    uint8_t c = b & 0x7F;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
        return std::string(1, '\0') + kAltLetters[(c | 0x20) - 'a'];
    return "";  // other eighth-bit forms are checked by the unit tests, not modelled here
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string whole = decode(data, size, 0);
    FUZZ_CHECK(decode(data, size, 1) == whole);
    std::string slow = decode(data, size, 1000);
    std::string model;
    for (size_t i = 0; i < size; i++) {
        uint8_t c = data[i] & 0x7F;
        bool modelled = data[i] < 0x80 || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
        if (!modelled)
            return 0;  // Alt with digits and punctuation: the unit tests' table
        if (data[i] != 0x03)
            model += modelAlone(data[i]);
    }
    FUZZ_CHECK(slow == model);
    return 0;
}
