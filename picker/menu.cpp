#include "picker/menu.h"

#include <cstring>

#include "doorkit/door_state.h"
#include "doorkit/input.h"
#include "doorkit/output.h"
#include "picker/editor_list.h"
#include "picker/editor_settings.h"
#include "picker/launch.h"
#include "picker/spinner.h"
#include "platform/dos/clock.h"
#include "platform/dos/runtime.h"
#include "platform/screen/console.h"
#include "platform/screen/key_decoder.h"

constexpr char kEnter = '\r';
constexpr char kEscape = '\x1b';
constexpr uint8_t kSpinnerStepMs = 40;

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
    if (slotUsable(0))
        writeSlot(1);  // slot 1 is shown whatever its name
    for (int slot = 2; slot <= kEditorSlots; slot++)
        if (slotUsable(slot - 1) && !textEquals(editors[slot - 1].name, "-NONE-"))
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
        if (clockMonotonicMs() - since >= kKeySequenceGapMs)
            return false;
        clockDelay(5);
    }
    c = getKey();
    if (!door.remoteKeySeen)
        holdKey(c);
    return door.remoteKeySeen;
}

// Reads what follows a caller's ESC, as the key decoder tells its end: true
// when the ESC began a cursor, editing or function key (now read whole), not
// the ESC key.  A byte that is no part of the sequence is held.
static bool callerKeySequence()
{
    KeySequence seq;
    keySequenceStart(seq);
    char c;
    while (nextCallerByte(c)) {
        KeySequenceStep step = keySequenceFeed(seq, static_cast<uint8_t>(c));
        if (step == keySequenceNoPart)
            holdKey(c);
        if (step != keySequenceGoesOn)
            break;
    }
    return keySequenceBegun(seq);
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

// A slot's digit counts only when the caller may use the slot.
static bool menuKeyAccepted(char key)
{
    if (key >= '1' && key <= '5')
        return slotUsable(key - '1');
    return key == kEnter || key == kEscape || key == 'A' || key == 'Q';
}

// Enter: the first slot the caller may use (slot 1 unless selvane.ini says otherwise).
static void startDefaultEditor()
{
    for (int slot = 0; slot < kEditorSlots; slot++) {
        if (slotUsable(slot)) {
            runEditorSlot(slot);
            return;
        }
    }
    noEditorForCaller();
}

void editorMenu()
{
    drawMenu();
    char key;
    do
        key = upperKey(pickerKey());
    while (!menuKeyAccepted(key));
    if (key == kEnter)
        startDefaultEditor();
    else if (key >= '1' && key <= '5')
        runEditorSlot(key - '1');  // a slot hidden by its name starts too
    else if (key == 'A')
        showAbout();
    else
        halt(0);  // Q or ESC: the message is abandoned
}

// --- the About screen and the Enter prompt ---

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
