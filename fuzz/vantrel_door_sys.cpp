// vantrel's door.sys reader and its dorinfo1.def, on any bytes: no text loses
// its terminator, the file stays within its room and ends every line with CR LF.
#include <cstring>

#include "fuzz/support.h"
#include "tools/vantrel/door.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    start_fresh();
    // The first byte says how many BBS-name words are joined.
    static char words[][48] = {"vantrel", "Alpha", "Beta", "My", "Board", "and", "a much longer word than most"};
    char* commandline[] = {words[0], words[1], words[2], words[3], words[4], words[5], words[6]};
    join_bbs(size > 0 ? 3 + data[0] % 5 : 3, commandline);
    open_memory(data, size);
    read_door_sys();
    FUZZ_CHECK(close_door_sys() == 0);  // memory never fails to read
    write_dorinfo(commandline[1], commandline[2]);

    const char* texts[] = {bbs, comport, port, oneline, baud, first, last, address, timeleft, graphics};
    const size_t capacity[] = {sizeof bbs, sizeof comport, sizeof port, sizeof oneline, sizeof baud,
                               sizeof first, sizeof last, sizeof address, sizeof timeleft, sizeof graphics};
    for (size_t i = 0; i < sizeof texts / sizeof texts[0]; i++)
        FUZZ_CHECK(strnlen(texts[i], capacity[i]) < capacity[i]);
    FUZZ_CHECK(make_file_point.len < kDorinfoMax);
    size_t lineEnds = 0;
    for (size_t i = 0; i < make_file_point.len; i++) {
        if (make_file_point.data[i] == '\n') {
            FUZZ_CHECK(i > 0 && make_file_point.data[i - 1] == '\r');
            lineEnds++;
        }
    }
    // Ten lines always end; address and timeleft bring their own end or none, and a
    // line 1 shorter than four characters leaves its end in comport.
    FUZZ_CHECK(lineEnds >= 10 && lineEnds <= 13);
    return 0;
}
