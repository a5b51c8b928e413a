// The picker's screens: the framed editor menu, the About screen and the
// Enter prompt, and the caller's keys as they read them.
#pragma once

void editorMenu();
void showAbout();
void drawFrame();
void pressEnterPrompt();
