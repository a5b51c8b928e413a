// Placeholder until the emulation lands: text is written as it is.
#include "doorkit/ansi_emulation.h"

#include "platform/console.h"

void emulateAnsiText(Text text) { consoleWrite(text.s, text.len); }
void emulateAnsiChar(char c) { consoleWriteChar(c); }
void runAnsiCommand(char) {}
