#include "platform/fossil/link_port.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/dos/clock.h"
#include "platform/dos/fd_owner.h"
#include "platform/fossil/link_backlog.h"
#include "platform/fossil/link_connect.h"
#include "platform/fossil/link_listen.h"
#include "platform/dos/runtime.h"
#include "platform/dos/idle_memory.h"

const char* linkPortError = "";

// DCD has no descriptor event: it is read at every pump round, and at least
// this often during a long wait, so a dropped line is seen within a blink.
constexpr int kDcdPollMs = 100;

static bool isDevice(const LinkPort& p)
{
    return p.linkSpec.kind == LinkKind::Device;
}

// One descriptor both ways: the output end is the input end again.
static void singleDescriptor(LinkPort& p)
{
    p.out = p.in;
    p.out.sameTtyAs = true;
    p.out.sameFd = true;
}

static bool openStdio(LinkPort& p)
{
    if (!linkFdProbe(p.in, 0) || !linkFdProbe(p.out, 1)) {
        linkPortError = "stdin or stdout is closed";
        return false;
    }
    p.out.sameTtyAs = p.in.tty && p.out.tty && fdSameOpenFile(0, 1);
    return true;
}

// Why fd cannot be the caller's line, or nullptr; probe holds what it is
// found to be, for the port that opens on it.
static const char* refusalOf(int fd, LinkFd& probe)
{
    int inherited = linkFdInherited(fd);
    if (inherited < 0)
        return std::strerror(errno);
    // This keeps fd:N off the door's own pipes and terminals.
    if (inherited == 0)
        return "not a descriptor handed over by the host";
    const char* what = nullptr;
    linkFdProbeCaller(probe, fd, &what);
    if (what != nullptr) {
        static char why[96] IDLE_COLD;
        std::snprintf(why, sizeof why, "%s, which carries no caller (only a connected socket or a terminal does)",
                      what);
        return why;
    }
    return nullptr;
}

const char* linkFdRefusal(int fd)
{
    LinkFd probe;
    return refusalOf(fd, probe);
}

static bool openInherited(LinkPort& p, int fd)
{
    LinkFd probe;
    if (const char* why = refusalOf(fd, probe)) {
        linkPortError = why;
        return false;
    }
    p.in = probe;  // as found once: the refusal and the port ask one look
    // A serial line the host opened: its line settings stay as the host set
    // them, but carrier and hang-up are the modem's, as for a device of our own.
    p.in.keepLine = p.linkSpec.serialLine;
    singleDescriptor(p);
    p.modemLines = p.linkSpec.serialLine && p.in.tty && linkModemLines(fd) >= 0;
    return true;
}

static bool openDevice(LinkPort& p)
{
    int fd = open(p.linkSpec.path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        linkPortError = std::strerror(errno);
        return false;
    }
    if (!isatty(fd)) {
        close(fd);
        linkPortError = "not a serial device";
        return false;
    }
    linkFdProbe(p.in, fd);
    singleDescriptor(p);
    p.ownsFd = true;
    p.modemLines = linkModemLines(fd) >= 0;
    return true;
}

static bool openListener(LinkPort& p)
{
    p.listenFd = linkListenOpen(p.linkSpec.addr, static_cast<socklen_t>(p.linkSpec.addrLen));
    if (p.listenFd < 0) {
        linkPortError = std::strerror(errno);
        return false;
    }
    return true;
}

static bool openConnection(LinkPort& p)
{
    p.listenFd = linkConnectStart(p.linkSpec.addr, p.linkSpec.addrLen);
    if (p.listenFd < 0) {
        linkPortError = std::strerror(errno);
        return false;
    }
    p.connecting = true;
    return true;
}

// The link is there: our modes on it, carrier up, telnet started.
static bool startLink(LinkPort& p)
{
    linkFdTake(p.in, isDevice(p));
    linkFdTake(p.out, isDevice(p));
    p.carrier = true;
    if (p.modemLines)
        p.carrier = (linkModemLines(p.in.fd) & TIOCM_CAR) != 0;
    fdOwnerPortOpened(p.dx, p.in.fd, p.out.fd);
    p.lastMoveMs = clockMonotonicMs();
    // Only a caller the door took itself is offered telnet's options: a host
    // that hands a connection over has negotiated with its caller already,
    // and offers of ours would reach a relayed caller as junk.
    if (p.linkSpec.telnet && !telnetStart(p.tn, p.linkSpec.kind == LinkKind::Listen)) {
        linkPortError = "telnet could not start";
        return false;
    }
    return true;
}

bool linkPortOpen(LinkPort& p, const LinkSpec& linkSpec, uint16_t dx)
{
    std::memset(&p, 0, offsetof(LinkPort, tx));
    ringClear(p.rx);
    ringClear(p.tx);
    p.dx = dx;
    p.linkSpec = linkSpec;
    p.in.fd = p.out.fd = p.listenFd = -1;
    p.charset = linkSpec.charset == LinkCharset::Utf8 ? LinkCharset::Utf8 : LinkCharset::Cp437;
    // A connection of our own claims SIGHUP only once it is made: until then
    // there is no caller to lose, and the hang-up ends the run as SIGTERM does.
    p.claimsHangup = linkSpec.kind == LinkKind::Stdio || linkSpec.kind == LinkKind::Fd;
    bool ok = false;
    switch (linkSpec.kind) {
    case LinkKind::Stdio: ok = openStdio(p); break;
    case LinkKind::Fd: ok = openInherited(p, linkSpec.fd); break;
    case LinkKind::Device: ok = openDevice(p); break;
    case LinkKind::Listen: ok = openListener(p); break;
    case LinkKind::Tcp:
    case LinkKind::Unix: ok = openConnection(p); break;
    }
    if (ok && !p.connecting && linkSpec.kind != LinkKind::Listen)
        ok = startLink(p);
    p.open = ok;
    if (ok && p.listenFd >= 0)
        fdOwnerPortOpened(p.dx, -1, -1);  // the caller's descriptors come when the caller does
    if (!ok)
        linkPortClose(p);
    return ok;
}

bool linkPortWaitingForCaller(const LinkPort& p)
{
    return p.open && p.listenFd >= 0;
}

bool linkPortConnectFailed(const LinkPort& p)
{
    return p.connectFailed;
}

// The caller's socket, ours: it is the link from now on.
static void takeConnection(LinkPort& p, int c)
{
    linkFdProbe(p.in, c);
    singleDescriptor(p);
    p.ownsFd = true;
    p.claimsHangup = p.connecting;
    if (!startLink(p))
        linkPortLoseCarrier(p);
}

static void finishConnect(LinkPort& p)
{
    int r = linkConnectWait(p.listenFd, 0);
    if (r == 0)
        return;
    int c = p.listenFd;
    p.listenFd = -1;
    if (r == 1) {
        takeConnection(p, c);
        p.connecting = false;
        return;
    }
    p.connecting = false;
    linkPortError = std::strerror(errno);
    p.connectFailed = true;
    close(c);
}

static void acceptCaller(LinkPort& p)
{
    int c = linkListenAccept(p.listenFd);
    if (c < 0)
        return;
    close(p.listenFd);
    p.listenFd = -1;
    takeConnection(p, c);
}

// Our own connection goes with a FIN after everything sent; what the caller
// still sent is read away first, since closing over unread input resets the
// connection and can cost the caller the last of our output.
static void closeOwn(LinkPort& p)
{
    if (p.in.socket) {
        shutdown(p.in.fd, SHUT_WR);
        char junk[512];
        while (recv(p.in.fd, junk, sizeof junk, MSG_DONTWAIT) > 0) {
        }
    }
    close(p.in.fd);
    p.in.fd = p.out.fd = -1;
}

void linkPortClose(LinkPort& p)
{
    if (p.linkSpec.telnet)
        telnetStop(p.tn);
    if (!p.hungUp) {
        linkFdGiveBack(p.out);
        linkFdGiveBack(p.in);
    }
    if (p.listenFd >= 0)
        close(p.listenFd);
    p.listenFd = -1;
    if (p.ownsFd && p.in.fd >= 0)
        closeOwn(p);
    p.open = false;
    fdOwnerPortClosed(p.dx);
}

// --- the caller's character set ---

static void deliver(LinkPort& p, const uint8_t* d, size_t n);

// The driver's own bytes for the caller; with the caller gone they go nowhere.
static void queue(LinkPort& p, const char* bytes, size_t n)
{
    for (size_t i = 0; i < n && p.carrier && !ringFull(p.tx); i++)
        ringPush(p.tx, static_cast<uint8_t>(bytes[i]));
}

void linkPortAskCharset(LinkPort& p)
{
    p.charset = LinkCharset::Cp437;  // the question's bytes go out as they are
    p.asking = true;
    p.askLen = 0;
    queue(p, kCharsetQuestion, kCharsetQuestionLen);
}

bool linkPortAnswered(const LinkPort& p)
{
    size_t start, len;
    return charsetFindAnswer(p.ask, p.askLen, &start, &len) != 0;
}

void linkPortEndAsk(LinkPort& p)
{
    size_t start = p.askLen, len = 0;
    int column = charsetFindAnswer(p.ask, p.askLen, &start, &len);
    p.charset = column == kUtf8AnswerColumn ? LinkCharset::Utf8 : LinkCharset::Cp437;
    p.asking = false;
    queue(p, kCharsetWipe, kCharsetWipeLen);
    deliver(p, p.ask, start);
    deliver(p, p.ask + start + len, p.askLen - start - len);
    p.askLen = 0;
}

// --- status ---

void linkPortLoseCarrier(LinkPort& p)
{
    p.carrier = false;
    ringClear(p.tx);
    p.wireHead = p.wireLen = 0;
    p.tn.replyLen = 0;
}

// --- moving bytes ---

static int spansToIov(const RingSpans& s, size_t limit, struct iovec* v)
{
    size_t first = s.n[0] < limit ? s.n[0] : limit;
    v[0] = {s.p[0], first};
    size_t second = s.n[1] < limit - first ? s.n[1] : limit - first;
    v[1] = {s.p[1], second};
    return second > 0 ? 2 : 1;
}

static void readPlain(LinkPort& p)
{
    struct iovec v[2];
    int n = spansToIov(ringFree(p.rx), kRxRoom, v);
    ssize_t got = linkReadv(p.in, v, n);
    if (got < 0)
        linkPortLoseCarrier(p);
    else
        ringFilled(p.rx, static_cast<size_t>(got));
}

// Into the receive ring, as the page's bytes; decoding only shrinks.
static void deliver(LinkPort& p, const uint8_t* d, size_t n)
{
    static uint8_t page[kRxRoom] IDLE_COLD;
    if (p.charset == LinkCharset::Utf8 && !p.passThrough) {
        n = charsetFromUtf8(p.u8, d, n, page);
        d = page;
    }
    for (size_t i = 0; i < n && !ringFull(p.rx); i++)
        ringPush(p.rx, d[i]);
}

// No more is read than the ring (or, while the terminal is asked, the room
// for its answer) can hold, and decoding only shrinks, so no received byte is
// ever dropped.
static void readDecoded(LinkPort& p)
{
    static uint8_t raw[kRxRoom] IDLE_COLD, data[kRxRoom] IDLE_COLD;
    struct iovec v = {raw, p.asking ? kAskRoom - p.askLen : ringRoom(p.rx)};
    ssize_t got = linkReadv(p.in, &v, 1);
    if (got < 0) {
        linkPortLoseCarrier(p);
        return;
    }
    size_t n = static_cast<size_t>(got);
    const uint8_t* d = raw;
    if (p.linkSpec.telnet) {
        n = telnetDecode(p.tn, raw, n, data);
        d = data;
    }
    if (p.asking) {
        std::memcpy(p.ask + p.askLen, d, n);
        p.askLen += n;
        return;
    }
    deliver(p, d, n);
}

void linkPortPrepareIn(LinkPort& p, struct pollfd* pfd, int* timeoutMs)
{
    pfd->fd = -1;
    if (!p.open || p.suspended)
        return;
    if (p.listenFd >= 0) {
        pfd->fd = p.listenFd;
        pfd->events = p.connecting ? POLLOUT : POLLIN;
        return;
    }
    if (!p.carrier)
        return;
    if (p.modemLines && *timeoutMs > kDcdPollMs)
        *timeoutMs = kDcdPollMs;
    // A full ring stops reading: the kernel's own flow control holds the caller.
    if (ringFull(p.rx) || (p.asking && p.askLen == kAskRoom))
        return;
    pfd->fd = p.in.fd;
    pfd->events = POLLIN;
}

void linkPortReadyIn(LinkPort& p, short revents)
{
    if (!p.open || p.suspended)
        return;
    if (p.listenFd >= 0) {
        if (p.connecting && (revents & (POLLOUT | POLLERR | POLLHUP)))
            finishConnect(p);
        else if (!p.connecting && (revents & POLLIN))
            acceptCaller(p);
        return;
    }
    if (!linkPortCarrier(p))
        return;
    if (p.modemLines && (linkModemLines(p.in.fd) & TIOCM_CAR) == 0) {
        linkPortLoseCarrier(p);
        return;
    }
    if ((revents & (POLLIN | POLLHUP | POLLERR)) == 0 || ringFull(p.rx) || (p.asking && p.askLen == kAskRoom))
        return;
    if (p.linkSpec.telnet || p.charset == LinkCharset::Utf8 || p.asking)
        readDecoded(p);
    else
        readPlain(p);
}

static bool pushPlain(LinkPort& p)
{
    struct iovec v[2];
    int n = spansToIov(ringData(p.tx), kTxRoom, v);
    ssize_t put = linkWritev(p.out, v, n);
    if (put < 0) {
        linkPortLoseCarrier(p);
        return false;
    }
    ringConsumed(p.tx, static_cast<size_t>(put));
    linkBacklogSent(p, static_cast<size_t>(put));
    return put > 0;
}

static bool usesWire(const LinkPort& p)
{
    return p.linkSpec.telnet || p.charset == LinkCharset::Utf8;
}

// Data bytes as the wire carries them: UTF-8 characters, telnet's IAC doubled.
static size_t encode(LinkPort& p, const uint8_t* in, size_t n, uint8_t* out)
{
    static uint8_t utf8[3 * kTxRoom] IDLE_COLD;
    bool u8 = p.charset == LinkCharset::Utf8 && !p.passThrough;
    if (!p.linkSpec.telnet)
        return u8 ? charsetToUtf8(in, n, out) : (std::memcpy(out, in, n), n);
    if (u8) {
        n = charsetToUtf8(in, n, utf8);
        in = utf8;
    }
    return telnetEncode(p.tn, in, n, out);
}

// Replies first, then data, each whole; the wire is refilled only once it has
// all gone, so nothing is ever put between the bytes of a doubled IAC or of
// one character.  The ring counts the door's bytes, whatever the wire takes.
static void fillWire(LinkPort& p)
{
    p.wireHead = 0;
    p.wireLen = p.linkSpec.telnet ? telnetTakeReplies(p.tn, p.wire, kWireRoom) : 0;
    size_t grows = (p.linkSpec.telnet ? 2 : 1) * (p.charset == LinkCharset::Utf8 ? 3 : 1);
    size_t take = (kWireRoom - p.wireLen) / grows;
    if (take > p.tx.count)
        take = p.tx.count;
    RingSpans d = ringData(p.tx);
    size_t first = d.n[0] < take ? d.n[0] : take;
    p.wireLen += encode(p, d.p[0], first, p.wire + p.wireLen);
    if (take > first)
        p.wireLen += encode(p, d.p[1], take - first, p.wire + p.wireLen);
    ringConsumed(p.tx, take);
}

static bool pushWire(LinkPort& p)
{
    if (p.wireHead == p.wireLen)
        fillWire(p);
    if (p.wireHead == p.wireLen)
        return false;
    struct iovec v = {p.wire + p.wireHead, p.wireLen - p.wireHead};
    ssize_t put = linkWritev(p.out, &v, 1);
    if (put < 0) {
        linkPortLoseCarrier(p);
        return false;
    }
    p.wireHead += static_cast<size_t>(put);
    linkBacklogSent(p, static_cast<size_t>(put));
    return put > 0;
}

bool linkPortPushOut(LinkPort& p)
{
    if (!p.carrier || p.suspended || !linkPortOutputPending(p))
        return false;
    bool moved = usesWire(p) ? pushWire(p) : pushPlain(p);
    if (moved)
        p.lastMoveMs = clockMonotonicMs();
    return moved;
}

void linkPortPrepareOut(LinkPort& p, struct pollfd* pfd, int*)
{
    pfd->fd = -1;
    if (!p.open || p.suspended || p.listenFd >= 0 || !p.carrier)
        return;
    // What is queued is written now: the link is non-blocking, and asking poll
    // first would cost a round for bytes it nearly always takes at once.  Not
    // while the program ends: a line that is gone must be seen (in the poll)
    // before the attribute reset is sent down it.
    if (!runtimeEnding())
        linkPortPushOut(p);
    // Watched even with nothing to send, so a hang-up on this end is seen;
    // a descriptor the input side watches (or stdout on the very tty stdin
    // is) already reports that there.
    bool inWatches = (p.out.fd == p.in.fd || p.out.sameTtyAs) && !ringFull(p.rx);
    if (inWatches && !linkPortOutputPending(p))
        return;
    pfd->fd = p.out.fd;
    pfd->events = linkPortOutputPending(p) ? POLLOUT : 0;
}

void linkPortReadyOut(LinkPort& p, short revents)
{
    if (!p.open || p.suspended || p.listenFd >= 0 || !p.carrier)
        return;
    if (revents & POLLOUT)
        linkPortPushOut(p);
    if (revents & (POLLHUP | POLLERR))
        linkPortLoseCarrier(p);
}

// --- line control ---

void linkPortSetLine(LinkPort& p, const LineParams& lp, bool breakOn)
{
    linkBacklogRate(p, lp.speed);
    // Only a line of our own has a rate to set; a host's pty or socket is
    // already at whatever rate it runs.
    if (!isDevice(p) || p.in.fd < 0)
        return;
    linkSetLine(p.in.fd, lp);
    linkSetBreak(p.in.fd, breakOn);
}

// Every other standard descriptor on the same line goes too: a pty hangs up
// only when the last descriptor of its slave side is closed.
static void hangUpSharers(LinkPort& p)
{
    for (int fd = 0; fd <= 2; fd++)
        if (fd != p.in.fd && fd != p.out.fd && !p.in.socket && fdSameOpenFile(fd, p.in.fd)) {
            LinkFd other;
            if (linkFdProbe(other, fd))
                linkHangUp(other);
        }
}

static void hangUp(LinkPort& p)
{
    linkFdGiveBack(p.out);
    linkFdGiveBack(p.in);
    if (p.ownsFd) {
        closeOwn(p);
    } else {
        hangUpSharers(p);
        linkHangUp(p.in);
        if (p.out.fd != p.in.fd)
            linkHangUp(p.out);
    }
    p.hungUp = true;
    linkPortLoseCarrier(p);
}

void linkPortDtr(LinkPort& p, bool raise)
{
    if (p.modemLines) {
        linkSetDtr(p.in.fd, raise);  // the modem hangs up and DCD follows
        return;
    }
    if (!raise && !p.hungUp && p.listenFd < 0 && p.in.fd >= 0)
        hangUp(p);
}

int linkPortKernelQueued(const LinkPort& p)
{
    if (!p.out.tty || p.hungUp || p.out.fd < 0)
        return 0;
    return linkOutputQueued(p.out.fd);
}

void linkPortDrain(LinkPort& p)
{
    if (p.out.tty && !p.hungUp && p.out.fd >= 0)
        linkDrain(p.out.fd);
}

// --- around a child program ---

void linkPortGiveBack(LinkPort& p)
{
    if (!p.hungUp) {
        bool device = isDevice(p) && p.in.tty;
        if (device)
            tcgetattr(p.in.fd, &p.doorModes);
        linkFdGiveBack(p.out);
        linkFdGiveBack(p.in);
        // A line of our own was opened without blocking (so that neither the
        // open nor the accept could wait): the child reads a blocking line, as
        // any program expects.
        if (p.ownsFd) {
            p.doorFlags = fcntl(p.in.fd, F_GETFL);
            if (p.doorFlags >= 0)
                fcntl(p.in.fd, F_SETFL, p.doorFlags & ~O_NONBLOCK);
        }
    }
    p.suspended = true;
}

void linkPortTakeBack(LinkPort& p)
{
    if (!p.hungUp) {
        if (p.ownsFd && p.doorFlags >= 0)
            fcntl(p.in.fd, F_SETFL, p.doorFlags);
        linkFdTake(p.in, isDevice(p));
        linkFdTake(p.out, isDevice(p));
        if (isDevice(p) && p.in.tty)
            tcsetattr(p.in.fd, TCSANOW, &p.doorModes);  // the rate the driver set, not the one found
    }
    p.suspended = false;
}
