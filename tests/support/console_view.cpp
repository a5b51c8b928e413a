/*
 * Reads the local console out of video memory and compares it with a terminal emulator's screen. A
 * cell is two bytes, character then attribute, stored row by row, while callers count rows and
 * columns from 1. The comparison turns characters into Unicode and splits attributes, since the
 * emulator keeps them that way.
 */
#include "tests/support/console_view.h"

#include <cstdio>

#include "platform/screen/console.h"
#include "tests/support/harness.h"

// x and y must lie on the screen. With 80 columns, column 3 of row 2 is at byte (80 + 2) * 2 =
// 164.
static const uint8_t* cellAt(int x, int y)
{
    return videoMemory() + ((y - 1) * kScreenCols + (x - 1)) * 2;
}

uint8_t consoleCharAt(int x, int y) { return cellAt(x, y)[0]; }
uint8_t consoleAttrAt(int x, int y) { return cellAt(x, y)[1]; }

std::string consoleRowText(int y)
{
    std::string s;
    for (int x = 1; x <= kScreenCols; x++)
        s += static_cast<char>(consoleCharAt(x, y));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

Text textOf(const std::string& s) { return textFrom(s.data(), s.size()); }
std::string stringOf(Text t) { return std::string(t.s, t.len); }

std::string compareCellsWith(const uint8_t* cells, const VtScreen& vt, int firstRow, int lastRow, int cols)
{
    std::string diff;
    for (int y = firstRow; y <= lastRow; y++) {
        for (int x = 1; x <= cols; x++) {
            // The step from row to row stays kScreenCols, even when fewer columns are compared.
            const uint8_t* cell = cells + ((y - 1) * kScreenCols + (x - 1)) * 2;
            VtCell c = vt.cell(y, x);
            uint32_t want = cp437CodePoint(cell[0]);
            uint32_t got = c.ch == 0 ? ' ' : c.ch;
            // Attribute 9Eh, for example, is foreground 14 on background 1, blinking.
            uint8_t attr = cell[1];
            bool blank = want == ' ';
            // A blank cell shows only its background.
            if (got != want || (!blank && c.fg != (attr & 0x0F)) || c.bg != ((attr >> 4) & 0x07) ||
                c.blink != ((attr & 0x80) != 0)) {
                char line[112];
                std::snprintf(line, sizeof line,
                              "row %d col %d: cell U+%04X %02X, terminal U+%04X fg %d bg %d blink %d\n", y, x,
                              static_cast<unsigned>(want), attr, static_cast<unsigned>(got), c.fg, c.bg,
                              c.blink ? 1 : 0);
                diff += line;
            }
        }
    }
    return diff;
}

std::string compareConsoleWith(const VtScreen& vt, int firstRow, int lastRow)
{
    return compareCellsWith(videoMemory(), vt, firstRow, lastRow);
}
