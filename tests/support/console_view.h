// Reading the local console in tests: rows as text, cells, attributes, and a
// comparison against what a terminal emulator shows.
#pragma once

#include <cstdint>
#include <string>

#include "doorkit/text.h"

struct VtScreen;

// Screen coordinates, 1-based.
uint8_t consoleCharAt(int x, int y);
uint8_t consoleAttrAt(int x, int y);
// Row y of the console as its code-page-437 bytes, trailing spaces removed.
std::string consoleRowText(int y);

Text textOf(const std::string& s);
std::string stringOf(Text t);

// Where rows first..last (columns 1..cols) of 80 x 25 cells as videoMemory
// holds them and the emulator differ in character, foreground, background or
// blink: "" when they agree, else a line per differing cell.
std::string compareCellsWith(const uint8_t* cells, const VtScreen& vt, int firstRow, int lastRow, int cols = 80);
std::string compareConsoleWith(const VtScreen& vt, int firstRow, int lastRow);
