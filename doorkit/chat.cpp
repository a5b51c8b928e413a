#include "doorkit/chat.h"

#include "doorkit/door_state.h"
#include "doorkit/input.h"
#include "doorkit/output.h"
#include "platform/screen/console.h"

constexpr char kEsc = 0x1B;
constexpr char kBs = 0x08;
constexpr char kCr = 0x0D;
constexpr uint8_t kCallerColour = 12;
constexpr uint8_t kSysopColour = 9;
// A word is carried to the next line once a key leaves the cursor past this
// column; longer words than kMaxWrappedWord are left to the screens' own wrap.
constexpr int kWrapAfterColumn = 78;
constexpr int kMaxWrappedWord = 20;

// What one chat keeps between keys.
struct ChatLine {
    bool lastRemote;   // the side that typed the previous key
    int wrapColumn;    // cursor column just after the last space on this line; 0 none
    Text word;         // typed since the last space or CR
};

static void colourForSide(ChatLine& line)
{
    if (door.remoteKeySeen != line.lastRemote)
        setForeground(door.remoteKeySeen ? kCallerColour : kSysopColour);
    line.lastRemote = door.remoteKeySeen;
}

// Blanks the word back to just after the last space and types it again at the
// start of the next line.  Without a space on the line there is nothing to
// carry: the line just ends.
static void wrapWord(ChatLine& line)
{
    if (line.wrapColumn == 0) {
        newLine();
        line.word.len = 0;
        return;
    }
    // Each step moves one column left; the bound stops a screen that would not.
    for (int steps = 0; consoleWhereX() > line.wrapColumn && steps < kScreenCols; steps++)
        writeRaw(textFrom("\b \b"));
    newLine();
    writeRaw(line.word);
}

static void chatKey(ChatLine& line, char ch)
{
    colourForSide(line);
    writeRaw(textChar(ch));
    if (ch == kBs) {
        writeRaw(textFrom(" \b"));
        if (line.word.len > 0)
            line.word.len--;
    } else if (ch == kCr) {
        writeRaw(textChar('\n'));
        line.wrapColumn = 0;
        line.word.len = 0;
    } else if (ch == ' ') {
        line.wrapColumn = consoleWhereX();
        line.word.len = 0;
    } else {
        textAppendChar(line.word, ch);
    }
    if (consoleWhereX() > kWrapAfterColumn && line.word.len >= 1 && line.word.len <= kMaxWrappedWord)
        wrapWord(line);
}

void sysopChat()
{
    uint8_t savedColour = door.currentForeground;
    setBackground(0);
    newLine();
    writePipedLine(textFrom("|01[|09You are now in CHAT, ALT-C quits|01]"));
    setForeground(kSysopColour);
    ChatLine line;
    line.lastRemote = false;
    line.wrapColumn = 0;
    line.word.len = 0;
    for (;;) {
        char ch = getKey();
        if (ch == kEsc || door.chatExitRequested)
            break;  // neither the ESC nor the 0 of the chat key is echoed
        chatKey(line, ch);
        if (door.chatExitRequested)
            break;
    }
    door.chatExitRequested = false;
    if (line.word.len > 0)
        newLine();
    writePipedLine(textFrom("|13Chat with ya later.."));
    setForeground(savedColour);
}
