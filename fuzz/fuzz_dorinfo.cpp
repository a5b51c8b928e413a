// The kit's DORINFO<n>.DEF reader on any bytes.
#include "fuzz/drop_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    loadFuzzedDropFile("DORINFO1.DEF", 3, 1, data, size);
    if (!door.localMode && (door.comPort < 0 || door.comPort > 8 || door.baudRate == 0))
        std::abort();
    return 0;
}
