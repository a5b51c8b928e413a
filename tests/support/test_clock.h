// The tests' own clock: milliseconds that only go forward, for the deadlines
// of every wait in the harness and the tests (never for a bound on how long
// the door may take: figures go to bench/).
#pragma once

#include <cstdint>
#include <time.h>

inline uint64_t nowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec / 1000000);
}

// The unit tests' patience with a peer that never acts (their main sets it as
// the clock's patience hook): a tenth of the door's own.
inline uint64_t unitTestPatience(uint64_t ms)
{
    return ms / 10;
}
