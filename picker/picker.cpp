#include "picker/picker.h"

#include "doorkit/door_state.h"
#include "doorkit/output.h"
#include "picker/check.h"
#include "picker/config_file.h"
#include "picker/editor_list.h"
#include "picker/editor_settings.h"
#include "picker/menu.h"
#include "picker/message_file.h"
#include "platform/screen/console.h"
#include "platform/dos/runtime.h"

bool editorDone;
Text nodeText{};

static const char* const kHelpLines[] = {
    "",
    "           Marrick's Selvane Version 0.02",
    "           -----------------------------",
    "",
    "/?   - This screen ",
    "/B#  - Sets the locked baud rate to #, ex. selvane.exe /B57600 ",
    "/D?  - Path to where the Drop file is found, ex. selvane.exe /Dc:\\bbs ",
    "/L   - Local Mode ",
    "/Nx  - x is the node number, ex. selvanee.exe /N1 ",
    "/Hx  - Used for passing a hot OS/2 com handle to door",
};

void showHelp()
{
    for (const char* line : kHelpLines) {
        Text t = textFrom(line);
        consoleWriteLine(t.s, t.len);
    }
    halt(1);
}

// The help screen's title line without its indent: the one place the version is written.
void showVersion()
{
    Text t = trimLeft(textFrom(kHelpLines[1]));
    consoleWriteLine(t.s, t.len);
    halt(0);
}

// The door's own "/?" and "?", and the Linux habits beside them.
static bool asksForHelp(const Text& first)
{
    return textEquals(first, "/?") || textEquals(first, "?") || textEquals(first, "--help") || textEquals(first, "-h");
}

// The editor list comes in the same read as the kit's lines; selvane.ini is
// read then too, so that a bad one ends the run before the caller's line opens.
static void readPickerConfig()
{
    logConfigFileUsed();
    readEditorList();
    loadSelvaneIni();
}

// Start-up in a frame of its own: the Texts it reads the switches into would
// otherwise lie under every wait of the run, half a kilobyte more stack that
// each of hundreds of idle nodes keeps resident.
[[gnu::noinline]] static void openDoor()
{
    Text first = textFrom(paramStr(1));
    if (asksForHelp(first))
        showHelp();
    if (textEquals(first, "--version"))
        showVersion();
    door.configFileName = findConfigFile();
    door.configLinesHook = readEditorList;
    if (textEquals(first, "--check"))
        halt(selvaneCheck());  // the same reading, told to the sysop instead of starting
    door.configLinesHook = readPickerConfig;
    doorStart();
    editorDone = false;
    nodeText = intToText(door.nodeNumber);
    armMessageFile();
}

int selvaneMain()
{
    openDoor();
    setForeground(7);
    clearScreen();
    while (!editorDone)
        editorMenu();
    return 0;
}
