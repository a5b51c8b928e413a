#include "picker/editor_list.h"

#include "doorkit/door_config.h"
#include "doorkit/door_state.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/runtime.h"
#include "platform/dos/idle_memory.h"

EditorEntry editors[kEditorSlots]{};

// Lines 1 to 4 belong to the kit; the editor list starts on line 5.
constexpr int kKitLines = 4;

// Any file error here is fatal: the I/O error number becomes the exit code.
[[noreturn]] static void listFileError(int code)
{
    char name[kTextMax + 1];
    runtimeError(code, textToCString(door.configFileName, name, sizeof name));
}

// The file loadEditorList opens for itself (the door reads the list in the
// kit's own read instead).
static DosTextFile listFile IDLE_COLD;

static Text readListLine()
{
    Text line;
    int err = dosReadLine(listFile, line.s, line.len);
    if (err != 0)
        listFileError(err);
    return line;
}

// Lines are kept exactly as the file holds them: no trim, no case change, so
// only a line that is exactly "-NONE-" marks an empty slot.
static void fillEditors(Text (*nextLine)())
{
    for (EditorEntry& e : editors)
        e.name = nextLine();
    for (EditorEntry& e : editors)
        e.commandLine = nextLine();
}

void readEditorList()
{
    fillEditors(readConfigLine);
}

void loadEditorList()
{
    char name[kTextMax + 1];
    int err = dosOpenText(listFile, textToCString(door.configFileName, name, sizeof name));
    if (err != 0)
        listFileError(err);
    for (int i = 0; i < kKitLines; i++)
        readListLine();
    fillEditors(readListLine);
    err = dosCloseText(listFile);
    if (err != 0)
        listFileError(err);
}
