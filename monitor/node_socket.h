// Where the nodes' monitor sockets live, and the socket calls both ends make:
// the door listens on its node's socket, a kavrel-monitor connects to it.
//
// The folder is KAVREL_MONITOR_DIR when set ("none": no sockets at all), else
// $XDG_RUNTIME_DIR/kavrel, else /tmp/kavrel-<uid>.  A BBS host started as a
// service often has no XDG_RUNTIME_DIR while the sysop's login shell has one,
// so a monitor looks in both defaults.  Only the door's own user may attach:
// the folder is 0700, the socket 0600, and both ends check that the peer runs
// as the same user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

constexpr size_t kMonitorPathMax = 108;   // room in a Unix socket address
constexpr int kMonitorFolderMax = 2;

// The folders to use, in order (the door uses the first); 0 when monitoring is
// off, -1 when KAVREL_MONITOR_DIR is too long for a socket address.
int monitorFolders(char folders[kMonitorFolderMax][kMonitorPathMax]);
// Makes the folder when it is missing; false with the reason in why when it
// is not a private folder of this user's.
bool monitorPrivateFolder(const char* path, char* why, size_t cap);
// folder/node<N>.sock; false when it does not fit in a socket address.
bool monitorSocketPath(const char* folder, uint8_t node, char out[kMonitorPathMax]);
bool monitorSocketExists(const char* path);

// --- the door's end ---
// Identifies the socket file a door made, so that it removes only its own.
struct MonitorSocketId {
    dev_t dev;
    ino_t ino;
    pid_t pid;
};
// Listens on path, replacing a socket there only when nobody answers on it.
// Returns the descriptor, or -1 with the reason in why.
int monitorListen(const char* path, MonitorSocketId& id, char* why, size_t cap);
void monitorUnlinkOwn(const char* path, const MonitorSocketId& id);
int monitorAccept(int listenFd);          // a new connection, or -1 when none waits

// --- both ends ---
int monitorConnect(const char* path);     // -1 when nobody listens there
bool monitorPeerIsUs(int fd);
// Sends without waiting: the bytes taken (0 when the socket is full), -1 when
// the peer has gone.
long monitorSend(int fd, const uint8_t* p, size_t n);
// Receives without waiting: the bytes read, 0 when none wait, -1 at the end.
long monitorReceive(int fd, uint8_t* p, size_t cap);
bool monitorWaitReadable(int fd, int timeoutMs);
void monitorCloseSocket(int fd);
