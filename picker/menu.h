// The editor menu, the About screen, the Enter prompt, the spinner and the launch.
#pragma once

#include <cstdint>

#include "doorkit/text.h"

extern const char spinnerChars[4];

void editorMenu();
void runEditor(const Text& commandLine);
void showAbout();
void drawFrame();
void pressEnterPrompt();
char spinnerGetKey(uint8_t delayMs);
