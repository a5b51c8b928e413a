// The sysop terminal's keys: the bytes a terminal sends, decoded into the key
// codes a PC keyboard gives through the BIOS (characters as themselves,
// extended keys as 0 and a scan code).  Bytes and the time in, codes out: the
// decoder reads no descriptor and no clock (Ctrl-C alone reaches further, as
// the PC's Ctrl-Break), so the terminal's keyboard source and the tests feed
// it alike.
#pragma once

#include <cstdint>

// Pure decoder state: terminal input bytes in, BIOS key codes out.
struct KeyDecoder {
    uint8_t pending[16];
    uint8_t count;
    uint64_t escSince;     // ms when a lone ESC started waiting
};
void keyDecoderReset(KeyDecoder& d);
// Feeds one byte; emits zero or more codes through emit.  Returns nothing.
void keyDecoderFeed(KeyDecoder& d, uint8_t byte, uint64_t nowMs, void (*emit)(uint8_t code, bool extended));
// When a lone ESC has waited long enough, emits it.  Returns ms until it should be checked again, or -1.
int keyDecoderTimeout(KeyDecoder& d, uint64_t nowMs, void (*emit)(uint8_t code, bool extended));

// A caller's ESC, read through the door's own input rather than fed to a
// decoder: the bytes that follow it within kKeySequenceGapMs tell whether it
// began a cursor, editing or function key (ESC [ or ESC O and the rest of the
// sequence) or was the ESC key.  Fed the bytes after the ESC one at a time.
constexpr uint64_t kKeySequenceGapMs = 50;
enum KeySequenceStep : uint8_t {
    keySequenceGoesOn,  // the byte is part of the sequence; more of it may come
    keySequenceWhole,   // the byte ended the sequence (or the most a key is long)
    keySequenceNoPart,  // the byte is no part of it: a key of its own
};
struct KeySequence {
    uint8_t count;       // bytes taken after the ESC
    bool csi;            // ESC [ rather than ESC O
    bool linuxFKey;      // ESC [ [: one more byte ends it
};
void keySequenceStart(KeySequence& s);
KeySequenceStep keySequenceFeed(KeySequence& s, uint8_t byte);
// True once [ or O came right after the ESC: the ESC was no ESC key.
bool keySequenceBegun(const KeySequence& s);
