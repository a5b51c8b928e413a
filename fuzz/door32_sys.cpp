// The kit's DOOR32.SYS reader on any bytes, against the lines of the model.
#include "fuzz/drop_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> lines = modelLines(data, size);
    // A node the kit cannot hold ends the run (the unit tests cover that end).
    int32_t node = modelNode(modelLine(lines, 11), false);
    loadFuzzedDropFile("DOOR32.SYS", kDropFileDoor32Sys, data, size, node < 0);

    // Always a remote run on COM1: comm type 0 is the caller on stdio.
    FUZZ_CHECK(!door.localMode && door.comPort == 0);
    FUZZ_CHECK(door.hostCommType == modelNumber(modelLine(lines, 1)));
    FUZZ_CHECK(door.hostHandle == modelNumber(modelLine(lines, 2)));
    FUZZ_CHECK(door.baudRate == static_cast<uint16_t>(modelNumber(modelLine(lines, 3))));

    checkSplitName(modelLine(lines, 6).empty() ? modelLine(lines, 7) : modelLine(lines, 6));
    FUZZ_CHECK(door.securityLevel == static_cast<int16_t>(modelNumber(modelLine(lines, 8))));
    int32_t minutes = modelNumber(modelLine(lines, 9));
    FUZZ_CHECK(door.minutesLeft == (minutes > 999 ? 999 : static_cast<int16_t>(minutes)));
    FUZZ_CHECK(door.graphicsMode == (modelNumber(modelLine(lines, 10)) >= 1 ? kGraphicsAnsi : kGraphicsPlain));
    FUZZ_CHECK(door.nodeNumber == (node > 0 ? node : 1));
    return 0;
}
