#include "platform/fossil/fossil_driver.h"

#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/dos/clock.h"
#include "platform/fossil/link_io.h"
#include "platform/fossil/link_listen.h"
#include "platform/fossil/link_backlog.h"
#include "platform/fossil/link_port.h"
#include "platform/dos/log.h"
#include "platform/dos/pump.h"
#include "platform/dos/runtime.h"
#include "platform/dos/idle_memory.h"

// A door opens one port; a few more cost little and keep 04h honest for a
// program that opens two.
constexpr int kMaxOpenPorts = 4;
// One step of a wait for buffer room, input or a flush; the wait goes on
// while carrier lasts, this bounds each pump call and so how soon the kit's
// watch sees a sysop's key or the clock: the patience a caller who holds the
// line gets before the kit has its say (so on the clock's patience hook).
constexpr int kWaitStepMs = 100;
// A serial line's kernel queue has no event that says it drained: looked at this often.
constexpr int kKernelQueuePollMs = 10;
// While the run ends (the program's end, or the kit's last words from inside
// its watch over a held line) nothing else can end a wait: a caller that takes
// no byte for this long is treated as gone, and what was not sent is dropped.
// A slow line that still moves keeps its last output.
constexpr uint64_t kEndStallMs = 3000;
// How soon Ctrl-C at the sysop's terminal gives up the wait for a telnet caller.
constexpr int kListenStepMs = 250;
// A host that listens for its door is on this machine or next to it; one that
// has not answered by then is not coming.
constexpr uint64_t kConnectWaitMs = 10000;
// A terminal answers a cursor-position request at once, even across the
// world; one that has not by then is taken for one that never will.
constexpr uint64_t kAskCharsetMs = 1000;

static FossilEntry g_installed;
// Right after the state every wake-up touches: the first port's state and
// the start of its transmit ring (a whole menu's worth) share that state's
// last page, and the rest is never reached by an idle node.
static LinkPort g_ports[kMaxOpenPorts] IDLE_NEXT;
static void (*g_waitHook)();  // the kit's watch, run once the waits add up to a step
static LinkPort* g_heldBy;    // the port whose wait is running the kit's watch (or the end it began)

// A link the host named for a port, outside KAVREL_PORTS: by its text, or by a
// drop file's comm type and handle, which are looked at only when the port opens.
struct HostLink {
    bool set;
    uint16_t dx;
    bool byHandle;
    bool named;                   // the handle is /H's: the caller's line, whatever the comm type says
    int commType;
    long handle;
    bool bad;
    const char* why;
    LinkSpec link;
    char text[kLinkPathMax];      // as given, for messages
};
static HostLink g_host[kMaxOpenPorts] IDLE_COLD;

// --- the pump's sources, one pair per slot, each with its port as context ---

static LinkPort& portOf(void* context)
{
    return *static_cast<LinkPort*>(context);
}

static void prepareIn(void* c, struct pollfd* pfd, int* t) { linkPortPrepareIn(portOf(c), pfd, t); }
static void readyIn(void* c, short revents) { linkPortReadyIn(portOf(c), revents); }
static void prepareOut(void* c, struct pollfd* pfd, int* t) { linkPortPrepareOut(portOf(c), pfd, t); }
static void readyOut(void* c, short revents) { linkPortReadyOut(portOf(c), revents); }
// A key waits, or the caller has gone: either is for the kit to see now (the
// carrier watch of its key waits), so a wait for input ends for a hang-up too.
static bool keyWaiting(void* c)
{
    LinkPort& p = portOf(c);
    return !p.suspended && (!ringEmpty(p.rx) || (p.listenFd < 0 && !linkPortCarrier(p)));
}

static const PumpSource kInSources[] = {
    {prepareIn, readyIn, keyWaiting, &g_ports[0]},
    {prepareIn, readyIn, keyWaiting, &g_ports[1]},
    {prepareIn, readyIn, keyWaiting, &g_ports[2]},
    {prepareIn, readyIn, keyWaiting, &g_ports[3]},
};
static const PumpSource kOutSources[] = {
    {prepareOut, readyOut, nullptr, &g_ports[0]},
    {prepareOut, readyOut, nullptr, &g_ports[1]},
    {prepareOut, readyOut, nullptr, &g_ports[2]},
    {prepareOut, readyOut, nullptr, &g_ports[3]},
};
static_assert(sizeof kInSources / sizeof kInSources[0] == kMaxOpenPorts &&
                  sizeof kOutSources / sizeof kOutSources[0] == kMaxOpenPorts,
              "every port's slot has its pair of sources");
static_assert(sizeof kInSources / sizeof kInSources[0] + sizeof kOutSources / sizeof kOutSources[0] <=
                  kPumpLinkSources,
              "the pump has no room for every open port's link");

static int slotOf(const LinkPort& p)
{
    return static_cast<int>(&p - g_ports);
}

// --- messages for the sysop: the log, and a terminal on stderr too, where
// someone trying the door (telnet-listen) reads where to point the client ---

// What is wrong with the link settings goes to the log, or, while a setup
// check asks which link a port would be, to the check.
static void (*g_settingNotice)(const char* text);

[[gnu::format(printf, 1, 2)]] static void settingNotice(const char* format, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (g_settingNotice != nullptr)
        g_settingNotice(text);
    else
        logNotice("%s", text);
}

static void reportBadEntry(const char* entry, size_t len, const char* why)
{
    settingNotice("KAVREL_PORTS entry \"%.*s\" is not used: %s", static_cast<int>(len > 300 ? 300 : len), entry, why);
}

static const char* linkName(const LinkSpec& s, char* buf, size_t cap)
{
    const char* t = s.telnet && s.kind != LinkKind::Listen ? "telnet:" : "";
    switch (s.kind) {
    case LinkKind::Stdio: std::snprintf(buf, cap, "%sstdio", t); break;
    case LinkKind::Fd: std::snprintf(buf, cap, "%sfd:%d", t, s.fd); break;
    case LinkKind::Device: std::snprintf(buf, cap, "%s%s", t, s.path); break;
    case LinkKind::Listen: std::snprintf(buf, cap, "telnet-listen:%s", s.path); break;
    case LinkKind::Tcp: std::snprintf(buf, cap, "%stcp:%s", t, s.path); break;
    case LinkKind::Unix: std::snprintf(buf, cap, "%sunix:%s", t, s.path); break;
    }
    return buf;
}

// --- the ports ---

static LinkPort* g_lastPort;  // the port of the last call: nearly always the next one's too

static LinkPort* findPort(uint16_t dx)
{
    if (g_lastPort != nullptr && g_lastPort->open && g_lastPort->dx == dx)
        return g_lastPort;
    for (auto& p : g_ports)
        if (p.open && p.dx == dx)
            return g_lastPort = &p;
    return nullptr;
}

static LinkPort* freeSlot()
{
    for (auto& p : g_ports)
        if (!p.open)
            return &p;
    return nullptr;
}

// SIGHUP is carrier loss while a stdio or fd link is open, else the end of the run.
static void updateHangupClaim()
{
    bool any = false;
    for (auto& p : g_ports)
        any = any || (p.open && p.claimsHangup);
    runtimeClaimHangup(any);
}

// Whatever way the program ends, the links go back as they were found.
static void releaseAllPorts()
{
    for (auto& p : g_ports) {
        if (!p.open)
            continue;
        pumpUnregister(&kInSources[slotOf(p)]);
        pumpUnregister(&kOutSources[slotOf(p)]);
        linkPortClose(p);
    }
    updateHangupClaim();
}

static bool callerArrived(void* c)
{
    return !linkPortWaitingForCaller(portOf(c));
}

// Waits while ready(&p) is false, for at most ms (0: for good); Ctrl-C at the
// sysop's terminal gives up, SIGTERM and the like end the run as at any wait.
static void waitFor(LinkPort& p, bool (*ready)(void*), uint64_t ms)
{
    uint64_t until = ms > 0 ? clockMonotonicMs() + ms : UINT64_MAX;
    for (uint64_t now = clockMonotonicMs(); now < until && !ready(&p); now = clockMonotonicMs()) {
        runtimeCheckBreak();
        uint64_t left = until - now;
        pumpWaitUntil(left < kListenStepMs ? static_cast<int>(left) : kListenStepMs, ready, &p);
    }
}

// Anyone can try the door with a telnet client: say where to point it.
static void waitForCaller(LinkPort& p)
{
    char host[kLinkPathMax];
    std::snprintf(host, sizeof host, "%s", p.linkSpec.path);
    char* colon = std::strrchr(host, ':');
    if (colon != nullptr)
        *colon = '\0';
    logNotice("COM%u: waiting for a telnet caller on %s:%u", p.dx + 1u, host, linkListenPort(p.listenFd));
    waitFor(p, callerArrived, 0);
}

// tcp: and unix: the port is usable once the host has taken the connection.
static bool connectHost(LinkPort& p)
{
    waitFor(p, callerArrived, kConnectWaitMs);
    if (linkPortWaitingForCaller(p))
        linkPortError = "the host did not answer";
    return !linkPortWaitingForCaller(p) && !linkPortConnectFailed(p);
}

// --- which link a port is ---

static HostLink* hostLinkFor(uint16_t dx)
{
    for (auto& h : g_host)
        if (h.set && h.dx == dx)
            return &h;
    return nullptr;
}

// A slot for the port's host link: the port's own, else a free one, else the
// oldest (a door names one port).
static HostLink& hostSlot(uint16_t dx)
{
    HostLink* h = hostLinkFor(dx);
    for (auto& f : g_host)
        if (h == nullptr && !f.set)
            h = &f;
    if (h == nullptr)
        h = &g_host[0];
    std::memset(h, 0, sizeof *h);
    h->set = true;
    h->dx = dx;
    return *h;
}

// Why a handle of 0-2 cannot be stdio, or nullptr when stdio carries the
// caller: the door's own descriptors name the caller only where stdin and
// stdout are the caller's line (/H2 must not draw the menu into the host's log).
static const char* stdioNoCaller()
{
    static char why[160] IDLE_COLD;
    for (int fd = 0; fd <= 1; fd++)
        if (const char* what = linkFdNoCaller(fd)) {
            std::snprintf(why, sizeof why, "std%s is %s, which carries no caller", fd == 0 ? "in" : "out", what);
            return why;
        }
    return nullptr;
}

// What a comm type and handle mean on Linux.  Hosts that hand the socket over
// give its descriptor; hosts that run the door on a pty and relay it write a
// handle that means nothing here (-1, or their own socket's number, which may
// be closed, or open because they leaked it).  A handle the door can use is
// one the host left open across exec (the door's own are all close-on-exec),
// and the port's open refuses it unless it carries a caller.  /H names the
// caller's line outright: it wins over comm type 0 and over a terminal the
// host made for the door.  False when the handle cannot be the caller's line.
static bool linkFromHandle(const HostLink& h, LinkSpec& s, const char** why)
{
    std::memset(&s, 0, sizeof s);
    s.kind = LinkKind::Stdio;
    bool driversType = h.commType == 1 || h.commType == 2;
    if ((!h.named && !driversType) || h.handle < 0)
        return true;  // comm type 0: the caller on stdio; -1 is stdio too
    if (h.handle <= 2) {
        *why = stdioNoCaller();
        return *why == nullptr;
    }
    int fd = h.handle > 65535 ? -1 : static_cast<int>(h.handle);
    if (!h.named && linkFdInherited(fd) != 1)
        return true;  // a relaying host's own number: nothing of the door's
    if (!h.named && linkStdioIsOwnTerminal()) {
        settingNotice("COM%u: handle %ld passed over: stdin is the terminal the host made for this door "
                  "(the door leads its session on it), so the caller is on stdio",
                  h.dx + 1u, h.handle);
        return true;
    }
    LinkFd probe;
    linkFdProbe(probe, fd);
    s.kind = LinkKind::Fd;
    s.fd = fd;
    // A drop file's socket is a caller's telnet connection; /H with another
    // drop file names the descriptor as fd:N does.
    s.telnet = probe.socket && h.commType >= 0;
    s.serialLine = probe.tty && h.commType == 1;
    return true;
}

static bool hostLookUp(HostLink& h, LinkSpec& linkSpec)
{
    if (h.byHandle) {
        const char* why = nullptr;
        if (linkFromHandle(h, linkSpec, &why))
            return true;
        settingNotice("COM%u: the host's handle %ld is not used: %s", h.dx + 1u, h.handle, why);
        return false;
    }
    if (h.bad) {
        settingNotice("COM%u: the host's link \"%s\" is not used: %s", h.dx + 1u, h.text, h.why);
        return false;
    }
    linkSpec = h.link;
    return true;
}

static LinkCharset charsetDefault()
{
    const char* e = std::getenv("KAVREL_CHARSET");
    LinkCharset c = LinkCharset::Cp437;
    if (e != nullptr && *e != '\0' && !linkCharsetParse(e, c))
        settingNotice("KAVREL_CHARSET=%.40s is not used: it is cp437, utf8 or auto", e);
    return c;
}

static bool answeredOrGone(void* c)
{
    return linkPortAnswered(portOf(c)) || !portOf(c).carrier;
}

// auto: asked once, before the door writes anything.
static void askCharset(LinkPort& p)
{
    linkPortAskCharset(p);
    waitFor(p, answeredOrGone, clockPatience(kAskCharsetMs));
    linkPortEndAsk(p);
}

// KAVREL_PORTS first where it names the port, then what the host named, then
// the map's default for a port it does not name.  The map is read afresh for
// each port, on the stack: start-up's stack goes back to the system before the
// door first sleeps.
static bool lookUpLink(uint16_t dx, LinkSpec& linkSpec)
{
    PortMap map;
    portMapParse(std::getenv("KAVREL_PORTS"), map, reportBadEntry);
    HostLink* h = hostLinkFor(dx);
    bool found;
    if (!portMapNames(map, dx) && h != nullptr) {
        found = hostLookUp(*h, linkSpec);
    } else {
        found = portMapLookup(map, dx, linkSpec);
        if (!found && !portMapNames(map, dx))
            settingNotice("COM%u is not named in KAVREL_PORTS, which has an entry for no port", dx + 1u);
    }
    if (found && linkSpec.charset == LinkCharset::Unset)
        linkSpec.charset = charsetDefault();
    return found;
}

static const char* charsetName(LinkCharset c)
{
    return c == LinkCharset::Utf8 ? "utf8:" : c == LinkCharset::Auto ? "auto:" : "cp437:";
}

static void reportNothing(const char*, size_t, const char*) {}

bool fossilDriverPlannedLink(uint16_t dx, char* link, size_t cap, bool* mapNamesPort, void (*notice)(const char*))
{
    PortMap map;
    portMapParse(std::getenv("KAVREL_PORTS"), map, reportNothing);  // the look-up below reports
    *mapNamesPort = portMapNames(map, dx);
    g_settingNotice = notice;
    LinkSpec planned;
    bool found = lookUpLink(dx, planned);
    // A descriptor that is not open here is the host's to hand over when it
    // starts the door; one that is open must carry a caller, as the open asks.
    bool fdLink = found && planned.kind == LinkKind::Fd;
    if (fdLink && fcntl(planned.fd, F_GETFD) < 0) {
        settingNotice("COM%u=fd:%d: not open here; the host must hand it over when it starts the door", dx + 1u,
                      planned.fd);
    } else if (const char* refused = fdLink ? linkFdRefusal(planned.fd) : nullptr) {
        settingNotice("COM%u=fd:%d: %s", dx + 1u, planned.fd, refused);
        found = false;
    }
    g_settingNotice = nullptr;
    link[0] = '\0';
    if (found) {
        char name[kLinkPathMax + 32];
        std::snprintf(link, cap, "%s%s", charsetName(planned.charset), linkName(planned, name, sizeof name));
    }
    return found;
}

static void closePort(LinkPort& p);

static LinkPort* openPort(uint16_t dx)
{
    LinkSpec linkSpec;
    if (!lookUpLink(dx, linkSpec))
        return nullptr;
    char name[kLinkPathMax + 32];
    LinkPort* p = freeSlot();
    if (p == nullptr) {
        logNotice("COM%u=%s: no room for another open port", dx + 1u, linkName(linkSpec, name, sizeof name));
        return nullptr;
    }
    if (!linkPortOpen(*p, linkSpec, dx)) {
        logNotice("COM%u=%s: %s", dx + 1u, linkName(linkSpec, name, sizeof name), linkPortError);
        return nullptr;
    }
    pumpRegister(&kInSources[slotOf(*p)]);
    pumpRegister(&kOutSources[slotOf(*p)]);
    runtimeAddFinalizer(releaseAllPorts);
    updateHangupClaim();
    if (linkSpec.kind == LinkKind::Tcp || linkSpec.kind == LinkKind::Unix) {
        if (!connectHost(*p)) {
            logNotice("COM%u=%s: %s", dx + 1u, linkName(linkSpec, name, sizeof name), linkPortError);
            closePort(*p);
            return nullptr;
        }
        updateHangupClaim();  // the connection is the caller's line now
    }
    if (linkPortWaitingForCaller(*p))
        waitForCaller(*p);
    if (linkSpec.charset == LinkCharset::Auto)
        askCharset(*p);
    return p;
}

static void closePort(LinkPort& p)
{
    pumpUnregister(&kInSources[slotOf(p)]);
    pumpUnregister(&kOutSources[slotOf(p)]);
    linkPortClose(p);
    updateHangupClaim();
}

// --- waits: each pumps, so the link moves and signals are acted on ---

// How long the line has not moved.  A fresh wait counts from its own start;
// a wait inside the kit's watch counts from the line's last move, since the
// line has held the door all along.
static uint64_t stillFor(LinkPort& p)
{
    return clockMonotonicMs() - p.lastMoveMs;
}

static void startWait(LinkPort& p)
{
    if (g_heldBy != &p)
        p.lastMoveMs = clockMonotonicMs();
}

// The line is given up once it has stalled while the run ends: at the
// program's end, or inside the kit's watch over this same line, whose output
// there (its last words as it ends the run) could only wait on what holds the
// door.
static bool givingUp(LinkPort& p)
{
    return (g_heldBy == &p || runtimeEnding()) && stillFor(p) > clockPatience(kEndStallMs);
}

// The kit's say once the driver's waits have added up to a step since it
// last had it, whether one wait lasted that long or many short ones did (a
// caller who reads a byte now and then).  Not once the program ends: nothing
// may start another end then.
static uint64_t g_waitedMs;

static void waited(LinkPort& p, uint64_t since)
{
    g_waitedMs += clockMonotonicMs() - since;
    if (g_waitedMs < clockPatience(kWaitStepMs) || g_waitHook == nullptr || g_heldBy != nullptr ||
        runtimeEnding())
        return;
    g_waitedMs = 0;
    g_heldBy = &p;
    g_waitHook();
    g_heldBy = nullptr;
}

static bool roomOrDead(void* c)
{
    return !ringFull(portOf(c).tx) || !portOf(c).carrier;
}

static bool sentOrDead(void* c)
{
    return !linkPortOutputPending(portOf(c)) || !portOf(c).carrier;
}

static bool inputOrDead(void* c)
{
    return !ringEmpty(portOf(c).rx) || !portOf(c).carrier;
}

// Waits while carrier lasts and cond(&p) is false.  A caller who reads
// nothing yet stays connected would hold the door here for good, so
// Ctrl-Break is acted on as at any other output, and the kit watches its
// limits and the sysop's keys meanwhile.
static void waitOn(LinkPort& p, bool (*cond)(void*))
{
    startWait(p);
    while (linkPortCarrier(p) && !p.suspended) {
        if (cond(&p))
            return;
        if (givingUp(p)) {
            linkPortLoseCarrier(p);
            return;
        }
        runtimeCheckBreak();
        uint64_t since = clockMonotonicMs();
        pumpWaitUntil(static_cast<int>(clockPatience(kWaitStepMs)), cond, &p);
        waited(p, since);
    }
}

static void transmit(LinkPort& p, uint8_t b)
{
    // With the caller gone output is thrown away, so a dead line never hangs the door.
    if (!linkPortCarrier(p))
        return;
    if (ringFull(p.tx))
        waitOn(p, roomOrDead);
    if (p.carrier && !ringFull(p.tx))
        ringPush(p.tx, b);
}

// The kernel's queue for a serial line (a tty's output buffer) until it is
// empty, watched as waitOn watches the ring.
static void flushKernelQueue(LinkPort& p)
{
    int before = linkPortKernelQueued(p);
    startWait(p);
    while (linkPortCarrier(p) && !p.suspended) {
        int queued = linkPortKernelQueued(p);
        if (queued <= 0)
            return;
        if (queued < before) {
            before = queued;
            p.lastMoveMs = clockMonotonicMs();
        }
        if (givingUp(p)) {
            linkPortLoseCarrier(p);
            return;
        }
        runtimeCheckBreak();
        uint64_t since = clockMonotonicMs();
        pumpWait(kKernelQueuePollMs, false);
        waited(p, since);
    }
}

// Everything queued goes out, then the kernel's own queue for a serial line.
static void flush(LinkPort& p)
{
    waitOn(p, sentOrDead);
    flushKernelQueue(p);
    if (p.carrier)
        linkPortDrain(p);
}

// --- the functions ---

// Carrier detect as last checked.  Output is empty once the caller can have
// seen all of it, not only once the ring has passed it to the kernel.
static uint16_t statusBits(LinkPort& p)
{
    uint8_t ah = static_cast<uint8_t>((ringEmpty(p.rx) ? 0 : kFossilDataReady) |
                                      (ringFull(p.tx) ? 0 : kFossilRoomToSend) |
                                      (linkBacklogHeld(p) ? 0 : kFossilOutputEmpty));
    uint8_t al = static_cast<uint8_t>(kFossilAlwaysSet | (p.carrier ? kFossilCarrierDetect : 0));
    return regPair(ah, al);
}

static uint16_t status(LinkPort& p)
{
    linkPortCarrier(p);
    return statusBits(p);
}

// Function 00h's rate in bits 7-5 of AL.
static speed_t rateFromCode(uint8_t al)
{
    static const speed_t kRates[8] = {B19200, B38400, B300, B600, B1200, B2400, B4800, B9600};
    return kRates[al >> 5];
}

static LineParams paramsFrom00h(uint8_t al)
{
    LineParams lp;
    lp.speed = rateFromCode(al);
    lp.dataBits = 5 + (al & 0x03);
    lp.stopBits = (al & 0x04) ? 2 : 1;
    static const char kParity[4] = {'N', 'O', 'N', 'E'};
    lp.parity = kParity[(al >> 3) & 0x03];
    return lp;
}

// Function 1Eh's rate in CL; a rate termios has no name for keeps the current one.
static speed_t rateFrom1Eh(uint8_t cl)
{
    static const speed_t kLow[9] = {B110, B150, B300, B600, B1200, B2400, B4800, B9600, B19200};
    if (cl <= 8)
        return kLow[cl];
    switch (cl) {
    case 0x81: return B38400;
    case 0x82: return B57600;
    case 0x84: return B115200;
    default: return B0;
    }
}

static LineParams paramsFrom1Eh(const FossilRegs& r)
{
    LineParams lp;
    lp.speed = rateFrom1Eh(regLow(r.cx));
    lp.dataBits = 5 + (regHigh(r.cx) & 0x03);
    lp.stopBits = regLow(r.bx) ? 2 : 1;
    static const char kParity[5] = {'N', 'O', 'E', 'M', 'S'};
    lp.parity = regHigh(r.bx) < 5 ? kParity[regHigh(r.bx)] : 'N';
    return lp;
}

static void fnInit(FossilRegs& r)
{
    LinkPort* p = findPort(r.dx);
    if (p == nullptr)
        p = openPort(r.dx);
    if (p == nullptr) {
        r.ax = 0;
        return;
    }
    r.ax = kFossilSignature;
    r.bx = regPair(5, kFossilExtendedLineControl);  // FOSSIL revision 5; functions up to 1Eh
}

static void fnReceive(FossilRegs& r, LinkPort& p)
{
    if (ringEmpty(p.rx))
        waitOn(p, inputOrDead);
    r.ax = ringEmpty(p.rx) ? regPair(kFossilTimedOut, 0) : ringPop(p.rx);
}

static void dispatch(FossilRegs& r, LinkPort& p)
{
    switch (regHigh(r.ax)) {
    case kFossilSetBaudRate:
        linkPortSetLine(p, paramsFrom00h(regLow(r.ax)), false);
        r.ax = status(p);
        break;
    case kFossilTransmit:
        transmit(p, regLow(r.ax));
        r.ax = statusBits(p);
        break;
    case kFossilReceive: fnReceive(r, p); break;
    case kFossilRequestStatus: r.ax = status(p); break;
    case kFossilDeinitialise: closePort(p); break;
    case kFossilSetDtr: linkPortDtr(p, regLow(r.ax) != 0); break;
    case kFossilFlushOutput: flush(p); break;
    case kFossilPurgeOutput:
        ringClear(p.tx);  // telnet's wire bytes stay: half a command would garble the stream
        break;
    case kFossilExtendedLineControl:
        linkPortSetLine(p, paramsFrom1Eh(r), regLow(r.ax) != 0);
        r.ax = status(p);
        break;
    default: break;
    }
}

void fossilDriverInstall(FossilEntry entry) { g_installed = entry; }

void fossilDriverSetWaitHook(void (*hook)()) { g_waitHook = hook; }

// The kit sends every byte as a call of its own, so a byte for the port of
// the last call, with room for it in the ring, takes this short way; it does
// what transmit and statusBits do, and anything else goes the long way.
static bool transmitFast(FossilRegs& r)
{
    LinkPort* p = g_lastPort;
    if (regHigh(r.ax) != kFossilTransmit || p == nullptr || !p->open || p->dx != r.dx || ringFull(p->tx) ||
        !linkPortCarrier(*p))
        return false;
    ringPush(p->tx, regLow(r.ax));
    r.ax = regPair(static_cast<uint8_t>((ringEmpty(p->rx) ? 0 : kFossilDataReady) |
                                        (ringFull(p->tx) ? 0 : kFossilRoomToSend)),
                   static_cast<uint8_t>(kFossilAlwaysSet | kFossilCarrierDetect));
    return true;
}

// Every other call to our own driver, and a byte that must wait or finds no carrier.
[[gnu::noinline]] static void int14Slow(FossilRegs& r)
{
    if (regHigh(r.ax) == kFossilInitialise) {
        fnInit(r);
        return;
    }
    LinkPort* p = findPort(r.dx);
    if (p != nullptr) {
        dispatch(r, *p);
        return;
    }
    // A port not open: no carrier, nothing moves.
    switch (regHigh(r.ax)) {
    case kFossilRequestStatus: r.ax = 0; break;
    case kFossilSetBaudRate:
    case kFossilTransmit:
    case kFossilReceive:
    case kFossilExtendedLineControl: r.ax = regPair(kFossilTimedOut, 0); break;
    default: break;
    }
}

// A status request for the port of the last call takes a short way too: the
// kit asks three times a spinner step (output empty, carrier, a key).
static bool statusFast(FossilRegs& r)
{
    LinkPort* p = g_lastPort;
    if (regHigh(r.ax) != kFossilRequestStatus || p == nullptr || !p->open || p->dx != r.dx)
        return false;
    r.ax = status(*p);
    return true;
}

void int14(FossilRegs& r)
{
    if (g_installed != nullptr)
        g_installed(r);
    else if (!transmitFast(r) && !statusFast(r))
        int14Slow(r);
}

void fossilDriverSuspend()
{
    for (auto& p : g_ports) {
        if (!p.open || p.suspended)
            continue;
        flush(p);
        linkPortGiveBack(p);
    }
}

void fossilDriverResume()
{
    for (auto& p : g_ports)
        if (p.open && p.suspended)
            linkPortTakeBack(p);
}

static LinkPort* callerPort()
{
    for (auto& p : g_ports)
        if (p.open && p.in.fd >= 0 && p.out.fd >= 0)
            return &p;
    return nullptr;
}

bool fossilDriverChildLine(int* inFd, int* outFd)
{
    LinkPort* p = callerPort();
    if (p == nullptr)
        return false;
    *inFd = p->in.fd;
    *outFd = p->out.fd;
    return true;
}

bool fossilDriverChildLineHasCarrierLine()
{
    LinkPort* p = callerPort();
    return p != nullptr && p->modemLines;
}

// --- a relayed child ---

static LinkPort* g_relay;

bool fossilDriverRelayBegin(bool* utf8)
{
    g_relay = callerPort();
    if (g_relay == nullptr)
        return false;
    flush(*g_relay);  // the door's own bytes are converted on the way out; the child's are not
    g_relay->passThrough = true;
    *utf8 = g_relay->charset == LinkCharset::Utf8;
    return true;
}

size_t fossilDriverRelayTake(uint8_t* out, size_t cap)
{
    size_t n = 0;
    while (g_relay != nullptr && n < cap && !ringEmpty(g_relay->rx))
        out[n++] = ringPop(g_relay->rx);
    return n;
}

size_t fossilDriverRelayRoom()
{
    return g_relay != nullptr && g_relay->carrier ? ringRoom(g_relay->tx) : 0;
}

void fossilDriverRelayPut(const uint8_t* bytes, size_t n)
{
    if (g_relay == nullptr || !linkPortCarrier(*g_relay))
        return;
    for (size_t i = 0; i < n && !ringFull(g_relay->tx); i++)
        ringPush(g_relay->tx, bytes[i]);
    linkPortPushOut(*g_relay);
}

bool fossilDriverCallerWindow(int* columns, int* rows)
{
    LinkPort* p = g_relay != nullptr ? g_relay : callerPort();
    if (p == nullptr || !p->linkSpec.telnet || p->tn.rows == 0 || p->tn.columns == 0)
        return false;
    *columns = p->tn.columns;
    *rows = p->tn.rows;
    return true;
}

bool fossilDriverRelayCarrier()
{
    return g_relay != nullptr && linkPortCarrier(*g_relay);
}

void fossilDriverRelayEnd()
{
    if (g_relay == nullptr)
        return;
    flush(*g_relay);
    g_relay->passThrough = false;
    g_relay = nullptr;
}

bool fossilDriverLinkName(uint16_t dx, char* out, size_t cap)
{
    LinkPort* p = findPort(dx);
    if (p == nullptr)
        return false;
    linkName(p->linkSpec, out, cap);
    return true;
}

void fossilDriverHostLink(uint16_t dx, const char* linkText)
{
    HostLink& h = hostSlot(dx);
    const char* text = linkText != nullptr ? linkText : "";
    std::snprintf(h.text, sizeof h.text, "%s", text);
    // As in KAVREL_PORTS, a link too long to hold is refused, not cut.
    h.bad = std::strlen(text) >= sizeof h.text || !linkSpecParse(h.text, std::strlen(h.text), h.link, &h.why);
    if (std::strlen(text) >= sizeof h.text)
        h.why = "the link is too long";
}

void fossilDriverHostHandle(uint16_t dx, int commType, long handle, bool named)
{
    HostLink& h = hostSlot(dx);
    h.byHandle = true;
    h.named = named;
    h.commType = commType;
    h.handle = handle;
}
