// Stand-ins for the multitasker probes and the time-slice release.  Linux always
// multitasks, so the Windows-style probe reports an idle call and the release
// blocks until a key waits at either end or a few milliseconds pass.
#pragma once

#include <cstdint>

// How long one release may block when no key arrives.
constexpr int kTimeSliceMs = 10;

uint8_t dosSetDateProbe(uint16_t cx, uint16_t dx);  // DOS 2Bh with AL=01h: AL back (FFh: no DESQview)
uint8_t multiplexProbe1600();                        // int 2Fh AX=1600h: AL back
uint16_t dosVersion();                               // DOS 30h: AL major, AH minor
void desqviewPause();                                // int 15h AX=1000h
void multiplexReleaseSlice();                        // int 2Fh AX=1680h
