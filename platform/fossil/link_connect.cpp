#include "platform/fossil/link_connect.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

int linkConnectStart(const struct sockaddr_storage& addr, socklen_t len)
{
    int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int on = 1;
    // As for an accepted caller: an echoed key must not wait for an acknowledgement.
    if (addr.ss_family != AF_UNIX)
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Interrupted, the connection goes on in the background like one under way.
    // A Unix socket connects at once or not at once: its EAGAIN is a host
    // whose queue is full, a failure like a refusal.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0 || errno == EINPROGRESS ||
        (errno == EINTR && addr.ss_family != AF_UNIX))
        return fd;
    int err = errno;
    close(fd);
    errno = err;
    return -1;
}

int linkConnectWait(int fd, int waitMs)
{
    struct pollfd p = {fd, POLLOUT, 0};
    int r = poll(&p, 1, waitMs);
    if (r < 0)
        return errno == EINTR ? 0 : -1;
    if (r == 0)
        return 0;
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return -1;
    if (err != 0) {
        errno = err;
        return -1;
    }
    return 1;
}
