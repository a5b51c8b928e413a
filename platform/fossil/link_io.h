// The descriptors under a link: what they were when handed over, the modes the
// driver puts them in, non-blocking reads and writes, and the serial line's
// settings and modem lines.  The termios and descriptor flags as found are kept
// here and nowhere else, so every way out of the driver restores the same thing.
#pragma once

#include <cstdint>
#include <sys/types.h>
#include <termios.h>

struct iovec;

struct LinkFd {
    int fd;                  // -1 when not in use
    bool tty;
    bool socket;             // moved with MSG_DONTWAIT, so its flags are never touched
    bool taken;              // our modes are on it
    bool sameTtyAs;          // the other end of the link is this very tty: set its modes once
    bool sameFd;             // the other end's very descriptor: taken and given back through that end
    bool keepLine;           // a serial line the host set up: rate, size, parity and flow stay
    struct termios found;    // as handed over (tty only)
    int foundFlags;          // as handed over (not for sockets)
};

// Character size, parity and stop bits as a FOSSIL asks for them.
struct LineParams {
    speed_t speed;           // B0 keeps the current rate
    int dataBits;            // 5 to 8
    char parity;             // 'N', 'O', 'E', 'M' (mark) or 'S' (space)
    int stopBits;            // 1 or 2
};

// 1 when fd is open and survives exec, as a host's descriptor does; 0 when it
// is close-on-exec (everything the door opens itself is); -1 with errno set
// when it is not open.
int linkFdInherited(int fd);
// What fd is when it carries no caller ("a regular file", "a listening
// socket" ...), or nullptr when it can: a terminal, or a stream socket with a
// peer.  A file, a pipe or a socket nobody is on would take the door's
// screens (into a file, the host's log) while no caller ever sees them.
const char* linkFdNoCaller(int fd);
// Stdin is a terminal that is the door's controlling terminal, stdout is the
// same terminal, and the door leads its session: the host made that terminal
// for this door, so the caller is on it.
bool linkStdioIsOwnTerminal();
// Looks at fd and remembers how it was found; false when fd is not open.
bool linkFdProbe(LinkFd& l, int fd);
// The same look, which also says what linkFdNoCaller would of fd: nullptr
// when it can carry a caller.
bool linkFdProbeCaller(LinkFd& l, int fd, const char** noCaller);
// Non-blocking, and for a tty raw mode: no echo, no line editing, no CR or LF
// translation either way, no signal or flow-control keys.  A serial device of
// our own also gets 8N1, the receiver on, local line and RTS/CTS.
void linkFdTake(LinkFd& l, bool serialDevice);
// Puts back the tty mode and the flags as they were found.
void linkFdGiveBack(LinkFd& l);

// >0 bytes moved, 0 nothing to move now, -1 the link is gone (end of file,
// hang-up, reset, I/O error, broken pipe).
ssize_t linkReadv(const LinkFd& l, struct iovec* v, int n);
ssize_t linkWritev(const LinkFd& l, const struct iovec* v, int n);

// Shuts a connection down for good: a socket both ways; anything else has
// /dev/null put in place of the descriptor, so the number stays taken.
void linkHangUp(LinkFd& l);

// --- the serial line (a device of our own) ---
bool linkSetLine(int fd, const LineParams& p);
// TIOCM_* bits, or -1 when the device has no modem lines (a pty).
int linkModemLines(int fd);
bool linkSetDtr(int fd, bool on);
void linkSetBreak(int fd, bool on);
// Bytes the kernel still holds for the line, 0 when it cannot say.
int linkOutputQueued(int fd);
// Whether the kernel can say what it holds on the way out: a serial line's
// output queue, a socket's send queue, a pipe's unread bytes; a pseudo-terminal
// cannot (its other end holds them).
bool linkCountsOutput(const LinkFd& l);
// What it holds, as the kind of descriptor asks for it; 0 when it cannot say.
int linkOutputQueuedOn(const LinkFd& l);
void linkDrain(int fd);
