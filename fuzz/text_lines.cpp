// Fuzz target: the DOS text-line reader, checked line by line against the
// model of the conventions, across the reader's buffer boundaries.
#include <cstring>

#include "fuzz/support.h"
#include "platform/dos/dos_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> want = modelLines(data, size);
    DosTextFile f;
    FUZZ_CHECK(dosOpenText(f, fileOf(data, size)) == 0);
    // Two reads past the end: they must give empty lines and no error.
    for (size_t k = 0; k < want.size() + 2; k++) {
        char out[255];
        uint8_t len = 0xAA;
        FUZZ_CHECK(dosReadLine(f, out, len) == 0);
        const std::string& line = k < want.size() ? want[k] : std::string();
        FUZZ_CHECK(len == line.size());
        FUZZ_CHECK(std::memcmp(out, line.data(), len) == 0);
    }
    FUZZ_CHECK(dosCloseText(f) == 0);
    return 0;
}
