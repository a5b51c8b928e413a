// The door's own connection to a host that listens for its door (socket
// doors): connected once, at the port's open.
#pragma once

#include <sys/socket.h>

// Starts connecting; the descriptor (non-blocking, close-on-exec), or -1 with
// errno set.
int linkConnectStart(const struct sockaddr_storage& addr, socklen_t len);
// Waits up to waitMs for the connection: 1 connected, 0 still under way, -1
// refused or unreachable (errno says why).
int linkConnectWait(int fd, int waitMs);
