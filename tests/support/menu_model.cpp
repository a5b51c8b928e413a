/*
 * Builds the expected menu by moving a coloured pen over an 80 by 24 grid, then compares the grid
 * with the emulator's screen. menuModel draws the frame first and the texts over it; the pen keeps
 * its colours from one piece to the next, so the drawing order matters. compareMenu is looser for
 * blanks, the footer credit and the spinner, and firstDiffs shortens its list for a test's
 * message.
 */
#include "tests/support/menu_model.h"

#include <cstdio>
#include <sstream>

#include "tests/support/harness.h"

namespace {

// The frame, row by row, in the notation of its description: "cNN" a colour
// code, "sN" N spaces, a two-digit hex number one code-page-437 character, and
// "xN" after it that character N times in all.
const char* const kFrameRows[22] = {
    "c12 c16 DC DC c04 DC c12 DC c04 DC DC s1 DC x3 s1 DC x2 s1 DC s1 c08 DC s47 DC s1 c04 DC s1 DC x2 s1 DC x3 s1 "
    "DC c12 DC c04 DC c12 DC",
    "c20 B2 c16 s77 c20 B2",
    "c04 c16 B2 s77 B2",
    "B1 s77 B1",
    "B0 s77 B0",
    "s79", "s79", "s79", "s79", "s79", "s79", "s79", "s79", "s79", "s79",
    "c08 B0 s77 B0",
    "B0 s77 B0",
    "c04 B0 s77 B0",
    "B1 s77 B1",
    "B2 s77 B2",
    "c12 c20 B2 c16 s77 c20 B2",
    "c16 DF DF c04 DF c12 DF c04 DF DF s1 DF x3 s1 DF x2 s1 DF s1 c08 DF s47 DF s1 c04 DF s1 DF x2 s1 DF x3 s1 "
    "DF c12 DF c04 DF c12 DF",
};

struct Pen {
    int fg = 7, bg = 0;
    int col = 1, row = 1;
};

void applyCode(Pen& pen, int code)
{
    // Codes 1-15 set the foreground and 16-23 the background: 20 gives background 4. Code 0 and
    // those above 23 change nothing.
    if (code >= 1 && code <= 15)
        pen.fg = code;
    else if (code >= 16 && code <= 23)
        pen.bg = code - 16;
}

void put(MenuModel& m, Pen& pen, uint32_t ch)
{
    // A character off the grid is dropped but still moves the pen, so the column stays true to the
    // text's length.
    if (pen.row >= 1 && pen.row <= 24 && pen.col >= 1 && pen.col <= 80)
        m.cells[pen.row - 1][pen.col - 1] = {ch, pen.fg, pen.bg};
    pen.col++;
}

void drawFrameRow(MenuModel& m, Pen& pen, const char* row)
{
    std::istringstream in(row);
    std::string tok;
    uint32_t last = ' ';
    while (in >> tok) {
        // The first letter picks the number base. The hex bytes are written in capitals, so a
        // small c is always a colour. For a hex byte n is not used; the whole token is read again
        // below.
        int n = std::stoi(tok.substr(1), nullptr, tok[0] == 'c' || tok[0] == 's' || tok[0] == 'x' ? 10 : 16);
        if (tok[0] == 'c') {
            applyCode(pen, n);
        } else if (tok[0] == 's') {
            for (int i = 0; i < n; i++)
                put(m, pen, ' ');
        } else if (tok[0] == 'x') {
            // Counts from 1 because the character was drawn once already: "DC x3" fills three
            // cells.
            for (int i = 1; i < n; i++)
                put(m, pen, last);
        } else {
            last = cp437CodePoint(static_cast<uint8_t>(std::stoi(tok, nullptr, 16)));
            put(m, pen, last);
        }
    }
    // Only the position is reset. The row "B1 s77 B1" names no colour and takes foreground 4 on
    // background 0 from the row above it.
    pen.col = 1;
    pen.row++;
}

// A menu text: colour codes of two digits, other bytes code page 437.
void drawText(MenuModel& m, Pen& pen, int col, int row, const std::string& text)
{
    pen.col = col;
    pen.row = row;
    for (size_t i = 0; i < text.size(); i++) {
        // A bar without two digits after it is drawn as a character. For "|11T" the code is 1 * 10
        // + 1 = 11; i skips the two digits, and the loop's own step moves on to the T.
        if (text[i] == '|' && i + 2 < text.size() && isdigit(static_cast<unsigned char>(text[i + 1])) &&
            isdigit(static_cast<unsigned char>(text[i + 2]))) {
            applyCode(pen, (text[i + 1] - '0') * 10 + (text[i + 2] - '0'));
            i += 2;
            continue;
        }
        put(m, pen, cp437CodePoint(static_cast<uint8_t>(text[i])));
    }
}

}  // namespace

bool isSpinnerChar(uint32_t ch)
{
    return ch == 0x2502 || ch == '/' || ch == 0x2500 || ch == '\\';
}

MenuModel menuModel(const std::vector<std::string>& names)
{
    MenuModel m;
    // The frame has 22 rows, so rows 23 and 24 keep this blank and are compared as black
    // background.
    for (auto& row : m.cells)
        for (auto& c : row)
            c = {' ', 7, 0};
    Pen pen;
    for (const char* row : kFrameRows)
        drawFrameRow(m, pen, row);
    drawText(m, pen, 18, 3, "|11Tolvara - Please choose your editor");
    // names must hold five entries. A hidden slot leaves its row empty and the others stay put:
    // slot 5 is on row 12 whatever comes before it.
    for (int slot = 1; slot <= 5; slot++)
        if (slot == 1 || names[slot - 1] != "-NONE-")
            drawText(m, pen, 25, slot + 7, "|07(|10" + std::to_string(slot) + "|07) |15" + names[slot - 1]);
    drawText(m, pen, 25, 13, "|07(|10A|07) |15About this program");
    drawText(m, pen, 5, 15, "|15Please choose the editor you would like to use.");
    drawText(m, pen, 5, 16, "|15If you don't have a preference just hit enter for OpenEdit.");
    drawText(m, pen, 5, 17, "|02ESC, or Q will abort the message.");
    pen.fg = 8;  // the footer: "|08" and a credit of the implementer's wording, checked apart
    drawText(m, pen, 23, 20, "|14Make your selection: |10");
    // The pen now stands just after the prompt's last space: 21 characters from column 23 give
    // column 44. The closing "|10" is the spinner's colour.
    m.cursorCol = pen.col;
    m.cursorRow = pen.row;
    m.cells[m.cursorRow - 1][m.cursorCol - 1] = {0x2502, 10, 0};
    return m;
}

static std::string describe(uint32_t ch, int fg, int bg)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "U+%04X fg %d bg %d", ch, fg, bg);
    return buf;
}

std::vector<std::string> compareMenu(const MenuModel& m, const VtScreen& screen)
{
    std::vector<std::string> diffs;
    for (int r = 1; r <= 24; r++) {
        for (int c = 1; c <= 80; c++) {
            const ModelCell& want = m.cells[r - 1][c - 1];
            VtCell got = screen.cell(r, c);
            // The emulator reports 0 for an empty cell, which looks the same as a space.
            uint32_t ch = got.ch == 0 ? ' ' : got.ch;
            bool footer = r == 22 && c >= 25 && c <= 64;  // the credit: its own check
            bool spinner = r == m.cursorRow && c == m.cursorCol;
            // The special places come first: the spinner's cell holds one fixed character in the
            // model, and an exact comparison would reject its other three. In the footer the
            // wording is free, but visible characters must have colour 8 on black.
            bool same;
            if (footer)
                same = got.bg == 0 && (ch == ' ' || got.fg == 8);
            else if (spinner)
                same = isSpinnerChar(ch) && got.fg == want.fg && got.bg == want.bg;
            else if (want.ch == ' ')
                same = ch == ' ' && got.bg == want.bg;
            else
                same = ch == want.ch && got.fg == want.fg && got.bg == want.bg;
            if (!same)
                diffs.push_back("row " + std::to_string(r) + " col " + std::to_string(c) + ": want " +
                                describe(want.ch, want.fg, want.bg) + ", got " + describe(ch, got.fg, got.bg));
        }
    }
    return diffs;
}

std::string firstDiffs(const std::vector<std::string>& diffs)
{
    std::string s;
    // Seven differences give five lines and then "... 7 cells in all".
    for (size_t i = 0; i < diffs.size() && i < 5; i++)
        s += diffs[i] + "\n";
    if (diffs.size() > 5)
        s += "... " + std::to_string(diffs.size()) + " cells in all\n";
    return s;
}
