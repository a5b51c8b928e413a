// Placeholder until the mirror lands: the console is not drawn anywhere.
#include "platform/terminal.h"

void terminalInit() {}
void terminalStart() {}
void terminalFlush() {}
void terminalRestore() {}
void terminalSuspend() {}
void terminalResume() {}
bool terminalActive() { return false; }
size_t terminalRenderDiff(uint8_t*, char*, size_t) { return 0; }
int cp437ToUtf8(uint8_t c, char* out)
{
    out[0] = static_cast<char>(c & 0x7F);
    return 1;
}
