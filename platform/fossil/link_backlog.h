// What the caller's line still holds that the caller has not seen: the
// transmit ring, the kernel's queue where the kernel can say (a serial line,
// a socket, a pipe), and where it cannot (a pseudo-terminal, whose other end
// may relay to a modem or a socket) what the line's rate lets through.  Output
// that only redraws what the caller will see replaced waits until nothing is held.
#pragma once

#include <cstddef>
#include <termios.h>

struct LinkPort;

// The rate the line was set to (functions 00h and 1Eh); B0 keeps the last.
void linkBacklogRate(LinkPort& p, speed_t speed);
// n bytes went from the door to the kernel.
void linkBacklogSent(LinkPort& p, size_t n);
// Anything sent that the caller cannot have received yet.
bool linkBacklogHeld(LinkPort& p);
