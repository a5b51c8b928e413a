// The kit's DOOR.SYS reader on any bytes, against the lines of the model.
#include "fuzz/drop_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> lines = modelLines(data, size);
    // A node the kit cannot hold ends the run (the unit tests cover that end).
    int32_t node = modelNode(modelLine(lines, 4), false);
    loadFuzzedDropFile("DOOR.SYS", kDropFileDoorSys, data, size, node < 0);

    std::string port = modelLine(lines, 1);
    port = port.size() > 3 ? port.substr(3) : "";
    if (port.size() >= 2)
        port.erase(1, 1);
    int16_t comPort = static_cast<int16_t>(modelNumber(port));
    FUZZ_CHECK(door.localMode == (comPort == 0));
    FUZZ_CHECK(door.comPort == static_cast<int16_t>(comPort - 1));
    FUZZ_CHECK(door.baudRate == static_cast<uint16_t>(modelNumber(modelLine(lines, 5))));

    checkSplitName(modelLine(lines, 10));
    FUZZ_CHECK(textOf(door.userLocation) == modelLine(lines, 11));
    FUZZ_CHECK(textOf(door.userPhone) == modelLine(lines, 12));
    FUZZ_CHECK(door.securityLevel == static_cast<int16_t>(modelNumber(modelLine(lines, 15))));

    int32_t minutes = modelNumber(modelLine(lines, 19));
    FUZZ_CHECK(door.minutesLeft == (minutes > 999 ? 999 : static_cast<int16_t>(minutes)));
    std::string graphics = modelLine(lines, 20);
    FUZZ_CHECK(door.graphicsMode == (graphics == "GR" ? kGraphicsAnsi : graphics == "RIP" ? kGraphicsRip : kGraphicsPlain));
    FUZZ_CHECK(door.nodeNumber == (node > 0 ? node : 1));
    return 0;
}
