// The sysop terminal's bytes as BIOS key codes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/dos/runtime.h"
#include "platform/screen/cp437.h"
#include "platform/screen/key_decoder.h"
#include "tests/support/harness.h"

// What the decoder emitted, as the keyboard would read it: an extended key
// as 0 and then its scan code.
static std::string g_out;

static void collect(uint8_t code, bool extended)
{
    if (extended)
        g_out += '\0';
    g_out += static_cast<char>(code);
}

static std::string ext(uint8_t scan)
{
    return std::string(1, '\0') + static_cast<char>(scan);
}

// Feeds bytes at time t (all at once, or one per ms when split) and then lets
// the ESC wait run out, so that whatever is left is flushed.
static std::string decode(const std::string& bytes, bool split = false)
{
    KeyDecoder d;
    keyDecoderReset(d);
    g_out.clear();
    uint64_t t = 1000;
    for (char c : bytes) {
        keyDecoderFeed(d, static_cast<uint8_t>(c), t, collect);
        if (split)
            t++;
    }
    keyDecoderTimeout(d, t + 1000, collect);
    EXPECT_EQ(d.count, 0);
    return g_out;
}

struct KeyCase {
    const char* name;
    std::string in;
    std::string out;
};

TEST(KeyDecoder, SequencesOfTheUsualTerminalsGiveScanCodes)
{
    const KeyCase cases[] = {
        {"xterm F1", "\x1bOP", ext(0x3B)},         {"xterm F4", "\x1bOS", ext(0x3E)},
        {"vt F5", "\x1b[15~", ext(0x3F)},          {"vt F6", "\x1b[17~", ext(0x40)},
        {"vt F10", "\x1b[21~", ext(0x44)},         {"vt F11", "\x1b[23~", ext(0x85)},
        {"vt F12", "\x1b[24~", ext(0x86)},         {"rxvt F1", "\x1b[11~", ext(0x3B)},
        {"linux F1", "\x1b[[A", ext(0x3B)},        {"linux F5", "\x1b[[E", ext(0x3F)},
        {"up", "\x1b[A", ext(0x48)},               {"down", "\x1b[B", ext(0x50)},
        {"right", "\x1b[C", ext(0x4D)},            {"left", "\x1b[D", ext(0x4B)},
        {"app up", "\x1bOA", ext(0x48)},           {"app left", "\x1bOD", ext(0x4B)},
        {"home", "\x1b[H", ext(0x47)},             {"end", "\x1b[F", ext(0x4F)},
        {"app home", "\x1bOH", ext(0x47)},         {"app end", "\x1bOF", ext(0x4F)},
        {"vt home", "\x1b[1~", ext(0x47)},         {"vt end", "\x1b[4~", ext(0x4F)},
        {"rxvt home", "\x1b[7~", ext(0x47)},       {"rxvt end", "\x1b[8~", ext(0x4F)},
        {"ins", "\x1b[2~", ext(0x52)},             {"del", "\x1b[3~", ext(0x53)},
        {"pgup", "\x1b[5~", ext(0x49)},            {"pgdn", "\x1b[6~", ext(0x51)},
        {"shift F1", "\x1b[1;2P", ext(0x54)},      {"ctrl F1", "\x1b[1;5P", ext(0x5E)},
        {"alt F1", "\x1b[1;3P", ext(0x68)},        {"shift F12", "\x1b[24;2~", ext(0x88)},
        {"ctrl F12", "\x1b[24;5~", ext(0x8A)},     {"alt F10", "\x1b[21;3~", ext(0x71)},
        {"ctrl left", "\x1b[1;5D", ext(0x73)},     {"ctrl right", "\x1b[1;5C", ext(0x74)},
        {"ctrl home", "\x1b[1;5H", ext(0x77)},     {"ctrl pgdn", "\x1b[6;5~", ext(0x76)},
        {"alt up", "\x1b[1;3A", ext(0x98)},        {"shift up", "\x1b[1;2A", ext(0x48)},
        {"ctrl+shift wins ctrl", "\x1b[1;6D", ext(0x73)},
        {"old xterm mod F1", "\x1bO2P", ext(0x54)}, {"shift tab", "\x1b[Z", ext(0x0F)},
        {"keypad enter", "\x1bOM", "\r"},          {"keypad 7", "\x1bOw", "7"},
        {"keypad minus", "\x1bOm", "-"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(decode(c.in), c.out) << c.name;
        EXPECT_EQ(decode(c.in, true), c.out) << c.name << " split";
        EXPECT_EQ(decode(c.in + "x" + c.in), c.out + "x" + c.out) << c.name << " twice";
    }
}

TEST(KeyDecoder, PlainAndControlKeysAreTheirCharacters)
{
    std::string all;
    for (int c = 1; c < 0x7F; c++)
        if (c != 0x1B && c != 0x03)
            all += static_cast<char>(c);
    EXPECT_EQ(decode(all), all);
    EXPECT_EQ(decode("\x7f"), "\x08");   // Backspace sends DEL; the PC's is BS
    EXPECT_EQ(decode(std::string(1, '\0')), ext(0x03));  // Ctrl-@ as the PC's Ctrl-2
}

TEST(KeyDecoder, AltWithEveryLetterInBothForms)
{
    const char* letters = "abcdefghijklmnopqrstuvwxyz";
    const uint8_t scans[] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                             0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    for (int i = 0; i < 26; i++) {
        char lower = letters[i];
        char upper = static_cast<char>(lower - 32);
        std::string want = ext(scans[i]);
        EXPECT_EQ(decode(std::string("\x1b") + lower), want) << lower;
        EXPECT_EQ(decode(std::string("\x1b") + upper), want) << upper;
        EXPECT_EQ(decode(std::string(1, static_cast<char>(lower | 0x80))), want) << "8th bit " << lower;
        EXPECT_EQ(decode(std::string(1, static_cast<char>(upper | 0x80))), want) << "8th bit " << upper;
        // An eighth-bit form that is also a UTF-8 lead byte is known by what follows.
        EXPECT_EQ(decode(std::string(1, static_cast<char>(lower | 0x80)) + "z"), want + "z") << lower;
    }
    EXPECT_EQ(decode("\x1b" "c"), ext(0x2E));   // Alt-C: chat
    EXPECT_EQ(decode("\x1b" "h"), ext(0x23));   // Alt-H: hang up
    EXPECT_EQ(decode("\x1b" "1\x1b" "0\x1b-\x1b="), ext(0x78) + ext(0x81) + ext(0x82) + ext(0x83));
}

TEST(KeyDecoder, ALoneEscWaitsThenComesAsEsc)
{
    KeyDecoder d;
    keyDecoderReset(d);
    g_out.clear();
    keyDecoderFeed(d, 0x1B, 5000, collect);
    EXPECT_EQ(g_out, "");
    int wait = keyDecoderTimeout(d, 5000, collect);
    EXPECT_GT(wait, 0);
    EXPECT_LE(wait, 100);
    EXPECT_EQ(keyDecoderTimeout(d, 5000 + static_cast<uint64_t>(wait) - 1, collect), 1);
    EXPECT_EQ(g_out, "");
    EXPECT_EQ(keyDecoderTimeout(d, 5000 + static_cast<uint64_t>(wait), collect), -1);
    EXPECT_EQ(g_out, "\x1b");
    EXPECT_EQ(keyDecoderTimeout(d, 9000, collect), -1);  // nothing waits any more

    // A key after the wait, with no timeout check in between, is not Alt.
    g_out.clear();
    keyDecoderFeed(d, 0x1B, 6000, collect);
    keyDecoderFeed(d, 'x', 6000 + static_cast<uint64_t>(wait), collect);
    EXPECT_EQ(g_out, "\x1bx");

    EXPECT_EQ(decode("\x1b\x1b"), "\x1b\x1b");
    EXPECT_EQ(decode("\x1b!"), "\x1b!");          // no Alt form: both keys as typed
    EXPECT_EQ(decode("\x1b["), ext(0x1A));         // Alt-[ once nothing follows
    EXPECT_EQ(decode("\x1bO"), ext(0x18));         // Alt-O likewise
}

TEST(KeyDecoder, UnknownAndBrokenSequencesNeverHangOrLeak)
{
    const KeyCase cases[] = {
        {"unknown tilde", "\x1b[99~x", "x"},
        {"device report", "\x1b[?1;2cx", "x"},
        {"cursor report", "\x1b[12;40Rx", "x"},
        {"sgr mouse", "\x1b[<0;10;5Mx", "x"},
        {"bracketed paste", "\x1b[200~hi\x1b[201~", "hi"},
        {"focus", "\x1b[I\x1b[Ox", "x"},
        {"three params", "\x1b[1;2;3Ax", "x"},
        {"intermediate", "\x1b[1 qx", "x"},
        {"cut by CR", "\x1b[1\r", "\r"},
        {"cut by ESC", "\x1b[1\x1b[A", ext(0x48)},
        {"ss3 unknown", "\x1bO~x", "x"},
        {"linux bad", "\x1b[[Zx", "x"},
        {"overlong", "\x1b[" + std::string(100, '1') + ";" + std::string(200, '2') + "~x", "x"},
        {"huge numbers", "\x1b[99999999999999;99999999999999Ax", "x"},
        {"partial at end", "ab\x1b[1;5", "ab"},
        {"stray continuation", "\x80\xbfx", "x"},
        {"broken utf-8", "\xe2\x94x", "x"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(decode(c.in), c.out) << c.name;
        EXPECT_EQ(decode(c.in, true), c.out) << c.name << " split";
    }
}

TEST(KeyDecoder, Utf8ComesBackAsTheCharacterTheScreenShows)
{
    char form[4];
    for (int c = 0x80; c <= 0xFF; c++) {
        int n = cp437ToUtf8(static_cast<uint8_t>(c), form);
        if (n < 2)
            continue;
        EXPECT_EQ(decode(std::string(form, static_cast<size_t>(n))), std::string(1, static_cast<char>(c))) << c;
    }
    EXPECT_EQ(decode("\xe2\x82\xac"), "");  // the euro sign has no code-page-437 form
    // Regression: C3h leads the UTF-8 form of e-acute and is also Meta-C as the
    // eighth bit; typing the letter must not start (or end) a chat.
    EXPECT_EQ(decode("\xc3\xa9"), "\x82");
    EXPECT_EQ(decode("\xc3\xa9", true), "\x82");
    EXPECT_EQ(decode("\xe2\x96\x91\xc2\xa0"), "\xb0\xff");  // light shade, no-break space
}

// The canonical UTF-8 form of a code point (no surrogate check: the decoder
// must refuse those itself).
static std::string utf8Of(uint32_t cp)
{
    auto b = [](uint32_t v) { return static_cast<char>(v); };
    if (cp < 0x80)
        return std::string(1, b(cp));
    if (cp < 0x800)
        return {b(0xC0 | cp >> 6), b(0x80 | (cp & 0x3F))};
    if (cp < 0x10000)
        return {b(0xE0 | cp >> 12), b(0x80 | (cp >> 6 & 0x3F)), b(0x80 | (cp & 0x3F))};
    return {b(0xF0 | cp >> 18), b(0x80 | (cp >> 12 & 0x3F)), b(0x80 | (cp >> 6 & 0x3F)), b(0x80 | (cp & 0x3F))};
}

// Feeds one whole character to a decoder that is in ground; returns its keys.
static std::string typeCharacter(KeyDecoder& d, const std::string& form)
{
    g_out.clear();
    for (char c : form)
        keyDecoderFeed(d, static_cast<uint8_t>(c), 1000, collect);
    EXPECT_EQ(d.count, 0) << "a whole character leaves nothing waiting";
    return g_out;
}

// Every code point above ASCII, typed: the upper-half byte whose character it
// is (after the tests' own table), else nothing.  The control range's
// pictures and the house (7Fh) are not taken back.
TEST(KeyDecoder, EveryCodePointTypedGivesItsPageByteOrNothing)
{
    uint8_t byteOf[0x10000] = {};
    for (int c = 0x80; c <= 0xFF; c++)
        byteOf[cp437CodePoint(static_cast<uint8_t>(c))] = static_cast<uint8_t>(c);
    KeyDecoder d;
    keyDecoderReset(d);
    int wrong = 0;
    for (uint32_t cp = 0x80; cp <= 0x10FFFF && wrong < 10; cp++) {
        std::string want = cp < 0x10000 && byteOf[cp] != 0 ? std::string(1, static_cast<char>(byteOf[cp])) : "";
        std::string got = typeCharacter(d, utf8Of(cp));
        if (got != want) {
            ADD_FAILURE() << std::hex << "U+" << cp;
            wrong++;
        }
    }
}

// An overlong form (a character in more bytes than it needs) is no character:
// taken, it would let the same key arrive in several spellings.
TEST(KeyDecoder, OverlongFormsGiveNothing)
{
    KeyDecoder d;
    keyDecoderReset(d);
    auto b = [](uint32_t v) { return static_cast<char>(v); };
    for (uint32_t cp = 0; cp < 0x800; cp++) {
        std::string three = {b(0xE0), b(0x80 | cp >> 6), b(0x80 | (cp & 0x3F))};
        EXPECT_EQ(typeCharacter(d, three), "") << std::hex << "U+" << cp << " in three bytes";
    }
    for (uint32_t cp = 0; cp < 0x10000; cp++) {
        std::string four = {b(0xF0), b(0x80 | cp >> 12), b(0x80 | (cp >> 6 & 0x3F)), b(0x80 | (cp & 0x3F))};
        ASSERT_EQ(typeCharacter(d, four), "") << std::hex << "U+" << cp << " in four bytes";
    }
}

TEST(KeyDecoder, RandomBytesKeepTheStateBoundedAndEndInGround)
{
    std::mt19937 rng(6);
    std::uniform_int_distribution<int> byte(0, 255);
    KeyDecoder d;
    keyDecoderReset(d);
    g_out.clear();
    uint64_t t = 1;
    for (int i = 0; i < 200000; i++) {
        uint8_t b = static_cast<uint8_t>(byte(rng));
        if (b == 0x03)
            continue;  // Ctrl-C would ask for the break
        keyDecoderFeed(d, b, t, collect);
        t += static_cast<uint64_t>(i % 7 == 0);
        ASSERT_LE(d.count, sizeof d.pending);
    }
    keyDecoderTimeout(d, t + 1000, collect);
    g_out.clear();
    keyDecoderFeed(d, 'a', t + 1000, collect);
    EXPECT_EQ(g_out, "a");
}

static void initRuntime()
{
    static char prog[] = "t";
    static char* argv[] = {prog, nullptr};
    runtimeInit(1, argv);
}

TEST(KeyDecoder, CtrlCIsTheBreakKeyAndEndsWith255)
{
    EXPECT_EXIT(
        {
            initRuntime();
            EXPECT_EQ(decode("\x03"), "");
            runtimeCheckBreak();
        },
        ::testing::ExitedWithCode(kBreakExitCode), "");
}

// A caller's bytes after ESC, as the picker reads them: how many the sequence
// takes, and whether the byte that stopped it is a key of its own.
TEST(CallerKeySequence, EachSequenceEndsWhereTheDecodersGrammarSays)
{
    struct Case {
        std::string after;  // the bytes after the ESC
        size_t taken;       // how many the sequence takes
        bool leftAKey;      // the byte after those is no part of it
        bool begun;         // the ESC began a sequence (no ESC key)
    } cases[] = {
        {"[A", 2, false, true},
        {"[15;5~", 6, false, true},
        {"OP", 2, false, true},
        {"O5Q", 3, false, true},              // SS3 with a modifier
        {"[[A", 3, false, true},              // the linux console's F1
        {"[[\r", 3, false, true},             // whatever follows ESC [ [ belongs to it
        {"[1\r", 2, true, true},              // a control byte cuts it off and is a key
        {"O\r", 1, true, true},
        {"[1\xC3", 2, true, true},            // so does a high byte
        {"x", 0, true, false},                // ESC and a key: the ESC key
        {"\x1b", 0, true, false},
        {"[" + std::string(20, '0'), 17, false, true},  // 16 bytes after [ at most; the rest are keys
    };
    for (const Case& c : cases) {
        KeySequence s;
        keySequenceStart(s);
        size_t taken = 0;
        bool leftAKey = false;
        for (char b : c.after) {
            KeySequenceStep step = keySequenceFeed(s, static_cast<uint8_t>(b));
            if (step == keySequenceNoPart) {
                leftAKey = true;
                break;
            }
            taken++;
            if (step == keySequenceWhole)
                break;
        }
        EXPECT_EQ(taken, c.taken) << c.after;
        EXPECT_EQ(leftAKey, c.leftAKey) << c.after;
        EXPECT_EQ(keySequenceBegun(s), c.begun) << c.after;
    }
}
