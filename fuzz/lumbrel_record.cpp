// lumbrel's record: MSGINF from any first record, each text exactly its length
// byte's worth up to the record's end; and the two names from any arguments.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "fuzz/support.h"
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
    std::string expected;
    for (size_t offset : {0u, 44u, 88u}) {
        size_t n = std::min<size_t>(record[offset], kRecordSize - offset - 1);
        expected.append(reinterpret_cast<const char*>(record + offset + 1), n).append("\r\n");
    }
    expected += "1\r\nUnknown\r\nNO\r\n";
    FUZZ_CHECK(std::string(out, len) == expected);
    std::free(record);

    // What follows the record: three arguments, NUL-separated.
    std::string rest(reinterpret_cast<const char*>(data + kRecordSize), size - kRecordSize), arg[3];
    for (size_t i = 0, at = 0; i < 3 && at <= rest.size(); i++) {
        size_t end = rest.find('\0', at);
        arg[i] = rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? rest.size() + 1 : end + 1;
    }
    Argument prefix = takeArgument(arg[0].c_str()), directory = takeArgument(arg[1].c_str()),
             node = takeArgument(arg[2].c_str());
    char name[kNameMax];
    recordName(prefix, node, name);
    FUZZ_CHECK(std::string(name) == arg[0].substr(0, 255) + arg[2].substr(0, 255));
    msginfName(directory, node, name);
    FUZZ_CHECK(std::string(name) == arg[1].substr(0, 255) + arg[2].substr(0, 255) + "\\msginf");
    return 0;
}
