// Input and line watch: the kit's one key wait, the idle limit, the sysop's
// hot keys, the time-slice release and the multitasker probes.
#pragma once

#include <cstdint>

constexpr uint8_t kScanAltC = 0x2E;
constexpr uint8_t kScanAltH = 0x23;

extern int16_t pollCounter;        // waiting passes over the whole run

char getKey();
bool keyAvailable();
void markActivity();
int32_t secondsSinceActivity();
void checkInactivity();
void releaseTimeSlice();
void setNormalCursor();
bool detectDesqview();
bool detectWindowsEnhanced();
uint16_t readDosVersion();
