// Placeholder until colour-coded output lands: plain text to both sides.
#include "doorkit/output.h"

#include "doorkit/door_state.h"
#include "doorkit/fossil.h"
#include "platform/console.h"

void writeRaw(Text text)
{
    if (!door.localMode)
        fossilWrite(text);
    consoleWrite(text.s, text.len);
}

void writeLine(Text text)
{
    writeRaw(textCat(text, "\r\n"));
}

void newLine() { writeLine(textFrom("")); }
void writePiped(Text text) { writeRaw(text); }
void writePipedLine(Text text) { writeLine(text); }
void clearScreen() { consoleClrScr(); }
void clearToEol() { consoleClrEol(); }
void setForeground(uint8_t c) { door.currentForeground = c; }
void setBackground(uint8_t c) { door.currentBackground = c; }
void setColours(uint8_t f, uint8_t b) { setForeground(f); setBackground(b); }
void gotoXY(uint8_t column, uint8_t row) { consoleGotoXY(column, row); }
void pausePrompt() {}
