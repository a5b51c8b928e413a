// What the editor menu should look like, built from its description (the
// frame's rows as runs of characters and colour codes, and the texts at their
// places), independently of the door's own tables.  Compared cell by cell
// with what a terminal emulator shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VtScreen;

struct ModelCell {
    uint32_t ch;   // Unicode code point; ' ' for a blank
    int fg;        // PC colour 0-15
    int bg;        // PC colour 0-7
};

struct MenuModel {
    ModelCell cells[24][80];
    int cursorCol, cursorRow;   // where the spinner turns
};

// The menu for these five slot names (shown as given; "-NONE-" hides slots 2-5).
MenuModel menuModel(const std::vector<std::string>& names);
// Differences between the model and the screen's rows 1-24, one line each
// ("row 3 col 18: ..."); the colour of blanks is not compared, only their
// background, and the spinner's cell may hold any spinner character.
std::vector<std::string> compareMenu(const MenuModel& m, const VtScreen& screen);
bool isSpinnerChar(uint32_t ch);
// The first few differences and their count, "" when there are none.
std::string firstDiffs(const std::vector<std::string>& diffs);
