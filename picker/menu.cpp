#include "picker/menu.h"

#include <cstring>

#include "doorkit/door_state.h"
#include "doorkit/fossil.h"
#include "doorkit/input.h"
#include "doorkit/output.h"
#include "picker/editor_list.h"
#include "picker/picker.h"
#include "platform/dos/clock.h"
#include "platform/screen/console.h"
#include "platform/dos/dos_exec.h"
#include "platform/dos/log.h"
#include "platform/dos/runtime.h"

const char spinnerChars[4] = {'\xB3', '/', '\xC4', '\\'};

constexpr char kEnter = '\r';
constexpr char kEscape = '\x1b';
constexpr uint8_t kSpinnerStepMs = 40;
constexpr uint8_t kScreenColumns = 80;
static const Text kBackspace = {1, {'\b'}};
// A caller's key sequence comes this fast after its ESC, byte after byte: the
// sysop terminal's key decoder waits as long before it takes ESC alone.
constexpr uint64_t kSequenceGapMs = 50;
// Cursor, editing and function keys need a few bytes ("ESC [ 1 5 ; 5 ~");
// past this many the rest is left to be ignored key by key.
constexpr int kSequenceMax = 16;

// --- the frame ---

// One row of the frame: a left end, a run of spaces and a right end, each end
// with its colour codes.  The colours carry over from row to row.
struct FrameRow {
    const char* left;
    uint8_t gap;
    const char* right;
};

// 22 rows of 79 visible characters each, so the frame fills rows 1 to 22 after
// a clear without the caller's terminal wrapping at column 80.  The 47-space
// gap of rows 1 and 22 spans columns 18 to 64; the footer sits in row 22's.
static const FrameRow kFrame[22] = {
    {"|12|16\xDC\xDC|04\xDC|12\xDC|04\xDC\xDC \xDC\xDC\xDC \xDC\xDC \xDC |08\xDC", 47,
     "\xDC |04\xDC \xDC\xDC \xDC\xDC\xDC \xDC|12\xDC|04\xDC|12\xDC"},
    {"|20\xB2|16", 77, "|20\xB2"},
    {"|04|16\xB2", 77, "\xB2"},
    {"\xB1", 77, "\xB1"},
    {"\xB0", 77, "\xB0"},
    {"", 79, ""}, {"", 79, ""}, {"", 79, ""}, {"", 79, ""}, {"", 79, ""},
    {"", 79, ""}, {"", 79, ""}, {"", 79, ""}, {"", 79, ""}, {"", 79, ""},
    {"|08\xB0", 77, "\xB0"},
    {"\xB0", 77, "\xB0"},
    {"|04\xB0", 77, "\xB0"},
    {"\xB1", 77, "\xB1"},
    {"\xB2", 77, "\xB2"},
    {"|12|20\xB2|16", 77, "|20\xB2"},
    {"|16\xDF\xDF|04\xDF|12\xDF|04\xDF\xDF \xDF\xDF\xDF \xDF\xDF \xDF |08\xDF", 47,
     "\xDF |04\xDF \xDF\xDF \xDF\xDF\xDF \xDF|12\xDF|04\xDF|12\xDF"},
};

static Text frameRowText(const FrameRow& row)
{
    Text t = textFrom(row.left);
    textAppendRun(t, ' ', row.gap);
    return textCat(t, row.right);
}

void drawFrame()
{
    for (const FrameRow& row : kFrame)
        writePipedLine(frameRowText(row));
}

// --- the menu ---

// The credit in the gap of the frame's bottom row: at most 40 visible
// characters, so that it ends by column 64.
static const char kFooter[] = "|08Marrick's BBS - https://selvane.example";

static void writeAt(uint8_t column, uint8_t row, const char* text)
{
    gotoXY(column, row);
    writePipedBytes(text, static_cast<int>(std::strlen(text)));
}

// Slot k is on row k + 7.  The prefix and the name go out separately, so a
// name of the full 255 characters is shown whole.
static void writeSlot(int slot)
{
    char prefix[] = "|07(|10#|07) |15";
    prefix[7] = static_cast<char>('0' + slot);
    writeAt(25, static_cast<uint8_t>(slot + 7), prefix);
    writePiped(editors[slot - 1].name);
}

static void drawMenu()
{
    clearScreen();
    drawFrame();
    writeAt(18, 3, "|11Tolvara - Please choose your editor");
    writeSlot(1);  // slot 1 is always shown
    for (int slot = 2; slot <= kEditorSlots; slot++)
        if (!textEquals(editors[slot - 1].name, "-NONE-"))
            writeSlot(slot);
    writeAt(25, 13, "|07(|10A|07) |15About this program");
    writeAt(5, 15, "|15Please choose the editor you would like to use.");
    writeAt(5, 16, "|15If you don't have a preference just hit enter for OpenEdit.");
    writeAt(5, 17, "|02ESC, or Q will abort the message.");
    writeAt(25, 22, kFooter);
    writeAt(23, 20, "|14Make your selection: |10");
}

// --- the caller's keys that arrive as sequences ---

// A key read while looking for a sequence that turned out not to belong to
// one; the next pickerKey gives it, so no key is lost.
static char heldKey;
static bool heldKeyValid;

static void holdKey(char c)
{
    heldKey = c;
    heldKeyValid = true;
}

// The caller's next byte if it comes within the sequence gap.  A local key
// that comes instead ends the sequence and is held.
static bool nextCallerByte(char& c)
{
    uint64_t since = clockMonotonicMs();
    while (!keyAvailable()) {
        if (clockMonotonicMs() - since >= kSequenceGapMs)
            return false;
        clockDelay(5);
    }
    c = getKey();
    if (!door.remoteKeySeen)
        holdKey(c);
    return door.remoteKeySeen;
}

// After ESC [: parameters and intermediates (20h-3Fh) up to a final byte
// (40h-7Eh); "ESC [ [ A" is the linux console's F1.  A control byte ends the
// sequence and is held.
static void skipCsiRest()
{
    char c;
    if (!nextCallerByte(c))
        return;
    if (c == '[') {
        nextCallerByte(c);
        return;
    }
    for (int n = 1; n < kSequenceMax && c >= 0x20 && c <= 0x3F; n++)
        if (!nextCallerByte(c))
            return;
    if (c < 0x20 || c > 0x7E)
        holdKey(c);
}

// Reads what follows a caller's ESC: true when [ or O came at once, so the
// ESC began a cursor, editing or function key (now read whole), not the ESC key.
static bool callerKeySequence()
{
    char c;
    if (!nextCallerByte(c))
        return false;
    if (c != '[' && c != 'O') {
        holdKey(c);
        return false;
    }
    if (c == 'O')
        nextCallerByte(c);  // SS3 and one final byte: F1-F4, keypad keys
    else
        skipCsiRest();
    return true;
}

// The next key for the menu and the Enter prompt; a caller's key sequence
// comes as 0, a key neither of them accepts.
static char pickerKey()
{
    if (heldKeyValid) {
        heldKeyValid = false;
        return heldKey;
    }
    char key = spinnerGetKey(kSpinnerStepMs);
    if (key == kEscape && door.remoteKeySeen && callerKeySequence())
        return 0;
    return key;
}

static char upperKey(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

static bool menuKeyAccepted(char key)
{
    return key == kEnter || key == kEscape || (key >= '1' && key <= '5') || key == 'A' || key == 'Q';
}

void editorMenu()
{
    drawMenu();
    char key;
    do
        key = upperKey(pickerKey());
    while (!menuKeyAccepted(key));
    if (key == kEnter)
        runEditor(editors[0].commandLine);
    else if (key >= '1' && key <= '5')
        runEditor(editors[key - '1'].commandLine);  // hidden slots start too
    else if (key == 'A')
        showAbout();
    else
        halt(0);  // Q or ESC: the message is abandoned
}

// --- the launch ---

// "/C " + command line + " " + node number: 3 + 255 + 1 + 3 bytes and the NUL.
constexpr int kTailRoom = 3 + kTextMax + 1 + 3 + 1;

// Builds the command tail whole: cutting it anywhere would drop the node
// number first and start the editor for the wrong node.  A NUL cannot travel
// in an argument, so one in the command line is left out rather than ending
// the tail there.
static void buildTail(const Text& commandLine, char* tail)
{
    int n = 0;
    tail[n++] = '/';
    tail[n++] = 'C';
    tail[n++] = ' ';
    for (int i = 0; i < commandLine.len; i++)
        if (commandLine.s[i] != '\0')
            tail[n++] = commandLine.s[i];
    tail[n++] = ' ';
    for (int i = 0; i < nodeText.len; i++)
        tail[n++] = nodeText.s[i];
    tail[n] = '\0';
}

[[noreturn]] static void notConfigured()
{
    logEvent("the chosen editor slot is not configured (-NONE-)");
    clearScreen();
    writePipedLine(textFrom("|14!!!|15Editor |11NOT |15Configured|14!!!"));
    newLine();
    writePipedLine(textFrom("|07Aborting message."));
    pressEnterPrompt();
    editorDone = true;
    halt(0);
}

// Neither a failed start nor the editor's exit status is looked at: the run
// ends with 0 after an editor either way.
void runEditor(const Text& commandLine)
{
    if (textEquals(commandLine, "-NONE-"))
        notConfigured();
    char tail[kTailRoom];
    buildTail(commandLine, tail);
    if (!door.localMode)
        fossilFlushOutput();  // the editor takes over the line: what is queued goes first
    dosExec(dosGetEnv("COMSPEC"), tail);
    editorDone = true;
}

// --- the About screen, the Enter prompt and the spinner ---

void showAbout()
{
    clearScreen();
    writePipedLine(centreText(textFrom("|11Tolvara")));
    newLine();
    writePipedLine(textFrom("|15I wrote this utility because I wanted to offer users on my BBS"));
    writePipedLine(textFrom("|07a choice of which editor they would like to use on Ezycom which"));
    writePipedLine(textFrom("|15only supports one editor internally."));
    newLine();
    writePipedLine(textFrom("|11You can grab a version from my BBS including source code."));
    newLine();
    pressEnterPrompt();
}

void pressEnterPrompt()
{
    uint8_t column = static_cast<uint8_t>(consoleWhereX());
    uint8_t row = static_cast<uint8_t>(consoleWhereY());
    Text prompt = centreText(textFrom("|15Press |04<|12ENTER|04> |15To continue."));
    char key;
    do {
        gotoXY(column, row);
        writePiped(prompt);
        key = pickerKey();
    } while (key != kEnter);
}

// A step goes out only when the caller has seen everything before it: on a
// slow line steps would queue behind the screen and hold back the reaction to
// a key by as many steps as were queued.  So a key's reaction waits behind one
// step at most, at any rate.
static bool callerLineFree()
{
    return door.localMode || fossilOutputEmpty();
}

// Back onto the character just drawn: a backspace draws the same cell as a
// cursor move, in one byte, except in the last column, where the cursor waits
// to wrap and terminals disagree on where a backspace takes it.
static void stepBack(uint8_t column, uint8_t row)
{
    if (door.ansiEnabled && column < kScreenColumns)
        writeRaw(kBackspace);
    else
        gotoXY(column, row);
}

// The last character drawn stays; the cursor stands on it, so the next output
// overwrites it.  Each step draws its character and moves back onto it, in
// one write.  The step's wait ends early for a key.
char spinnerGetKey(uint8_t delayMs)
{
    uint8_t column = static_cast<uint8_t>(consoleWhereX());
    uint8_t row = static_cast<uint8_t>(consoleWhereY());
    int next = 0;
    gotoXY(column, row);
    do {
        if (callerLineFree()) {
            writePipedBytes(&spinnerChars[next], 1);
            stepBack(column, row);
            next = (next + 1) % 4;
        }
        clockWaitForKey(delayMs);
    } while (!keyAvailable());
    return getKey();
}
