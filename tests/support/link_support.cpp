/*
 * Gives tests both ends of a caller's link: register-level calls into the FOSSIL driver on one
 * side, plain descriptors on the other, with deadline loops between them. Driver-side waits pump
 * the driver between checks, so a test and a driver in the same process can move bytes to each
 * other on one thread. The descriptor helpers poll or sleep without pumping, which suits a door
 * running in a forked child. ChildDoor forks that child, trims its descriptors, and keeps a
 * socketpair over which the two sides exchange single bytes to stay in step.
 */
#include "tests/support/link_support.h"
#include "tests/support/exit_status.h"
#include "tests/support/test_clock.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/dos/fd_owner.h"
#include "platform/dos/pump.h"
#include "platform/dos/runtime.h"

void useRealDriver(const std::string& ports)
{
    setenv("KAVREL_PORTS", ports.c_str(), 1);
    fossilDriverInstall(nullptr);
}

FossilRegs driverCall(FossilFunction function, uint8_t al, uint16_t dx)
{
    // The registers start at zero, so a call sets just AX and DX; int14 writes its answer into the
    // same structure, which is returned by value.
    FossilRegs r{};
    r.ax = regPair(function, al);
    r.dx = dx;
    int14(r);
    return r;
}

bool driverOpen(uint16_t dx)
{
    return driverCall(kFossilInitialise, 0, dx).ax == kFossilSignature;
}

bool driverCarrier(uint16_t dx)
{
    return (regLow(driverCall(kFossilRequestStatus, 0, dx).ax) & kFossilCarrierDetect) != 0;
}

bool pumpUntil(const std::function<bool()>& cond, int timeoutMs)
{
    uint64_t end = nowMs() + static_cast<uint64_t>(timeoutMs);
    while (!cond()) {
        // The condition is tested before the clock, so success at the very end still counts, and a
        // timeout of 0 gives one test without pumping.
        if (nowMs() >= end)
            return false;
        pumpWait(5, true);
    }
    return true;
}

static bool sameAddress(const sockaddr_storage& a, socklen_t alen, const sockaddr_storage& b, socklen_t blen)
{
    return alen == blen && std::memcmp(&a, &b, alen) == 0;
}

int nearEndOf(int farFd)
{
    sockaddr_storage farName{}, farPeer{};
    socklen_t farNameLen = sizeof farName, farPeerLen = sizeof farPeer;
    if (getsockname(farFd, reinterpret_cast<sockaddr*>(&farName), &farNameLen) != 0 ||
        getpeername(farFd, reinterpret_cast<sockaddr*>(&farPeer), &farPeerLen) != 0)
        return -1;
    for (int fd = 0; fd < 1024; fd++) {
        sockaddr_storage name{}, peer{};
        socklen_t nameLen = sizeof name, peerLen = sizeof peer;
        // Closed numbers, non-sockets and listening sockets fail one of these calls and are passed
        // over.
        if (fd == farFd || getsockname(fd, reinterpret_cast<sockaddr*>(&name), &nameLen) != 0 ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
            continue;
        if (sameAddress(name, nameLen, farPeer, farPeerLen) && sameAddress(peer, peerLen, farName, farNameLen))
            return fd;
    }
    return -1;
}

// Both descriptors in one object, because the wait takes a plain function and a single context
// pointer.
struct TakenEnds {
    int farFd, nearFd;
};

static bool allTaken(void* context)
{
    const TakenEnds& e = *static_cast<const TakenEnds*>(context);
    // Both counts start at 1, so neither can pass for empty unless its ioctl filled it in.
    int unsent = 1, unread = 1;
    // The far end is asked first. Bytes move from there to the near end, so a byte that leaves the
    // far queue between the two calls is still seen as unread; the reverse order could miss it.
    return ioctl(e.farFd, TIOCOUTQ, &unsent) == 0 && unsent == 0 && ioctl(e.nearFd, FIONREAD, &unread) == 0 &&
           unread == 0;
}

bool pumpUntilTaken(int farFd, int nearFd, int timeoutMs)
{
    TakenEnds ends = {farFd, nearFd};
    uint64_t end = nowMs() + static_cast<uint64_t>(timeoutMs);
    while (!allTaken(&ends)) {
        if (nowMs() >= end)
            return false;
        pumpWaitUntil(5, allTaken, &ends);  // back as soon as the last byte is read
    }
    return true;
}

std::string driverReceive(const std::string& want, int timeoutMs, uint16_t dx)
{
    std::string got;
    pumpUntil(
        [&] {
            // Drains all that is ready before searching, so the result may run past want. The text
            // gathered so far is kept between passes, which finds a want split over several
            // arrivals, and is returned on a time-out too.
            while (regHigh(driverCall(kFossilRequestStatus, 0, dx).ax) & kFossilDataReady)
                got += static_cast<char>(regLow(driverCall(kFossilReceive, 0, dx).ax));
            return got.find(want) != std::string::npos;
        },
        timeoutMs);
    return got;
}

void driverSend(const std::string& bytes, uint16_t dx)
{
    for (char c : bytes)
        driverCall(kFossilTransmit, static_cast<uint8_t>(c), dx);
}

long writeSyscallsSoFar()
{
    FILE* f = std::fopen("/proc/self/io", "r");
    if (f == nullptr)
        return -1;
    char key[64];
    long value, found = -1;
    // Each line is a name and a number, such as "syscw: 7", so reading in pairs walks the file;
    // the width 63 leaves room in key for the terminating zero.
    while (std::fscanf(f, "%63s %ld", key, &value) == 2)
        if (std::strcmp(key, "syscw:") == 0)
            found = value;
    std::fclose(f);
    return found;
}

bool sleepsWithin(int id, int timeoutMs)
{
    uint64_t end = nowMs() + static_cast<uint64_t>(timeoutMs);
    std::string path = "/proc/" + std::to_string(id) + "/stat";
    for (;;) {
        char stat[512] = {};
        FILE* f = std::fopen(path.c_str(), "r");
        size_t n = f != nullptr ? std::fread(stat, 1, sizeof stat - 1, f) : 0;
        if (f != nullptr)
            std::fclose(f);
        // The program name stands in parentheses and may itself contain spaces or a ')', so the
        // last ')' is the one that ends it. In "123 (door) S 1" the state is two characters
        // further on. An unreadable file leaves n at 0, finds nothing and is tried again until the
        // deadline.
        const char* close = static_cast<const char*>(memrchr(stat, ')', n));
        if (close != nullptr && close + 2 < stat + n && close[2] == 'S')
            return true;
        if (nowMs() >= end)
            return false;
        usleep(1000);
    }
}

int inheritable(int fd)
{
    // Clears the descriptor flags, and with them close-on-exec.
    fcntl(fd, F_SETFD, 0);
    return fd;
}

void setNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// One read into acc: 1 when bytes came, 0 when none came by the deadline,
// -1 at end of file or an error.
static int readSome(int fd, std::string& acc, uint64_t deadline)
{
    uint64_t now = nowMs();
    if (now >= deadline)
        return 0;
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(deadline - now)) <= 0)
        return 0;
    char buf[65536];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
        acc.append(buf, static_cast<size_t>(n));
        return 1;
    }
    // EAGAIN and EINTR count as 1 although nothing was added, so the callers simply go round
    // again; end of file and other errors give -1.
    return n == 0 || (errno != EAGAIN && errno != EINTR) ? -1 : 1;
}

bool readUntil(int fd, std::string& acc, const std::string& want, int timeoutMs)
{
    uint64_t end = nowMs() + static_cast<uint64_t>(timeoutMs);
    while (acc.find(want) == std::string::npos) {
        int r = readSome(fd, acc, end);
        // A 0 before the deadline means poll was cut short, by a signal for instance, so only a 0
        // at the deadline gives up.
        if (r < 0 || (r == 0 && nowMs() >= end))
            return false;
    }
    return true;
}

bool readToEnd(int fd, std::string& acc, int timeoutMs)
{
    uint64_t end = nowMs() + static_cast<uint64_t>(timeoutMs);
    for (;;) {
        int r = readSome(fd, acc, end);
        if (r < 0)
            return true;
        if (r == 0 && nowMs() >= end)
            return false;
    }
}

void writeAll(int fd, const std::string& bytes)
{
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t w = write(fd, bytes.data() + off, bytes.size() - off);
        // A partial write advances off and the loop sends the rest. A full or interrupted
        // descriptor is waited on for up to 100 ms and tried again; any other result ends the call
        // with the remainder unsent.
        if (w > 0) {
            off += static_cast<size_t>(w);
        } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
            struct pollfd p = {fd, POLLOUT, 0};
            poll(&p, 1, 100);
        } else {
            return;
        }
    }
}

unsigned freeTcpPort()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still 0 here, which asks the system to choose a free port; getsockname then
    // reads the choice back.
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

int listenLoopback(unsigned& port)
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 4) != 0) {
        close(s);
        return -1;
    }
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return s;
}

int listenUnix(const std::string& path)
{
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The path must leave room for its terminating zero, which the copy below includes: with a
    // 108-byte sun_path the longest accepted path is 107 characters.
    if (path.size() >= sizeof a.sun_path) {
        close(s);
        return -1;
    }
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    // A socket file left by an earlier run would make bind fail with "address in use".
    unlink(path.c_str());
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 4) != 0) {
        close(s);
        return -1;
    }
    return s;
}

int acceptWithin(int listenFd, int timeoutMs)
{
    struct pollfd p = {listenFd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return -1;
    int c = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0)
        setNonBlocking(c);
    return c;
}

int connectLoopback(unsigned port, int timeoutMs)
{
    uint64_t end = nowMs() + static_cast<uint64_t>(timeoutMs);
    for (;;) {
        // Each attempt uses a new socket, since one whose connect failed can't be relied on for
        // another. It stays blocking until connected, so connect reports the outcome directly.
        int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            setNonBlocking(s);
            return s;
        }
        close(s);
        if (nowMs() >= end)
            return -1;
        usleep(5000);
    }
}

// --- the child door ---

ChildDoor::~ChildDoor()
{
    // A child not yet reaped by wait() is killed and collected here, so a test that stops early
    // leaves neither a running door nor a zombie.
    if (pid > 0) {
        kill(pid, SIGKILL);
        int st;
        waitpid(pid, &st, 0);
    }
    if (sync >= 0)
        close(sync);
}

// The write end of the run-time's signal pipe, whose read end is readFd: the
// other descriptor on the same pipe; -1 when there is none.
static int signalPipeWriteEnd(int readFd)
{
    struct stat r;
    if (readFd < 0 || fstat(readFd, &r) != 0)
        return -1;
    for (int fd = 0; fd < 1024; fd++) {
        // Both ends of a pipe report the same device and inode, which is how the partner is
        // recognised.
        struct stat w;
        if (fd != readFd && fstat(fd, &w) == 0 && w.st_dev == r.st_dev && w.st_ino == r.st_ino)
            return fd;
    }
    return -1;
}

// An earlier test left the run-time's signal pipe open in this process, and
// the child keeps its numbers (the run-time made it once): the child gets a
// pipe of its own there, so its signals wake its own waits, and a closed
// number never turns its poll into a busy loop.
static void ownSignalPipe(int readFd, int writeFd)
{
    int p[2];
    if (readFd < 0 || writeFd < 0 || pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    // dup3 replaces the inherited ends under their old numbers, so code that remembers those
    // numbers now uses the new pipe; the temporary numbers are then closed.
    dup3(p[0], readFd, O_CLOEXEC);
    dup3(p[1], writeFd, O_CLOEXEC);
    close(p[0]);
    close(p[1]);
}

void ChildDoor::start(int stdinFd, int stdoutFd, bool controllingTty, const std::function<int(int)>& body)
{
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    std::fflush(stdout);  // or the child writes the parent's buffered output again
    std::fflush(stderr);
    pid = fork();
    if (pid == 0) {
        close(sv[0]);
        // Only a session leader without a terminal can take one as its controlling terminal, so
        // this must come before TIOCSCTTY.
        setsid();
        if (controllingTty)
            ioctl(stdinFd, TIOCSCTTY, 0);
        dup2(stdinFd, 0);
        dup2(stdoutFd, 1);
        fdOwnerDescriptorMoved();
        // Only the link and the sync line: a copy of the far end would keep the line up.
        int signalRead = runtimeSignalFd();
        int signalWrite = signalPipeWriteEnd(signalRead);
        for (int fd = 3; fd < 1024; fd++)
            if (fd != sv[1] && fd != signalRead && fd != signalWrite &&
                std::find(keepFds.begin(), keepFds.end(), fd) == keepFds.end())
                close(fd);
        ownSignalPipe(signalRead, signalWrite);
        // runtimeInit keeps the argument pointers, hence static storage.
        static char prog[] = "door";
        static char* argv[] = {prog, nullptr};
        runtimeInit(1, argv);
        int code = body(sv[1]);
        halt(code);
    }
    // With the parent's copy closed, the child's exit shows as end of file on sync, and waitByte
    // returns false instead of waiting out its time.
    close(sv[1]);
    sync = sv[0];
}

bool ChildDoor::waitByte(char want, int timeoutMs)
{
    struct pollfd p = {sync, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return false;
    char b;
    // The byte is consumed even when it is not the wanted one, so the two sides must agree on the
    // order of what they say.
    return read(sync, &b, 1) == 1 && b == want;
}

void ChildDoor::sendByte(char b)
{
    ssize_t w = write(sync, &b, 1);
    (void)w;
}

int ChildDoor::wait(int timeoutMs)
{
    uint64_t end = nowMs() + static_cast<uint64_t>(timeoutMs);
    for (;;) {
        int st;
        if (waitpid(pid, &st, WNOHANG) == pid) {
            // Forgets the reaped id, which the system may give to another process, so the
            // destructor can't kill a stranger. After a time-out pid stays set and wait can be
            // called again.
            pid = -1;
            return exitCodeOf(st);
        }
        if (nowMs() >= end)
            return -1;
        usleep(2000);
    }
}

void childSay(int sync, char b)
{
    ssize_t w = write(sync, &b, 1);
    (void)w;
}

char childHear(int sync)
{
    char b = 0;
    // Retries only when a signal interrupted the read; if the parent has closed its end, b stays 0
    // and that is returned.
    while (read(sync, &b, 1) < 0 && errno == EINTR) {
    }
    return b;
}
