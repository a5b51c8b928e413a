#include "picker/editor_list.h"

#include "doorkit/door_state.h"
#include "platform/dos_files.h"
#include "platform/runtime.h"

EditorEntry editors[kEditorSlots];

// Lines 1 to 4 belong to the kit; the editor list starts on line 5.
constexpr int kKitLines = 4;

// Any file error here is fatal: the I/O error number becomes the exit code.
[[noreturn]] static void listFileError(int code)
{
    char name[kTextMax + 1];
    runtimeError(code, textToCString(door.configFileName, name, sizeof name));
}

static Text readListLine(DosTextFile& f)
{
    Text line;
    int err = dosReadLine(f, line.s, line.len);
    if (err != 0)
        listFileError(err);
    return line;
}

// Lines are kept exactly as the file holds them: no trim, no case change, so
// only a line that is exactly "-NONE-" marks an empty slot.
void loadEditorList()
{
    char name[kTextMax + 1];
    DosTextFile f;
    int err = dosOpenText(f, textToCString(door.configFileName, name, sizeof name));
    if (err != 0)
        listFileError(err);
    for (int i = 0; i < kKitLines; i++)
        readListLine(f);
    for (EditorEntry& e : editors)
        e.name = readListLine(f);
    for (EditorEntry& e : editors)
        e.commandLine = readListLine(f);
    err = dosCloseText(f);
    if (err != 0)
        listFileError(err);
}
