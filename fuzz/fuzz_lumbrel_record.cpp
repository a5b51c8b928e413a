// lumbrel's record: MSGINF from any first record, and the two names from any arguments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tools/lumbrel/msginfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kRecordSize)
        return 0;
    // Exactly one record's bytes on the heap, so that a read past it is caught.
    uint8_t* record = static_cast<uint8_t*>(std::malloc(kRecordSize));
    std::memcpy(record, data, kRecordSize);
    char out[kMsginfMax + 1];
    size_t len = makeMsginf(record, out);
    if (len > kMsginfMax || std::memcmp(out + len - 16, "1\r\nUnknown\r\nNO\r\n", 16) != 0)
        std::abort();
    std::free(record);

    // What follows the record: three arguments split at NUL bytes.
    char rest[3][600] = {};
    size_t at = kRecordSize;
    for (auto& arg : rest) {
        size_t n = 0;
        while (at < size && data[at] != 0 && n < sizeof arg - 1)
            arg[n++] = static_cast<char>(data[at++]);
        at++;
    }
    Argument prefix = takeArgument(rest[0]), directory = takeArgument(rest[1]), node = takeArgument(rest[2]);
    char name[kNameMax];
    recordName(prefix, node, name);
    msginfName(directory, node, name);
    if (std::strlen(name) != directory.len + node.len + 7)
        std::abort();
    return 0;
}
