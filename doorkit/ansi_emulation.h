// The local screen's ANSI emulation: a three-state machine (ground, escape,
// parameter collection) fed one character at a time; its state lives in door.
#pragma once

#include "doorkit/text.h"

void emulateAnsiText(const Text& text);
void emulateAnsiBytes(const char* s, int n);  // the same for bytes not held in a Text
void emulateAnsiChar(char c);
void runAnsiCommand(char finalLetter);
