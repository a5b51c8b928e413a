#include "picker/picker.h"

#include "doorkit/door_state.h"
#include "doorkit/output.h"
#include "picker/editor_list.h"
#include "picker/menu.h"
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
    door.configFileName = textFrom("selvane.cfg");
    door.configLinesHook = readEditorList;  // the editor list comes in the same read as the kit's lines
    doorStart();
    editorDone = false;
    nodeText = intToText(door.nodeNumber);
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
