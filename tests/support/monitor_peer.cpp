/*
 * Plays the client end of the monitor protocol over a Unix stream socket. Received bytes gather in
 * `in`; whole messages are cut off its front and update the screen, the info or the refusal text,
 * while the waiting calls repeat this until a condition on the peer holds. connect must succeed
 * before anything can be sent or read. A failed send or an ended stream sets `closed`, after which
 * nothing more is read.
 */
#include "tests/support/monitor_peer.h"
#include "tests/support/test_clock.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "platform/screen/console.h"
#include "platform/dos/pump.h"

MonitorPeer::~MonitorPeer()
{
    close();
}

bool MonitorPeer::connect(const std::string& path)
{
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un a;
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (::connect(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        // Back to -1, so that send, the reads and the destructor see no connection instead of
        // using a descriptor number that is already closed.
        fd = -1;
        return false;
    }
    return true;
}

void MonitorPeer::send(const std::string& bytes)
{
    // MSG_NOSIGNAL makes a write to a door that has gone return an error; without it SIGPIPE would
    // end the test process.
    if (fd >= 0 && ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0)
        closed = true;
}

void MonitorPeer::hello(uint8_t mode)
{
    uint8_t h[kMonitorHelloSize];
    monitorEncodeHello(mode, h);
    send(std::string(reinterpret_cast<char*>(h), sizeof h));
}

void MonitorPeer::key(uint8_t code, bool extended)
{
    uint8_t k[2];
    monitorEncodeKey(code, extended, k);
    send(std::string(reinterpret_cast<char*>(k), 2));
}

// Takes every whole message off the front of `in`.
static void takeMessages(MonitorPeer& p)
{
    for (;;) {
        uint8_t type;
        const uint8_t* payload;
        size_t n;
        bool broken;
        auto* buf = reinterpret_cast<const uint8_t*>(p.in.data());
        // An incomplete message stays in `in` until later bytes finish it. `broken` is only ever
        // added to here, so one bad message is remembered for the rest of the connection.
        if (!monitorNextMessage(buf, p.in.size(), &type, &payload, &n, &broken)) {
            p.broken = p.broken || broken;
            return;
        }
        // A screen or info message whose payload is not accepted fails its condition and falls
        // through to the last branch, so it counts as broken just like an unknown type.
        if (type == kMonitorScreen && monitorApplyScreen(payload, n, p.cells, p.cursor))
            p.screens++;
        else if (type == kMonitorInfo && monitorDecodeInfo(payload, n, p.info))
            p.haveInfo = true;
        else if (type == kMonitorRefused)
            p.refusal.assign(reinterpret_cast<const char*>(payload), n);
        else
            p.broken = true;
        p.in.erase(0, kMonitorHeaderSize + n);
    }
}

static void readSome(MonitorPeer& p, int waitMs)
{
    struct pollfd pfd = {p.fd, POLLIN, 0};
    if (p.fd < 0 || p.closed || poll(&pfd, 1, waitMs) <= 0)
        return;
    char buf[65536];
    // A result of 0 is the end of the stream. EAGAIN and EINTR only mean that nothing was read
    // this time, so they leave the connection open.
    ssize_t n = recv(p.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0)
        p.in.append(buf, static_cast<size_t>(n));
    else if (n == 0 || (errno != EAGAIN && errno != EINTR))
        p.closed = true;
    takeMessages(p);
}

bool MonitorPeer::until(const std::function<bool(const MonitorPeer&)>& pred, int timeoutMs, bool doorInProcess)
{
    uint64_t end = nowMs() + static_cast<uint64_t>(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
    while (!pred(*this)) {
        if (nowMs() >= end)
            return false;
        if (doorInProcess)
            pumpWait(0, false);
        // A door in this process gets its turn only from the pump call above, so the socket wait
        // is kept to 1 ms; a door elsewhere runs by itself and allows 20 ms.
        readSome(*this, doorInProcess ? 1 : 20);
    }
    return true;
}

bool MonitorPeer::untilScreens(int count, int timeoutMs, bool doorInProcess)
{
    return until([count](const MonitorPeer& p) { return p.screens >= count; }, timeoutMs, doorInProcess);
}

bool MonitorPeer::untilClosed(int timeoutMs, bool doorInProcess)
{
    return until([](const MonitorPeer& p) { return p.closed; }, timeoutMs, doorInProcess);
}

void MonitorPeer::close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool MonitorPeer::sameAsConsole() const
{
    uint16_t shape = consoleCursorShape();
    // The shape word holds the start line in its high byte and the end line in its low byte:
    // 0x0607 compares as 6 and 7.
    return std::memcmp(cells, videoMemory(), sizeof cells) == 0 && cursor.x == consoleCursorScreenX() &&
           cursor.y == consoleCursorScreenY() && cursor.shapeStart == (shape >> 8) && cursor.shapeEnd == (shape & 0xFF);
}

std::string MonitorPeer::row(int r) const
{
    std::string s;
    for (int c = 0; c < kMonitorCols; c++)
        s += static_cast<char>(cells[((r - 1) * kMonitorCols + c) * 2]);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    return s;
}
