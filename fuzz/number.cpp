// Fuzz target: the number reader of the door's files and switches, against a
// model that validates first and counts digits instead of watching overflow.
#include "doorkit/text.h"
#include "fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* p = reinterpret_cast<const char*>(data);
    FUZZ_CHECK(readNumber(p, size) == modelNumber(data, size));
    // A Text holds the first 255 bytes only.
    size_t kept = size > kTextMax ? kTextMax : size;
    FUZZ_CHECK(readNumber(textFrom(p, size)) == modelNumber(data, kept));
    return 0;
}
