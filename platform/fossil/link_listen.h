// A listening socket that takes one telnet caller.
#pragma once

#include <sys/socket.h>

// Listens on the address; the descriptor, or -1 with errno set.
int linkListenOpen(const struct sockaddr_storage& addr, socklen_t len);
// The caller's connection when one is waiting, else -1.
int linkListenAccept(int fd);
// The port it listens on (the one the system chose for port 0).
unsigned linkListenPort(int fd);
