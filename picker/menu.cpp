// Placeholder until the menu lands: says what is built and ends.
#include "picker/menu.h"

#include "doorkit/output.h"
#include "picker/picker.h"
#include "platform/clock.h"

const char spinnerChars[4] = {'\xB3', '/', '\xC4', '\\'};

void editorMenu()
{
    writePipedLine(textFrom("The editor menu is not built yet."));
    clockDelay(500);
    editorDone = true;
}
void runEditor(Text) {}
void showAbout() {}
void drawFrame() {}
void pressEnterPrompt() {}
char spinnerGetKey(uint8_t) { return '\r'; }
