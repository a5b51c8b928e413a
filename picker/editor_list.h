// The editor list: lines 5 to 14 of the configuration file, five slots.
#pragma once

#include "doorkit/text.h"

struct EditorEntry {
    Text name;          // what the menu shows; "-NONE-" hides slots 2-5
    Text commandLine;   // run through the command interpreter; "-NONE-": no editor
};

constexpr int kEditorSlots = 5;
extern EditorEntry editors[kEditorSlots];

// Lines 5-14 from the configuration file the kit has open: the picker's
// configLinesHook, so the file is read once, at doorStart.
void readEditorList();
