// The first MSGINFO record and the MSGINF file made from it, and the two file
// names, as plain functions over fixed buffers.
//
// A record is 176 bytes; the texts at offsets 0, 44 and 88 are a length byte
// and the characters.  Only the length byte says where a text ends (the bytes
// after it are left over from earlier texts).  The BBS writes subjects longer
// than the 43 characters a 44-byte field seems to hold, so a longer length
// takes the characters up to the end of the record, never beyond it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kRecordSize = 176;
constexpr size_t kArgumentMax = 255;                        // each argument is kept to 255 characters
constexpr size_t kNameMax = 2 * kArgumentMax + 8;           // prefix + node + "\msginf"
constexpr size_t kMsginfMax = 175 + 131 + 87 + 6 * 2 + 11;  // the three texts at their longest

// An argument as the program keeps it: at most 255 characters, zero-terminated.
struct Argument {
    size_t len;
    char s[kArgumentMax + 1];
};

Argument takeArgument(const char* text);
// The record file: the MSGINFO prefix and the node number, with nothing between.
void recordName(const Argument& prefix, const Argument& node, char* out);
// The editor's file: the node directory prefix, the node number and "\msginf".
void msginfName(const Argument& prefix, const Argument& node, char* out);
// The six lines of MSGINF, each with CR LF, into out (room for kMsginfMax); returns the length.
size_t makeMsginf(const uint8_t* record, char* out);
