// Placeholder until the editor list lands.
#include "picker/editor_list.h"

EditorEntry editors[kEditorSlots];

void loadEditorList() {}
