// The kit's DOOR.SYS reader on any bytes.
#include "fuzz/drop_file_fuzz.h"

// Loads the input as a drop file, then aborts on inconsistent door state.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    loadFuzzedDropFile("DOOR.SYS", 2, 1, data, size);
    if (door.graphicsMode != 1 && door.graphicsMode != 3 && door.graphicsMode != 5)
        std::abort();
    // Local mode and port -1 must imply each other.
    if (door.minutesLeft > 999 || door.localMode != (door.comPort == -1))
        std::abort();
    return 0;
}
