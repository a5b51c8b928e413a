// vantrel's door.sys reader and its dorinfo1.def, on any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tools/vantrel/door.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    start_fresh();
    // The first byte says how many BBS-name words to join from a fixed set.
    static char words[][48] = {"vantrel", "Alpha", "Beta", "My", "Board", "and", "a much longer name of a word"};
    char* commandline[] = {words[0], words[1], words[2], words[3], words[4], words[5], words[6]};
    int number = size > 0 ? 3 + data[0] % 5 : 3;
    join_bbs(number, commandline);
    open_memory(data, size);
    read_door_sys();
    if (close_door_sys() != 0)
        std::abort();  // memory never fails to read
    write_dorinfo(commandline[1], commandline[2]);
    if (make_file_point.len > kDorinfoMax)
        std::abort();
    const char* texts[] = {bbs, comport, port, oneline, baud, first, last, address, timeleft, graphics};
    const size_t capacity[] = {sizeof bbs, sizeof comport, sizeof port, sizeof oneline, sizeof baud,
                               sizeof first, sizeof last, sizeof address, sizeof timeleft, sizeof graphics};
    for (size_t i = 0; i < sizeof texts / sizeof texts[0]; i++)
        if (strnlen(texts[i], capacity[i]) == capacity[i])
            std::abort();  // a text lost its terminator
    return 0;
}
