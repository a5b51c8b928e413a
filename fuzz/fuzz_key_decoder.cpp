// The key decoder fed whatever a terminal might send: the state stays within
// its bounds, every byte is taken without waiting, and once the ESC wait has
// run out it is back in its ground state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/terminal.h"

static unsigned g_emitted;

static void countKey(uint8_t, bool)
{
    g_emitted++;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KeyDecoder d;
    keyDecoderReset(d);
    uint64_t now = 1;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0x03)
            continue;  // Ctrl-C asks the run-time for the break, not the decoder's concern
        // Bytes with the top bit of the next one set arrive 30 ms apart: some
        // sequences are split, some waits run out.
        now += (i + 1 < size && (data[i + 1] & 0x80)) ? 30 : 0;
        keyDecoderFeed(d, data[i], now, countKey);
        if (d.count > sizeof d.pending)
            std::abort();
    }
    keyDecoderTimeout(d, now + 1000, countKey);
    if (d.count != 0 || keyDecoderTimeout(d, now + 2000, countKey) != -1)
        std::abort();
    return 0;
}
