// The kit's DORINFO<n>.DEF reader on any bytes, against the lines of the model.
#include "fuzz/drop_file_fuzz.h"

// One leading space off, then every trailing one.
static std::string trimmedModel(std::string s)
{
    if (!s.empty() && s[0] == ' ')
        s.erase(0, 1);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    loadFuzzedDropFile("DORINFO1.DEF", kDropFileDorinfo, data, size);
    std::vector<std::string> lines = modelLines(data, size);

    std::string portLine = modelLine(lines, 4);
    int16_t comPort = portLine.size() >= 4 ? static_cast<int16_t>(modelNumber(portLine.substr(3, 1))) : 0;
    std::string rateLine = upperModel(modelLine(lines, 5));
    size_t at = rateLine.find("BAUD");
    std::string rate = at != std::string::npos && at >= 2 ? rateLine.substr(0, at - 1) : "";
    if (!rate.empty() && rate[0] == ' ')
        rate.erase(0, 1);
    uint16_t baud = static_cast<uint16_t>(modelNumber(rate));
    // Without BAUD, plain digits (spaces before them) are the rate of a remote
    // caller; either way a rate that is 0 in 16 bits is a local run.
    if (at == std::string::npos) {
        size_t digits = rateLine.find_first_not_of(' ');
        bool plain = digits != std::string::npos &&
                     rateLine.find_first_not_of("0123456789", digits) == std::string::npos;
        baud = plain ? static_cast<uint16_t>(modelNumber(rateLine)) : 0;
    }
    FUZZ_CHECK(door.comPort == static_cast<int16_t>(comPort - 1));
    FUZZ_CHECK(door.baudRate == baud);
    FUZZ_CHECK(door.localMode == (comPort == 0 || baud == 0));

    std::string first = modelLine(lines, 7), last = modelLine(lines, 8);
    std::string full = last.empty() ? first : (first + " " + last).substr(0, 255);
    FUZZ_CHECK(textOf(door.userFullName) == full);
    FUZZ_CHECK(textOf(door.userFirstName) == upperModel(first) && textOf(door.userLastName) == upperModel(last));
    FUZZ_CHECK(textOf(door.userLocation) == modelLine(lines, 9));

    uint8_t graphics = static_cast<uint8_t>(modelNumber(trimmedModel(modelLine(lines, 10))));
    FUZZ_CHECK(door.graphicsMode == (graphics == 0   ? kGraphicsPlain
                                      : graphics == 1 ? kGraphicsAnsi
                                      : graphics == 2 ? kGraphicsRip
                                                      : graphics));
    FUZZ_CHECK(door.securityLevel == static_cast<int16_t>(modelNumber(trimmedModel(modelLine(lines, 11)))));
    FUZZ_CHECK(door.minutesLeft == static_cast<int16_t>(modelNumber(trimmedModel(modelLine(lines, 12)))));
    return 0;
}
