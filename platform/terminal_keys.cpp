// Placeholder until the key decoder lands: bytes pass as they are.
#include "platform/terminal.h"

void keyDecoderReset(KeyDecoder& d) { d.count = 0; d.escSince = 0; }
void keyDecoderFeed(KeyDecoder&, uint8_t byte, uint64_t, void (*emit)(uint8_t, bool)) { emit(byte, false); }
int keyDecoderTimeout(KeyDecoder&, uint64_t, void (*)(uint8_t, bool)) { return -1; }
