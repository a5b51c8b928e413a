// Fuzz target: the command-line switches.  The input is the parameters,
// separated by NUL bytes; each is checked against what the switch table
// says, and nothing but the switch's own field may change.
#include <cstring>

#include "doorkit/door_config.h"
#include "doorkit/door_state.h"
#include "fuzz/support.h"

// Runs one switch on the live door state, then builds the expected state from a snapshot taken
// before it. Each case checks its own field against the model and copies it into expected, so the
// final comparison catches changes to any other field.
static void checkSwitch(const uint8_t* p, size_t n)
{
    // Copied with memcpy because the final memcmp compares raw bytes, padding included, which
    // plain assignment need not preserve.
    DoorState before;
    std::memcpy(&before, &door, sizeof door);
    Text param = textFrom(reinterpret_cast<const char*>(p), n);
    readDoorSwitch(param);

    // Taken from param, not p, so the model sees the same cut at 255 as the reader.
    std::string up(param.s, param.len);
    for (char& c : up)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 0x20);
    std::string value = up.size() > 2 ? up.substr(2) : "";
    // Anything without a leading '/' and a letter gives 0, which lands in default: the state must
    // then be unchanged.
    char letter = up.size() >= 2 && up[0] == '/' ? up[1] : 0;
    const auto* v = reinterpret_cast<const uint8_t*>(value.data());

    DoorState expected;
    std::memcpy(&expected, &before, sizeof before);
    switch (letter) {
    case 'B':
        FUZZ_CHECK(door.baudRate == static_cast<uint16_t>(modelNumber(v, value.size())));
        expected.baudRate = door.baudRate;
        break;
    case 'D': {
        std::string path = value;
        if (path.empty() || path.back() != '\\')
            path += '\\';
        FUZZ_CHECK(door.dropFilePath.len == path.size());
        FUZZ_CHECK(std::memcmp(door.dropFilePath.s, path.data(), path.size()) == 0);
        // Copies the whole Text, since bytes beyond its len may differ too and would fail the
        // memcmp.
        std::memcpy(&expected.dropFilePath, &door.dropFilePath, sizeof door.dropFilePath);
        break;
    }
    case 'L':
        FUZZ_CHECK(door.dropFileType == kDropFileLocal);
        expected.dropFileType = kDropFileLocal;
        break;
    case 'N': {
        // A node the kit cannot hold leaves node 0 here; the switches' end refuses it.
        int32_t node = modelNode(value, true);
        FUZZ_CHECK(door.nodeNumber == (node < 0 ? 0 : node));
        expected.nodeNumber = door.nodeNumber;
        // The flag is expected even when the node was refused and left at 0.
        FUZZ_CHECK(door.nodeSwitchGiven);
        expected.nodeSwitchGiven = true;
        break;
    }
    case 'S': {
        int32_t port = modelNumber(v, value.size());
        FUZZ_CHECK(door.socketPort == (port >= 1 && port <= 65535 ? port : 0));
        expected.socketPort = door.socketPort;
        break;
    }
    case 'H': {
        // A number, written as one: 0 counts only when it is spelled with zeros.
        int32_t handle = modelNumber(v, value.size());
        size_t i = value.find_first_not_of(' ');
        i = i == std::string::npos ? value.size() : i;
        if (i < value.size() && (value[i] == '+' || value[i] == '-'))
            i++;
        if (i < value.size() && value[i] == '$')
            i++;
        // For "/H-00" i moves past the sign and only zeros remain, so a handle of 0 was given. For
        // "/H" or "/H-" nothing remains and none was.
        bool zeros = i < value.size() && value.find_first_not_of('0', i) == std::string::npos;
        bool given = handle != 0 || zeros;
        FUZZ_CHECK(door.handleSwitchGiven == given);
        if (given)
            FUZZ_CHECK(door.handleSwitch == handle);
        expected.handleSwitchGiven = door.handleSwitchGiven;
        expected.handleSwitch = door.handleSwitch;
        break;
    }
    default:
        break;
    }
    FUZZ_CHECK(std::memcmp(&expected, &door, sizeof door) == 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Reset once per input, not per parameter, so later switches run on the state left by earlier
    // ones.
    door = DoorState{};
    door.dropFileType = kDropFileDoorSys;
    door.nodeNumber = 1;
    size_t start = 0;
    // The extra step at i == size closes the last parameter without reading data[size]. Adjacent
    // NULs, or an empty input, produce an empty parameter.
    for (size_t i = 0; i <= size; i++) {
        if (i == size || data[i] == 0) {
            checkSwitch(data + start, i - start);
            start = i + 1;
        }
    }
    return 0;
}
