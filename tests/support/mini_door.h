// A small door for the monitor's tests, forked from the test: it opens a
// node's monitor socket, shows a screen and a status line, and writes every
// local key it reads as "key XX" (XX in hex), until SIGTERM ends it through
// the exit chain.  It stands in where the full door is more than a test needs.
#pragma once

#include <string>

struct MiniDoor {
    int pid = -1;
    MiniDoor(const std::string& monitorDir, int node, const std::string& name);
    ~MiniDoor();
    MiniDoor(const MiniDoor&) = delete;
    MiniDoor& operator=(const MiniDoor&) = delete;
    int stop();   // SIGTERM, then its exit code
};
