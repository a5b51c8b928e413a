// Helpers for tests of the real FOSSIL driver over real links: the port map,
// driver calls, pumping, the far end of a link, and a door run in a child
// process whose stdio is the caller's link.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/fossil/fossil_driver.h"

// Sets KAVREL_PORTS and puts the real driver in place.
void useRealDriver(const std::string& ports);
FossilRegs driverCall(FossilFunction function, uint8_t al = 0, uint16_t dx = 0);
bool driverOpen(uint16_t dx = 0);           // 04h answered 1954h
bool driverCarrier(uint16_t dx = 0);
// Pumps the driver until cond() holds; false after timeoutMs.
bool pumpUntil(const std::function<bool()>& cond, int timeoutMs = 5000);
// Reads what the driver has received (03h then 02h) until want has arrived
// or timeoutMs passed; returns all of it.
std::string driverReceive(const std::string& want, int timeoutMs = 5000, uint16_t dx = 0);
void driverSend(const std::string& bytes, uint16_t dx = 0);   // 01h per byte
// This process's end of a connected socket whose other end is farFd (the
// caller's), found by their addresses; -1 when none is open here.
int nearEndOf(int farFd);
// Pumps until everything written to farFd has been read at nearFd: farFd
// holds nothing unsent or unacknowledged (in the near end's queue, for TCP),
// and the near end holds nothing unread.  What the driver makes of a write is
// then done, and the next write comes in a read of its own.
bool pumpUntilTaken(int farFd, int nearFd, int timeoutMs = 5000);

// Write system calls this process has made so far (write, writev ...; not
// send or sendmsg), from /proc/self/io; -1 when it cannot say.
long writeSyscallsSoFar();
// Waits until the process or thread id sleeps (state S), at most timeoutMs;
// true when it did.  A door that only moves bytes sleeps in nothing but a wait
// of the driver's (for room on a full line, for input, for a caller to
// connect), so a test can act on that wait as soon as it has begun.
bool sleepsWithin(int id, int timeoutMs);
// A descriptor as a host hands it over: it survives exec.
int inheritable(int fd);
// The far end: reads a non-blocking fd into acc until want is in it.
bool readUntil(int fd, std::string& acc, const std::string& want, int timeoutMs = 5000);
// Reads until end of file or error; true when it came within timeoutMs.
bool readToEnd(int fd, std::string& acc, int timeoutMs = 5000);
void writeAll(int fd, const std::string& bytes);
void setNonBlocking(int fd);
// A loopback port nobody listens on right now.
unsigned freeTcpPort();
// Connects to 127.0.0.1:port, retrying while the door is not yet listening.
int connectLoopback(unsigned port, int timeoutMs = 5000);
// A host that listens for its door: a socket on 127.0.0.1 at a port the system
// picks (set in port); the connection that came within timeoutMs (non-blocking), or -1.
int listenLoopback(unsigned& port);
int acceptWithin(int listenFd, int timeoutMs = 5000);
// The same on a Unix-domain socket at path (made afresh); -1 when it cannot listen.
int listenUnix(const std::string& path);

// A door run in a forked child: stdin and stdout become the given
// descriptors (a pty slave is also made the controlling terminal), the
// run-time is set up, and body's return value is the exit code.  The parent
// talks to the child through `sync`, one byte at a time.
struct ChildDoor {
    int pid = -1;
    int sync = -1;        // the parent's end of a socketpair
    std::vector<int> keepFds;   // more descriptors the child keeps (a host's handle), as numbered
    ~ChildDoor();
    void start(int stdinFd, int stdoutFd, bool controllingTty, const std::function<int(int sync)>& body);
    bool waitByte(char want, int timeoutMs = 5000);   // the child said want
    void sendByte(char b);
    int wait(int timeoutMs = 10000);                   // exit code, 128+signal, -1 on time-out
};
// In the child: one byte to the parent, and a wait for one byte back.
void childSay(int sync, char b);
char childHear(int sync);
