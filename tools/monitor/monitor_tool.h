// kavrel-monitor: the sysop's seat on a Linux host.  Lists the running
// nodes, or attaches to one: its local console drawn here, this keyboard its
// local keyboard, until Ctrl-] detaches.
#pragma once

#include <cstdint>

// The key that leaves the door: Ctrl-], which no door reads.
constexpr uint8_t kDetachKey = 0x1D;

int listNodes();                  // exit code
int attachNode(uint8_t node);     // exit code
// A line of the program's own on stdout (1) or stderr (2), from a fixed
// buffer: the door's log is not this program's.
void monitorWriteLine(int fd, const char* format, ...) __attribute__((format(printf, 2, 3)));
