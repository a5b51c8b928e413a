// The clocks read straight from the kernel's vDSO.  The C library's
// clock_gettime reaches the same code through a pointer kept in the dynamic
// loader's data: two more cold pages, far from everything else, on every
// wake-up of a node that wakes 25 times a second among a thousand others, and
// on this kind of host (nested paging) a cold page far away costs more than
// the rest of the step's reads together.
#pragma once

#include <ctime>

// clock_gettime, through the vDSO's own entry when the kernel has one; the C
// library's otherwise (another architecture, a tool that hides the vDSO, or a
// clock_gettime put in front of the C library's, as a faked clock is).
int vdsoClockGettime(clockid_t clock, struct timespec* ts);

// True when the vDSO's entry was found (the first read looks it up).
bool vdsoClockDirect();
