// Stand-ins for the multitasker probes and the time-slice release.  Linux always
// multitasks, so the Windows-style probe reports an idle call, and the release
// gives the rest of the slice back by blocking until a key waits at either end.
//
// How long it blocks depends on what the program did since its last release,
// much as a multitasker's idle detection did:
// - while the kit has said when it next needs to look (getKey's wait: the
//   status line's minute, the idle limit), a release blocks until a key waits,
//   the kit's stop test says so, or that moment comes: the door wakes only
//   when something can change;
// - a program that releases again straight away (back to back) is idle
//   polling and sleeps up to kIdleSliceMs;
// - one that has just waited (the menu's spinner, which waits 40 ms for a key
//   between its polls) makes no system call at all: its own wait moved the
//   bytes, and the next one will.
#pragma once

#include <cstdint>

// A release that comes less than this after the previous one ended counts as idle polling.
constexpr int kBackToBackMs = 20;
// How long an idle release may block when no key arrives and the kit has
// named no moment of its own.
constexpr int kIdleSliceMs = 100;
// The longest a release blocks even for a moment further off: a wall clock
// set forward is noticed within this.
constexpr int kLongestSliceMs = 60000;

uint8_t dosSetDateProbe(uint16_t cx, uint16_t dx);  // DOS 2Bh with AL=01h: AL back (FFh: no DESQview)
uint8_t multiplexProbe1600();                        // int 2Fh AX=1600h: AL back
uint16_t dosVersion();                               // DOS 30h: AL major, AH minor
// From now until multitaskerIdleEnd, an idle release blocks until clockMonotonicMs
// reaches wakeAtMs, a key waits, or stop() (may be null) is true.
void multitaskerIdleUntil(uint64_t wakeAtMs, bool (*stop)());
void multitaskerIdleEnd();
void desqviewPause();                                // int 15h AX=1000h
void multiplexReleaseSlice();                        // int 2Fh AX=1680h
