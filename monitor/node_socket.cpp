/*
 * Finds a private folder for the node sockets and wraps the Unix socket calls so that none of the
 * transfers wait. A listening door passes from monitorFolders through monitorPrivateFolder and
 * monitorSocketPath to monitorListen, which clears a dead socket file before it binds. The
 * identity filled in there must be kept for monitorUnlinkOwn at the end. Setup failures leave
 * their reason in why, while the transfer calls fold errno into a count, 0 or -1.
 */
#include "monitor/node_socket.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

constexpr int kListenBacklog = 8;

// What snprintf returned, for a path buffer: false when the path was cut.
static bool fitted(int n)
{
    // snprintf returns the length it wanted without the NUL, so 107 characters fit and 108 are
    // already cut.
    return n > 0 && static_cast<size_t>(n) < kMonitorPathMax;
}

int monitorFolders(char folders[kMonitorFolderMax][kMonitorPathMax])
{
    const char* chosen = std::getenv("KAVREL_MONITOR_DIR");
    // An empty value counts as unset and falls through to the defaults.
    if (chosen != nullptr && chosen[0] != '\0') {
        if (std::strcmp(chosen, "none") == 0)
            return 0;
        return fitted(std::snprintf(folders[0], kMonitorPathMax, "%s", chosen)) ? 1 : -1;
    }
    int n = 0;
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeDir != nullptr && runtimeDir[0] == '/' &&
        fitted(std::snprintf(folders[n], kMonitorPathMax, "%s/kavrel", runtimeDir)))
        n++;
    // If the runtime folder was skipped, n is still 0 and this one becomes folders[0], overwriting
    // any cut path there.
    if (fitted(std::snprintf(folders[n], kMonitorPathMax, "/tmp/kavrel-%u", static_cast<unsigned>(geteuid()))))
        n++;
    return n;
}

static bool fail(char* why, size_t cap, const char* what, const char* detail)
{
    std::snprintf(why, cap, "%s%s%s", what, detail[0] ? ": " : "", detail);
    return false;
}

bool monitorPrivateFolder(const char* path, char* why, size_t cap)
{
    // A folder that already exists may be anyone's, so EEXIST goes on to the checks below.
    if (mkdir(path, 0700) != 0 && errno != EEXIST)
        return fail(why, cap, path, std::strerror(errno));
    struct stat st;
    // lstat does not follow a symbolic link, so a link is refused as not a folder, wherever it
    // points.
    if (lstat(path, &st) != 0)
        return fail(why, cap, path, std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return fail(why, cap, path, "not a folder");
    if (st.st_uid != geteuid())
        return fail(why, cap, path, "belongs to another user");
    // Any group or other bit refuses the folder: 0750 leaves 050, while 0700 leaves 0.
    if ((st.st_mode & 077) != 0) {
        char mode[48];
        std::snprintf(mode, sizeof mode, "open to other users (mode %03o)", static_cast<unsigned>(st.st_mode & 0777));
        return fail(why, cap, path, mode);
    }
    return true;
}

bool monitorSocketPath(const char* folder, uint8_t node, char out[kMonitorPathMax])
{
    return fitted(std::snprintf(out, kMonitorPathMax, "%s/node%u.sock", folder, static_cast<unsigned>(node)));
}

bool monitorSocketExists(const char* path)
{
    struct stat st;
    return lstat(path, &st) == 0 && S_ISSOCK(st.st_mode);
}

static void fillAddress(struct sockaddr_un& a, const char* path)
{
    // The zeroed address and the copy of one byte less keep sun_path terminated.
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path, sizeof a.sun_path - 1);
}

static int newSocket()
{
    return socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

int monitorConnect(const char* path)
{
    int fd = newSocket();
    if (fd < 0)
        return -1;
    struct sockaddr_un a;
    fillAddress(a, path);
    int r;
    do {
        r = connect(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        // close may change errno, and clearStaleSocket decides by the value connect left.
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// A socket file left by a door that died without its clean-up is removed; one
// on which a door answers is left alone, and so is anything that is no socket.
static bool clearStaleSocket(const char* path, char* why, size_t cap)
{
    struct stat st;
    if (lstat(path, &st) != 0)
        return errno == ENOENT || fail(why, cap, path, std::strerror(errno));
    if (!S_ISSOCK(st.st_mode))
        return fail(why, cap, path, "exists and is not a socket");
    int probe = monitorConnect(path);
    // Only a refused connection shows that nobody listens. Any other error, such as a full
    // backlog, counts as a living door and leaves the file alone.
    if (probe >= 0 || errno != ECONNREFUSED) {
        if (probe >= 0)
            close(probe);
        // Two BBSes on one machine meet here when both use the default folder.
        return fail(why, cap, path,
                    "another door answers on it (a second BBS on this machine needs a KAVREL_MONITOR_DIR of its own)");
    }
    // ENOENT means the file went away in the meantime, which is just as good.
    if (unlink(path) != 0 && errno != ENOENT)
        return fail(why, cap, path, std::strerror(errno));
    return true;
}

// bind with a umask that makes the socket 0600 from its first moment.
static bool bindPrivate(int fd, const char* path)
{
    struct sockaddr_un a;
    fillAddress(a, path);
    // The mask takes 0777 down to 0600. It belongs to the whole process, so the old one returns
    // right after bind.
    mode_t old = umask(0177);
    int r = bind(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a);
    umask(old);
    return r == 0;
}

int monitorListen(const char* path, MonitorSocketId& id, char* why, size_t cap)
{
    if (!clearStaleSocket(path, why, cap))
        return -1;
    int fd = newSocket();
    struct stat st;
    if (fd < 0 || !bindPrivate(fd, path) || listen(fd, kListenBacklog) != 0 || lstat(path, &st) != 0) {
        // The reason is written before close, which could replace the errno of the call that
        // failed.
        fail(why, cap, path, std::strerror(errno));
        if (fd >= 0)
            close(fd);
        return -1;
    }
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.pid = getpid();
    return fd;
}

void monitorUnlinkOwn(const char* path, const MonitorSocketId& id)
{
    struct stat st;
    // A child that ends through the exit chain before its exec must not take the parent's socket away.
    if (getpid() != id.pid || lstat(path, &st) != 0)
        return;
    // Another door may have put its own socket at this path since; its different inode keeps it
    // from being removed.
    if (st.st_dev == id.dev && st.st_ino == id.ino)
        unlink(path);
}

int monitorAccept(int listenFd)
{
    for (;;) {
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

bool monitorPeerIsUs(int fd)
{
    // The kernel supplies these credentials, not the peer's messages; if they cannot be read, the
    // peer counts as a stranger.
    struct ucred cred;
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return cred.uid == geteuid();
}

long monitorSend(int fd, const uint8_t* p, size_t n)
{
    for (;;) {
        // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE and could end the
        // door. The count may be less than n, and the caller keeps the rest.
        ssize_t w = send(fd, p, n, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (w >= 0)
            return w;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

long monitorReceive(int fd, uint8_t* p, size_t cap)
{
    for (;;) {
        ssize_t r = recv(fd, p, cap, MSG_DONTWAIT);
        if (r > 0)
            return r;
        // recv gives 0 at the end of the stream; it becomes -1 here because 0 already tells
        // callers that nothing waits.
        if (r == 0)
            return -1;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

bool monitorWaitReadable(int fd, int timeoutMs)
{
    struct pollfd p = {fd, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    // A hang-up also counts as readable, so the caller's next receive finds the end.
    return r > 0;
}

void monitorCloseSocket(int fd)
{
    if (fd >= 0)
        close(fd);
}
