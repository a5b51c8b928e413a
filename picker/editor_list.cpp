#include "picker/editor_list.h"

#include "doorkit/door_config.h"

EditorEntry editors[kEditorSlots]{};

// Lines are kept exactly as the file holds them: no trim, no case change, so
// only a line that is exactly "-NONE-" marks an empty slot.
void readEditorList()
{
    for (EditorEntry& e : editors)
        e.name = readConfigLine();
    for (EditorEntry& e : editors)
        e.commandLine = readConfigLine();
}
