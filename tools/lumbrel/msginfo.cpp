#include "tools/lumbrel/msginfo.h"

#include <cstring>

Argument takeArgument(const char* text)
{
    Argument a;
    a.len = std::strlen(text);
    if (a.len > kArgumentMax)
        a.len = kArgumentMax;
    std::memcpy(a.s, text, a.len);
    a.s[a.len] = '\0';
    return a;
}

// Appends n bytes at out + *len and terminates.
static void append(char* out, size_t* len, const char* p, size_t n)
{
    std::memcpy(out + *len, p, n);
    *len += n;
    out[*len] = '\0';
}

void recordName(const Argument& prefix, const Argument& node, char* out)
{
    size_t len = 0;
    append(out, &len, prefix.s, prefix.len);
    append(out, &len, node.s, node.len);
}

void msginfName(const Argument& prefix, const Argument& node, char* out)
{
    recordName(prefix, node, out);
    size_t len = prefix.len + node.len;
    append(out, &len, "\\msginf", 7);
}

// The text at offset as one line of MSGINF: its length byte's worth of
// characters, but none from beyond the record.
static void appendField(const uint8_t* record, size_t offset, char* out, size_t* len)
{
    size_t n = record[offset];
    size_t room = kRecordSize - offset - 1;
    append(out, len, reinterpret_cast<const char*>(record + offset + 1), n < room ? n : room);
    append(out, len, "\r\n", 2);
}

size_t makeMsginf(const uint8_t* record, char* out)
{
    size_t len = 0;
    out[0] = '\0';
    appendField(record, 0, out, &len);
    appendField(record, 44, out, &len);
    appendField(record, 88, out, &len);
    append(out, &len, "1\r\nUnknown\r\nNO\r\n", 16);
    return len;
}
