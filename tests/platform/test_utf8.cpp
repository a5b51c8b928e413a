// UTF-8 read strictly, as both the sysop's keys and a caller's link are read.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/fossil/link_charset.h"
#include "platform/screen/key_decoder.h"
#include "platform/screen/utf8.h"

namespace {

struct Case {
    const char* what;
    std::string bytes;
    uint32_t cp;  // 0: no character
};

const Case kCases[] = {
    {"the least two-byte", "\xC2\x80", 0x80},
    {"the most two-byte", "\xDF\xBF", 0x7FF},
    {"the least three-byte", "\xE0\xA0\x80", 0x800},
    {"the last before the surrogates", "\xED\x9F\xBF", 0xD7FF},
    {"the first after them", "\xEE\x80\x80", 0xE000},
    {"the least four-byte", "\xF0\x90\x80\x80", 0x10000},
    {"the last code point", "\xF4\x8F\xBF\xBF", 0x10FFFF},
    {"e acute", "\xC3\xA9", 0xE9},
    {"an overlong three-byte", "\xE0\x9F\xBF", 0},
    {"an overlong four-byte", "\xF0\x8F\xBF\xBF", 0},
    {"a high surrogate", "\xED\xA0\x80", 0},
    {"a low surrogate", "\xED\xBF\xBF", 0},
    {"past U+10FFFF", "\xF4\x90\x80\x80", 0},
};

std::string g_keys;
void noteKey(uint8_t code, bool)
{
    g_keys += static_cast<char>(code);
}

}  // namespace

TEST(Utf8, WholeSequencesAndTheOnesThatSpellNoCharacter)
{
    for (const Case& c : kCases) {
        auto* p = reinterpret_cast<const uint8_t*>(c.bytes.data());
        ASSERT_EQ(utf8Length(p[0]), static_cast<int>(c.bytes.size())) << c.what;
        EXPECT_EQ(utf8CodePoint(p, static_cast<int>(c.bytes.size())), c.cp) << c.what;
    }
    for (int lead : {0x80, 0xBF, 0xC0, 0xC1, 0xF5, 0xFF})  // no sequence starts with these
        EXPECT_EQ(utf8Length(static_cast<uint8_t>(lead)), 0) << lead;
}

// Both readers keep to the same rules: a character the page has arrives as
// its byte, and a sequence that spells none brings nothing at either end.
TEST(Utf8, TheSysopsKeysAndTheCallersLinkReadItAlike)
{
    const std::pair<std::string, std::string> cases[] = {
        {"\xC3\xA9", "\x82"}, {"\xE2\x94\x80", "\xC4"},  // e acute, a box line
        {"\xED\xA0\x80", ""}, {"\xE0\x9F\xBF", ""}, {"\xF4\x90\x80\x80", ""},
    };
    for (const auto& [bytes, page] : cases) {
        Utf8Decoder link{};
        uint8_t out[8];
        size_t n = charsetFromUtf8(link, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
        std::string fromLink(reinterpret_cast<char*>(out), n);
        KeyDecoder keys{};
        keyDecoderReset(keys);
        g_keys.clear();
        for (char b : bytes)
            keyDecoderFeed(keys, static_cast<uint8_t>(b), 0, noteKey);
        EXPECT_EQ(fromLink, page) << testing::PrintToString(bytes);
        EXPECT_EQ(g_keys, page) << testing::PrintToString(bytes);
    }
}
