// selvane's entry: help, start-up order and the values the picker keeps.
#pragma once

#include "doorkit/text.h"

extern bool editorDone;      // the menu is not shown again once set
extern Text nodeText;        // the node number in decimal, appended to every command line

[[noreturn]] void showHelp();
[[noreturn]] void showVersion();   // "Marrick's Selvane Version 0.02", exit code 0
int selvaneMain();           // the entry point's own steps; returns the exit code
