// A FOSSIL driver that records every call, for tests that check the exact
// calls, bytes and answers.  Install it with installRecordingDriver(); the
// real driver comes back with fossilDriverInstall(nullptr).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/fossil/fossil_driver.h"

struct RecordedCall {
    uint16_t ax, bx, cx, dx;
};

struct RecordingDriver {
    bool present = true;          // 04h answers 1954h
    bool carrier = true;          // 03h AL bit 7
    std::deque<uint8_t> input;    // what 02h hands out; 03h AH bit 0 while not empty
    bool outputHeld = false;      // 03h AH bit 6 clear: the caller has not seen everything yet
    std::string sent;             // bytes given to 01h
    std::vector<RecordedCall> calls;
    void clear() { sent.clear(); calls.clear(); }
    int count(FossilFunction function) const;   // calls of one function
    void feed(const std::string& bytes) { for (char c : bytes) input.push_back(static_cast<uint8_t>(c)); }
};

extern RecordingDriver recorder;

void installRecordingDriver();      // resets recorder and installs it
void uninstallRecordingDriver();
// Zeroes the door's state, the console and the scripted keyboard, as at program start.
void resetDoorForTest();
