// The launch: the chosen slot's command line, with the node number, through
// the command interpreter.
#pragma once

#include "doorkit/text.h"

// Returns once the editor has run; a slot with no editor ("-NONE-") shows the
// not-configured notice and ends the run instead.
void runEditor(const Text& commandLine);
// The slot (0-4) with its settings from selvane.ini.
void runEditorSlot(int slot);
// No slot the caller may use: the not-configured notice, and the run ends.
[[noreturn]] void noEditorForCaller();
