// Input and line watch: the kit's one key wait, the idle limit, the sysop's
// hot keys, the time-slice release and the multitasker probes.
//
// Keys: getKey gives 8-bit codes; a local extended key comes as 0 and then
// its scan code on the next call.  The sysop's keys are Alt-C (chat, or the
// host's chatHook) and Alt-H (drop DTR, then wait a second).
#pragma once

#include <cstdint>

constexpr uint8_t kScanAltC = 0x2E;
constexpr uint8_t kScanAltH = 0x23;

extern int16_t pollCounter;        // waiting passes over the whole run; a slice every 1000

// --- start-up: the probes initDoorKit asks ---
bool detectDesqview();             // DOS 2Bh "DESQ": true unless AL comes back FFh
bool detectWindowsEnhanced();      // int 2Fh 1600h: false for AL 00h, 01h, 80h, FFh
uint16_t readDosVersion();         // (major / 10) * 256 + minor, in integers

// --- waiting for a key ---
// Waits for a key from either end.  May end the run: carrier lost, no
// activity, and (through the status line) time used up.
char getKey();
// A key waits at either end; refreshes the status line, never reads or waits.
// Watches the carrier as getKey does and may end the run the same ways.
bool keyAvailable();
void markActivity();               // lastActivity = now, on the monotonic clock
int32_t secondsSinceActivity();    // whole seconds since the mark
void checkInactivity();            // ends the run, exit 0, once the idle limit is reached

// The driver's say for the kit while a caller who reads nothing holds up its
// output: Alt-H (from the keyboard or a monitor), the time limit and the idle
// limit act as in any wait; other keys wait for the next getKey.
void watchHeldLine();

// --- the platform ---
void releaseTimeSlice();           // gives the rest of the slice to the multitasker found
void setNormalCursor();            // cursor scan lines 6 to 7
