// The sysop's seat on a Linux host: the door offers its local console on its
// node's Unix socket (see node_socket.h for where) to kavrel-monitor.
//
// An attached monitor is one more place where the local console shows and
// one more source of local keys; the door runs the same with or without one.
// With nobody attached the door only keeps the listening socket in its poll
// set: no timer, no work at its waits.  A monitor that reads slowly is sent
// the screen as it is once its socket has room again, never waited for.
#pragma once

#include <cstdint>

// What the door tells a listing; the two functions are read only when asked.
struct MonitorNode {
    uint8_t node;
    const char* name;            // code page 437; copied by monitorOpen
    uint8_t nameLength;
    int16_t (*minutesLeft)();    // may be null
    int32_t (*secondsWaiting)(); // how long the door has waited for a key; may be null
};

constexpr int kMonitorMaxAttached = 4;

// Opens the node's socket once the local screen is set up.  A door that
// cannot (folder not private, another door on the node, monitoring off) runs
// on without one; the reason goes to stderr when that is a log, never onto a
// terminal, where it would land in the mirrored screen or on the caller's
// line.  Removed again on every end.
void monitorOpen(const MonitorNode& node);
// Sends each monitor the last screen, closes every connection and removes
// the socket.  Also runs on every end of the program.
void monitorClose();
int monitorAttachedCount();
