// The real selvane with a caller on a link and the sysop at a pty terminal,
// optionally under libfaketime, for the watch over time, inactivity and the
// line, and for the chat.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/harness.h"

struct WatchedDoorSpec {
    int minutesLeft = 60;
    std::string callerName = "Alpha Beta";
    // libfaketime's FAKETIME, e.g. "@2024-03-10 23:58:00 x60"; empty runs on the real clock.
    std::string fakeTime;
    // Or the clock read from this file at every look (fakeTimeFileEnv), for a test that steps it.
    std::string fakeTimeFile;
    bool callerOnPty = false;       // the caller's link is a raw pty, else a socket
};

struct WatchedDoor {
    TempDir dir;
    CallerEnd caller;
    PtyProcess* sysop = nullptr;    // the program; its pty is the sysop's terminal
    explicit WatchedDoor(const WatchedDoorSpec& runSpec);
    ~WatchedDoor();
    WatchedDoor(const WatchedDoor&) = delete;
    WatchedDoor& operator=(const WatchedDoor&) = delete;
    void pump(int ms);                 // reads both ends for ms
    // The sysop's row 25 once the status line is there; false after timeoutMs.
    bool statusLineShown(int timeoutMs = 5000);
    // Pumps both ends until the sysop's screen shows text.
    bool sysopSees(const std::string& text, int timeoutMs = 5000);
    bool callerSees(const std::string& text, int timeoutMs = 5000);
    int wait(int timeoutMs = 10000);   // exit code, reading both ends meanwhile
};

// The environment that runs a program under libfaketime (with what an ASan
// build needs beside it); empty when libfaketime is not installed.
std::vector<std::pair<std::string, std::string>> fakeTimeEnv(const std::string& faketime);
// The same with the wall clock read from a file at every look, so a test steps
// it while the program runs: write "+0", later "+61m" (or "-10" to set it
// back).  The monotonic clock is not stepped unless elapsed: then a step is
// time gone by (both clocks move), not a setting of the time of day.
std::vector<std::pair<std::string, std::string>> fakeTimeFileEnv(const std::string& file, bool elapsed = false);
