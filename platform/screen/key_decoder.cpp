// The sysop terminal's input bytes decoded into the key codes a PC keyboard
// gives through the BIOS: characters as themselves, extended keys as 0 and a
// scan code.  Pure apart from Ctrl-C, which is the PC's Ctrl-Break.
//
// What a terminal sends, and what we make of it:
//   printable bytes, control bytes    the character (DEL is the PC's Backspace, 08h)
//   ESC [ ... final, ESC O final      cursor and function keys (xterm, VT220, rxvt,
//                                     linux console); xterm's ";m" modifiers pick
//                                     the PC's Shift, Ctrl and Alt scan codes
//   ESC [ [ A..E                      F1 to F5 of the linux console
//   ESC letter, a byte 80h|letter     Alt and the letter (Meta as ESC or as bit 7)
//   UTF-8                             the code-page-437 character, when it has one
//   ESC alone                         1Bh once nothing more has come for kEscWaitMs
// Anything else that starts with ESC is dropped whole.
//
// The decoder keeps at most sizeof pending bytes.  Which of them is waiting
// tells the state: nothing (ground), ESC (escape), ESC '[' or ESC 'O' and
// parameters (a sequence), or a UTF-8 lead byte and its continuations.
#include "platform/screen/key_decoder.h"

#include <cstring>

#include "platform/dos/runtime.h"
#include "platform/screen/cp437.h"
#include "platform/screen/utf8.h"

namespace {

using Emit = void (*)(uint8_t code, bool extended);

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCtrlC = 0x03;
constexpr uint8_t kDel = 0x7F;
constexpr uint8_t kBackspace = 0x08;
// Long enough for a sequence that a slow link splits, short enough that a
// lone ESC does not feel late.  Counted from the latest byte of a sequence.
constexpr uint64_t kEscWaitMs = kKeySequenceGapMs;
// A sequence longer than this is no key: the rest of it is discarded up to its
// final byte.  The count stays at this value meanwhile.
constexpr uint8_t kPendingMax = sizeof(KeyDecoder{}.pending);
constexpr int kMaxModifier = 16;
// A caller's sequence of this many bytes after its introducer is taken as
// whole; what follows is left to be read key by key.
constexpr uint8_t kCallerSequenceMax = 16;

bool isParameterByte(uint8_t b)
{
    return b >= 0x20 && b <= 0x3F;  // parameters and intermediates
}

bool isFinalByte(uint8_t b)
{
    return b >= 0x40 && b <= 0x7E;
}

// The keys that arrive as sequences, and their PC scan codes alone and with
// Shift, Ctrl and Alt (the PC gives cursor keys with Shift their plain code).
enum SeqKey : uint8_t {
    kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
    kHome, kUp, kPgUp, kLeft, kRight, kEnd, kDown, kPgDn, kIns, kDelete,
    kShiftTab, kNoKey
};

struct Scans {
    uint8_t plain, shift, ctrl, alt;
};

constexpr Scans kScans[kNoKey] = {
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
    {0x47, 0x47, 0x77, 0x97}, {0x48, 0x48, 0x8D, 0x98}, {0x49, 0x49, 0x84, 0x99},
    {0x4B, 0x4B, 0x73, 0x9B}, {0x4D, 0x4D, 0x74, 0x9D}, {0x4F, 0x4F, 0x75, 0x9F},
    {0x50, 0x50, 0x91, 0xA0}, {0x51, 0x51, 0x76, 0xA1}, {0x52, 0x52, 0x92, 0xA2},
    {0x53, 0x53, 0x93, 0xA3}, {0x0F, 0x0F, 0x94, 0xA5},
};

// The scan code of Alt with a character, or 0 when the PC has none.
uint8_t altScan(uint8_t c)
{
    static const uint8_t kLetters[26] = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
    };
    if (c >= 'a' && c <= 'z')
        return kLetters[c - 'a'];
    if (c >= 'A' && c <= 'Z')
        return kLetters[c - 'A'];
    if (c >= '1' && c <= '9')
        return static_cast<uint8_t>(0x78 + (c - '1'));
    switch (c) {
    case '0': return 0x81;
    case '-': return 0x82;
    case '=': return 0x83;
    case '[': return 0x1A;
    case ']': return 0x1B;
    case ';': return 0x27;
    case '\'': return 0x28;
    case '`': return 0x29;
    case '\\': return 0x2B;
    case ',': return 0x33;
    case '.': return 0x34;
    case '/': return 0x35;
    case '\r': return 0x1C;
    case '\t': return 0xA5;
    case kDel: return 0x0E;
    default: return 0;
    }
}

// xterm's modifier parameter is 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8); the PC has one
// code per key and modifier, so Ctrl wins over Alt and Alt over Shift.
uint8_t scanWithModifier(SeqKey key, int modifier)
{
    int bits = modifier > 1 ? modifier - 1 : 0;
    if (bits & 4)
        return kScans[key].ctrl;
    if (bits & 2)
        return kScans[key].alt;
    if (bits & 1)
        return kScans[key].shift;
    return kScans[key].plain;
}

// CSI number ~ : the VT220 editing keypad and function keys.
SeqKey tildeKey(int n)
{
    switch (n) {
    case 1: case 7: return kHome;
    case 2: return kIns;
    case 3: return kDelete;
    case 4: case 8: return kEnd;
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11: case 12: case 13: case 14: case 15: return static_cast<SeqKey>(kF1 + (n - 11));
    case 17: case 18: case 19: case 20: case 21: return static_cast<SeqKey>(kF6 + (n - 17));
    case 23: return kF11;
    case 24: return kF12;
    default: return kNoKey;
    }
}

// The final letter of CSI or SS3 for cursor keys and F1 to F4.
SeqKey letterKey(uint8_t final)
{
    switch (final) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return kF1;
    case 'Q': return kF2;
    case 'R': return kF3;
    case 'S': return kF4;
    case 'Z': return kShiftTab;
    default: return kNoKey;
    }
}

// Parameters of a sequence: up to two numbers split by ';'.  Anything else in
// them (private markers, intermediates, a third number) makes it no key.
struct Params {
    int count;
    int value[2];
    bool valid;
};

Params parseParams(const uint8_t* p, int n)
{
    Params r = {0, {0, 0}, true};
    bool inNumber = false;
    for (int i = 0; i < n && r.valid; i++) {
        if (p[i] >= '0' && p[i] <= '9') {
            if (!inNumber && r.count == 2)
                r.valid = false;
            else if (!inNumber)
                r.count++;
            inNumber = true;
            int& v = r.value[r.count - 1];
            if (v < 1000)  // no key number is that long; the cap keeps it in range
                v = v * 10 + (p[i] - '0');
        } else if (p[i] == ';' && r.count < 2) {
            if (!inNumber)
                r.count++;  // an empty parameter counts as 0
            inNumber = false;
        } else {
            r.valid = false;
        }
    }
    return r;
}

void emitScan(Emit emit, uint8_t scan)
{
    emit(scan, true);
}

// SS3 final bytes of the keypad in application mode.
uint8_t keypadChar(uint8_t final)
{
    if (final >= 'j' && final <= 'y')
        return static_cast<uint8_t>("*+,-./0123456789"[final - 'j']);
    if (final == 'M')
        return '\r';
    if (final == 'X')
        return '=';
    return 0;
}

void finishSequence(const KeyDecoder& d, uint8_t final, Emit emit)
{
    bool ss3 = d.pending[1] == 'O';
    Params p = parseParams(d.pending + 2, d.count - 2);
    if (!p.valid)
        return;
    if (ss3 && keypadChar(final) != 0) {
        emit(keypadChar(final), false);
        return;
    }
    SeqKey key = kNoKey;
    int modifier = p.count == 2 ? p.value[1] : (ss3 && p.count == 1 ? p.value[0] : 1);
    if (modifier > kMaxModifier)
        return;
    if (final == '~' && !ss3)
        key = tildeKey(p.value[0]);
    else if (final != '~' && (ss3 || p.count < 2 || p.value[0] <= 1))
        key = letterKey(final);  // a row other than 1 before R is a cursor report, no key
    if (key != kNoKey)
        emitScan(emit, scanWithModifier(key, modifier));
}

// A byte with bit 7 set that is no part of UTF-8: Meta sent as the eighth bit.
void emitEighthBit(uint8_t b, Emit emit)
{
    uint8_t scan = altScan(static_cast<uint8_t>(b & 0x7F));
    if (scan != 0)
        emitScan(emit, scan);
}

void begin(KeyDecoder& d, uint8_t b, uint64_t nowMs)
{
    d.pending[0] = b;
    d.count = 1;
    d.escSince = nowMs;
}

// What is waiting once no more of it will come.
void flushPending(KeyDecoder& d, Emit emit)
{
    uint8_t lead = d.pending[0];
    uint8_t count = d.count;
    d.count = 0;
    if (count == 0)
        return;
    if (lead == kEsc && count == 1) {
        emit(kEsc, false);
    } else if (lead == kEsc && count == 2) {
        // ESC '[' or ESC 'O' and nothing after: Alt with that key.
        uint8_t scan = altScan(d.pending[1]);
        if (scan != 0)
            emitScan(emit, scan);
    } else if (lead != kEsc && count == 1) {
        emitEighthBit(lead, emit);
    }
}

void feedGround(KeyDecoder& d, uint8_t b, uint64_t nowMs, Emit emit);

void feedEscape(KeyDecoder& d, uint8_t b, uint64_t nowMs, Emit emit)
{
    if (b == '[' || b == 'O') {
        d.pending[d.count++] = b;
        return;
    }
    d.count = 0;
    uint8_t scan = b == kEsc ? 0 : altScan(b);
    if (scan != 0) {
        emitScan(emit, scan);
        return;
    }
    emit(kEsc, false);  // ESC and a key Alt does not combine with: both, as typed
    feedGround(d, b, nowMs, emit);
}

void feedSequence(KeyDecoder& d, uint8_t b, uint64_t nowMs, Emit emit)
{
    bool linuxFKey = d.count == 3 && d.pending[1] == '[' && d.pending[2] == '[';
    if (linuxFKey) {
        d.count = 0;
        if (b >= 'A' && b <= 'E')
            emitScan(emit, kScans[kF1 + (b - 'A')].plain);
        return;
    }
    if (d.count == 2 && d.pending[1] == '[' && b == '[') {
        d.pending[d.count++] = b;
        return;
    }
    if (isParameterByte(b)) {
        if (d.count < kPendingMax)
            d.pending[d.count++] = b;
        return;
    }
    bool overflowed = d.count == kPendingMax;
    if (isFinalByte(b)) {
        if (!overflowed)
            finishSequence(d, b, emit);
        d.count = 0;
        return;
    }
    d.count = 0;  // a control or high byte cuts the sequence off; the byte is a key
    feedGround(d, b, nowMs, emit);
}

void feedUtf8(KeyDecoder& d, uint8_t b, uint64_t nowMs, Emit emit)
{
    if (!utf8Continues(b)) {
        flushPending(d, emit);  // a lead byte alone was Meta's eighth bit
        feedGround(d, b, nowMs, emit);
        return;
    }
    d.pending[d.count++] = b;
    if (d.count == utf8Length(d.pending[0])) {
        // The page the mirror draws from, so that what is typed is what is shown.
        uint8_t c = cp437FromUnicode(utf8CodePoint(d.pending, d.count));
        d.count = 0;
        if (c != 0)
            emit(c, false);
    }
}

void feedGround(KeyDecoder& d, uint8_t b, uint64_t nowMs, Emit emit)
{
    if (b == kEsc || utf8Length(b) != 0) {
        begin(d, b, nowMs);
    } else if (b == kCtrlC) {
        runtimeRequestBreak();  // the PC's Ctrl-Break: the run ends with 255
    } else if (b == kDel) {
        emit(kBackspace, false);
    } else if (b == 0x00) {
        emitScan(emit, 0x03);  // Ctrl-@, as the PC's Ctrl-2
    } else if (b >= 0x80) {
        emitEighthBit(b, emit);
    } else {
        emit(b, false);
    }
}

}  // namespace

void keyDecoderReset(KeyDecoder& d)
{
    std::memset(d.pending, 0, sizeof d.pending);
    d.count = 0;
    d.escSince = 0;
}

void keyDecoderFeed(KeyDecoder& d, uint8_t byte, uint64_t nowMs, Emit emit)
{
    if (d.count > 0 && nowMs - d.escSince >= kEscWaitMs)
        flushPending(d, emit);
    if (d.count > 0)
        d.escSince = nowMs;  // the wait runs from the latest byte of a sequence
    if (d.count == 0)
        feedGround(d, byte, nowMs, emit);
    else if (d.pending[0] != kEsc)
        feedUtf8(d, byte, nowMs, emit);
    else if (d.count == 1)
        feedEscape(d, byte, nowMs, emit);
    else
        feedSequence(d, byte, nowMs, emit);
}

int keyDecoderTimeout(KeyDecoder& d, uint64_t nowMs, Emit emit)
{
    if (d.count == 0)
        return -1;
    uint64_t waited = nowMs - d.escSince;
    if (nowMs >= d.escSince && waited < kEscWaitMs)
        return static_cast<int>(kEscWaitMs - waited);
    flushPending(d, emit);
    return -1;
}

void keySequenceStart(KeySequence& s)
{
    s.count = 0;
    s.csi = false;
    s.linuxFKey = false;
}

// The same grammar as the decoder's: ESC [ or ESC O, parameters and
// intermediates, a final byte; ESC [ [ and one byte is the linux console's
// F1 to F5.  A control or high byte cuts the sequence off and is a key.
KeySequenceStep keySequenceFeed(KeySequence& s, uint8_t byte)
{
    if (s.count == 0) {
        if (byte != '[' && byte != 'O')
            return keySequenceNoPart;
        s.csi = byte == '[';
        s.count = 1;
        return keySequenceGoesOn;
    }
    if (s.linuxFKey)
        return keySequenceWhole;
    if (s.csi && s.count == 1 && byte == '[') {
        s.linuxFKey = true;
        return keySequenceGoesOn;
    }
    if (isFinalByte(byte))
        return keySequenceWhole;
    if (!isParameterByte(byte))
        return keySequenceNoPart;
    return ++s.count > kCallerSequenceMax ? keySequenceWhole : keySequenceGoesOn;
}

bool keySequenceBegun(const KeySequence& s)
{
    return s.count > 0;
}
