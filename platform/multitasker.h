// Stand-ins for the multitasker probes and the time-slice release.  Linux always
// multitasks, so the Windows-style probe reports an idle call, and the release
// gives the rest of the slice back by blocking until a key waits at either end.
//
// How long it blocks depends on what the program did since its last release,
// much as a multitasker's idle detection did: a program that releases again
// straight away (getKey, which releases every 1000 passes of its polling loop)
// is idle and sleeps up to kIdleSliceMs; one that has done something in between
// (the menu's spinner, which waits 40 ms between its polls) only moves bytes,
// so its own wait keeps its pace.
#pragma once

#include <cstdint>

// A release that comes less than this after the previous one ended counts as idle polling.
constexpr int kBackToBackMs = 20;
// How long an idle release may block when no key arrives.  Keys wake it at
// once; only the carrier watch and the clocks see it, and none of them needs
// finer steps.
constexpr int kIdleSliceMs = 100;

uint8_t dosSetDateProbe(uint16_t cx, uint16_t dx);  // DOS 2Bh with AL=01h: AL back (FFh: no DESQview)
uint8_t multiplexProbe1600();                        // int 2Fh AX=1600h: AL back
uint16_t dosVersion();                               // DOS 30h: AL major, AH minor
void desqviewPause();                                // int 15h AX=1000h
void multiplexReleaseSlice();                        // int 2Fh AX=1680h
