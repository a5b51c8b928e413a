#include "platform/fossil/link_io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/dos/fd_owner.h"

int linkFdInherited(int fd)
{
    int flags = fd < 0 ? -1 : fcntl(fd, F_GETFD);
    if (flags < 0) {
        errno = EBADF;
        return -1;
    }
    return (flags & FD_CLOEXEC) ? 0 : 1;
}

static const char* socketNoCaller(int fd)
{
    int type = 0, listening = 0;
    socklen_t len = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0)
        return "a socket that cannot be asked its type";
    if (type == SOCK_DGRAM)
        return "a datagram socket";
    if (type != SOCK_STREAM)
        return "a socket that is no stream";
    len = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening)
        return "a listening socket";
    struct sockaddr_storage peer;
    len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0)
        return "a stream socket with no peer";
    return nullptr;
}

// What a descriptor is, from one look at it: whether it can carry a caller.
static const char* noCallerAs(int fd, const struct stat& st, bool tty)
{
    if (S_ISSOCK(st.st_mode))
        return socketNoCaller(fd);
    if (tty)
        return nullptr;
    if (S_ISREG(st.st_mode))
        return "a regular file";
    if (S_ISFIFO(st.st_mode))
        return "a pipe";
    if (S_ISDIR(st.st_mode))
        return "a folder";
    if (S_ISCHR(st.st_mode))
        return "a device that is no terminal";
    return "no terminal or socket";
}

// Only a character device can be a terminal: anything else is never asked.
static bool isTerminal(int fd, const struct stat& st, struct termios* modes)
{
    struct termios scratch;
    return S_ISCHR(st.st_mode) && tcgetattr(fd, modes != nullptr ? modes : &scratch) == 0;
}

const char* linkFdNoCaller(int fd)
{
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return "not open";
    return noCallerAs(fd, st, isTerminal(fd, st, nullptr));
}

bool linkStdioIsOwnTerminal()
{
    pid_t self = getpid();
    return isatty(0) && fdSameOpenFile(0, 1) && getsid(0) == self && tcgetsid(0) == self;
}

bool linkFdProbe(LinkFd& l, int fd)
{
    return linkFdProbeCaller(l, fd, nullptr);
}

bool linkFdProbeCaller(LinkFd& l, int fd, const char** noCaller)
{
    l = LinkFd{};
    l.fd = -1;
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (noCaller != nullptr)
            *noCaller = "not open";
        return false;
    }
    l.fd = fd;
    l.socket = S_ISSOCK(st.st_mode);
    l.tty = isTerminal(fd, st, &l.found);
    l.foundFlags = l.socket ? 0 : fcntl(fd, F_GETFL);
    if (noCaller != nullptr)
        *noCaller = noCallerAs(fd, st, l.tty);
    return true;
}

static void makeRaw(struct termios& t, bool serialDevice, bool keepLine)
{
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                        IXOFF | IXANY | IMAXBEL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    if (!keepLine) {
        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
        t.c_cflag |= CS8;
    }
    if (serialDevice) {
        t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
        // Local line: carrier is read from DCD by the driver, so the kernel must
        // neither hold the open nor hang the line up behind its back.
        t.c_cflag |= CREAD | CLOCAL | CRTSCTS;
    }
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

void linkFdTake(LinkFd& l, bool serialDevice)
{
    if (l.fd < 0 || l.taken)
        return;
    l.taken = true;
    if (l.sameFd)
        return;  // the other end's calls were this descriptor's
    if (!l.socket && l.foundFlags >= 0)
        fcntl(l.fd, F_SETFL, l.foundFlags | O_NONBLOCK);
    if (l.tty && !l.sameTtyAs) {
        struct termios t = l.found;
        makeRaw(t, serialDevice, l.keepLine);
        tcsetattr(l.fd, TCSANOW, &t);
    }
}

void linkFdGiveBack(LinkFd& l)
{
    if (l.fd < 0 || !l.taken)
        return;
    l.taken = false;
    if (l.sameFd)
        return;
    // Our own output is flushed or purged by now; what the kernel still holds
    // goes out in the mode it was written in.
    if (l.tty && !l.sameTtyAs)
        tcsetattr(l.fd, TCSANOW, &l.found);
    if (!l.socket && l.foundFlags >= 0)
        fcntl(l.fd, F_SETFL, l.foundFlags);
}

// Errors that pass: try again at the next round.
static bool transient(int err)
{
    return err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ENOBUFS || err == ENOMEM;
}

static ssize_t outcome(ssize_t r)
{
    if (r > 0)
        return r;
    if (r < 0 && transient(errno))
        return 0;
    return -1;  // end of file, or an error that will not go away
}

ssize_t linkReadv(const LinkFd& l, struct iovec* v, int n)
{
    ssize_t r;
    do {
        if (l.socket) {
            struct msghdr m{};
            m.msg_iov = v;
            m.msg_iovlen = static_cast<size_t>(n);
            r = recvmsg(l.fd, &m, MSG_DONTWAIT);
        } else {
            r = readv(l.fd, v, n);
        }
    } while (r < 0 && errno == EINTR);
    return outcome(r);
}

// A socket write of more than one piece.  Kept out of linkWritev: its
// message header would sit in that frame under every spinner step's write,
// the deepest call of an idle node's wait.
[[gnu::noinline]] static ssize_t sendPieces(int fd, const struct iovec* v, int n)
{
    struct msghdr m{};
    m.msg_iov = const_cast<struct iovec*>(v);
    m.msg_iovlen = static_cast<size_t>(n);
    return sendmsg(fd, &m, MSG_DONTWAIT | MSG_NOSIGNAL);
}

ssize_t linkWritev(const LinkFd& l, const struct iovec* v, int n)
{
    ssize_t r;
    do {
        if (l.socket && n == 1) {
            // The common case (an emptied ring starts over at its first
            // byte): send copies no message header in.
            r = send(l.fd, v[0].iov_base, v[0].iov_len, MSG_DONTWAIT | MSG_NOSIGNAL);
        } else if (l.socket) {
            r = sendPieces(l.fd, v, n);
        } else {
            r = writev(l.fd, v, n);
        }
    } while (r < 0 && errno == EINTR);
    if (r == 0)
        return 0;  // a write that took nothing is not an end of file
    return outcome(r);
}

void linkHangUp(LinkFd& l)
{
    if (l.fd < 0)
        return;
    if (l.socket) {
        shutdown(l.fd, SHUT_RDWR);
        return;
    }
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, l.fd);
        close(null);
        fdOwnerDescriptorMoved();
    }
}

// --- the serial line ---

static tcflag_t charSize(int bits)
{
    switch (bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

bool linkSetLine(int fd, const LineParams& p)
{
    struct termios t;
    if (tcgetattr(fd, &t) != 0)
        return false;
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    t.c_cflag |= charSize(p.dataBits);
    if (p.parity != 'N')
        t.c_cflag |= PARENB;
    if (p.parity == 'O' || p.parity == 'M')
        t.c_cflag |= PARODD;
    if (p.parity == 'M' || p.parity == 'S')
        t.c_cflag |= CMSPAR;
    if (p.stopBits == 2)
        t.c_cflag |= CSTOPB;
    if (p.speed != B0)
        cfsetspeed(&t, p.speed);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

int linkModemLines(int fd)
{
    int bits = 0;
    if (ioctl(fd, TIOCMGET, &bits) != 0)
        return -1;
    return bits;
}

bool linkSetDtr(int fd, bool on)
{
    int bit = TIOCM_DTR;
    return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

void linkSetBreak(int fd, bool on)
{
    ioctl(fd, on ? TIOCSBRK : TIOCCBRK, 0);
}

int linkOutputQueued(int fd)
{
    int n = 0;
    if (ioctl(fd, TIOCOUTQ, &n) != 0)
        return 0;
    return n;
}

// The Unix 98 pseudo-terminals' slave ends: TIOCOUTQ there always answers 0.
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;

bool linkCountsOutput(const LinkFd& l)
{
    if (l.fd < 0)
        return false;
    if (l.socket)
        return true;
    struct stat st;
    if (fstat(l.fd, &st) != 0)
        return false;
    if (S_ISFIFO(st.st_mode))
        return true;
    if (!l.tty || !S_ISCHR(st.st_mode))
        return false;
    unsigned kind = major(st.st_rdev);
    return kind < kPtySlaveMajorFirst || kind > kPtySlaveMajorLast;
}

int linkOutputQueuedOn(const LinkFd& l)
{
    int n = 0;
    // A pipe tells what waits in it to either end; a socket's SIOCOUTQ and a
    // tty's TIOCOUTQ are the one request.
    unsigned long request = (l.socket || l.tty) ? TIOCOUTQ : FIONREAD;
    if (ioctl(l.fd, request, &n) != 0)
        return 0;
    return n;
}

void linkDrain(int fd)
{
    tcdrain(fd);  // interrupted by a signal: the flag is acted on at the next poll
}
