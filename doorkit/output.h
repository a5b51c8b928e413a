// Colour-coded output: every text the door shows goes to the caller over the
// link (unless in local mode) and onto the local console (through the ANSI
// emulation when ANSI is on).
#pragma once

#include <cstdint>

#include "doorkit/text.h"

void writeRaw(const Text& text);
void writeRawBytes(const char* p, int n);  // the same for bytes not held in a Text
void writeLine(const Text& text);   // CR LF to the caller, LF CR to the emulation; counts lines
void newLine();
void writePiped(const Text& text);  // "|nn" colour codes and "|CR" interpreted
void writePipedBytes(const char* p, int n);  // the same for bytes not held in a Text
void writePipedLine(const Text& text);
void clearScreen();
void clearToEol();
void setForeground(uint8_t colour);
void setBackground(uint8_t colour);
void setColours(uint8_t foreground, uint8_t background);
void gotoXY(uint8_t column, uint8_t row);
void pausePrompt();
