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
