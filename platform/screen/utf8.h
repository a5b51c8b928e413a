// UTF-8 as the door reads it, from the sysop's terminal and from a caller's
// link alike: strictly, so a sequence that spells no character is none.
#pragma once

#include <cstdint>

// The length of the sequence a lead byte starts: 2 to 4 for C2h to F4h, else
// 0 (C0h and C1h start only overlong forms, F5h and up only code points past
// U+10FFFF).
int utf8Length(uint8_t lead);

// A byte that goes on a sequence (80h to BFh).
inline bool utf8Continues(uint8_t b)
{
    return (b & 0xC0) == 0x80;
}

// The code point of a whole sequence of n bytes (n its lead's utf8Length), or
// 0 for one that spells no character: overlong, a surrogate (U+D800 to
// U+DFFF), or past U+10FFFF.
uint32_t utf8CodePoint(const uint8_t* p, int n);
