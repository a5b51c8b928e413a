// The one hex-digit reader, checked on every byte against the C library's
// own reading of a one-character hex number: a case range left out, or a
// byte next to one let in (':' after '9', 'G' after 'F', '@' before 'A'),
// shows here before it shows as a wrong number or colour.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/dos/hex_digit.h"

TEST(HexDigit, EveryByteReadsAsTheCLibraryReadsIt)
{
    for (int b = 0; b < 256; b++) {
        char c = static_cast<char>(b);
        char text[2] = {c, '\0'};
        char* end = nullptr;
        long v = std::strtol(text, &end, 16);
        bool isDigit = b != 0 && end == text + 1;
        EXPECT_EQ(hexDigitValue(c), isDigit ? static_cast<int>(v) : -1) << "byte " << b;
    }
}
