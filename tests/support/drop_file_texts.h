// Small drop files for tests: a well-formed file with some lines replaced.
#pragma once

#include <map>
#include <string>

// Lines 1..count of `base`, with `lines` replacing some of them (1-based), each ended by eol.
inline std::string dropFileText(std::map<int, std::string> base, const std::map<int, std::string>& lines,
                                const std::string& eol, int count)
{
    for (const auto& [n, v] : lines)
        base[n] = v;
    std::string out;
    for (int n = 1; n <= count; n++)
        out += base[n] + eol;
    return out;
}

// A DOOR.SYS of 20 lines: COM1:, 38400, the caller Alpha Beta of Springfield, 60 minutes, GR.
inline std::string doorSysText(const std::map<int, std::string>& lines = {}, const std::string& eol = "\r\n",
                               int count = 20)
{
    return dropFileText({{1, "COM1:"}, {2, "38400"}, {3, "8"}, {4, "1"}, {5, "38400"}, {6, "Y"}, {7, "Y"},
                         {8, "Y"}, {9, "Y"}, {10, "Alpha Beta"}, {11, "Springfield"}, {12, "555-0101"},
                         {13, "555-0102"}, {14, "PW"}, {15, "50"}, {16, "3"}, {17, "01/01/99"}, {18, "3600"},
                         {19, "60"}, {20, "GR"}},
                        lines, eol, count);
}

// A DORINFO<n>.DEF of 12 lines: COM2, 19200 BAUD, the caller Alpha Beta of Springfield, ANSI, 60 minutes.
inline std::string dorinfoText(const std::map<int, std::string>& lines = {}, const std::string& eol = "\r\n",
                               int count = 12)
{
    return dropFileText({{1, "My Board"}, {2, "Sys"}, {3, "Op"}, {4, "COM2"}, {5, "19200 BAUD,N,8,1"}, {6, "2"},
                         {7, "Alpha"}, {8, "Beta"}, {9, "Springfield"}, {10, "1"}, {11, "50"}, {12, "60"}},
                        lines, eol, count);
}

// A DOOR32.SYS of 11 lines: telnet on descriptor 5 at 38400, the caller Alpha Beta (alias Ab), 60 minutes,
// ANSI, node 3.
inline std::string door32Text(const std::map<int, std::string>& lines = {}, const std::string& eol = "\n",
                              int count = 11)
{
    return dropFileText({{1, "2"}, {2, "5"}, {3, "38400"}, {4, "My BBS 1.0"}, {5, "12"}, {6, "Alpha Beta"},
                         {7, "Ab"}, {8, "50"}, {9, "60"}, {10, "1"}, {11, "3"}},
                        lines, eol, count);
}
