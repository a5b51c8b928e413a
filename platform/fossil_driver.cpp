#include "platform/fossil_driver.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/link_listen.h"
#include "platform/link_port.h"
#include "platform/log.h"
#include "platform/pump.h"
#include "platform/runtime.h"

// A door opens one port; a few more cost little and keep 04h honest for a
// program that opens two.
constexpr int kMaxOpenPorts = 4;
// One step of a wait for buffer room, input or a flush; the wait goes on
// while carrier lasts, this only bounds each pump call.
constexpr int kWaitStepMs = 1000;
// During the program's end nothing else can end a wait: a caller that takes
// no byte for this long is treated as gone.
constexpr uint64_t kExitStallMs = 3000;
// How soon Ctrl-C at the sysop's terminal gives up the wait for a telnet caller.
constexpr int kListenStepMs = 250;

static FossilEntry g_installed;
static LinkPort g_ports[kMaxOpenPorts];
static PortMap g_map;
static LinkPort* g_waiting;   // the port a wait below is about

// --- the pump's sources, one pair per slot ---

template <int I> static void prepareIn(struct pollfd* pfd, int* t) { linkPortPrepareIn(g_ports[I], pfd, t); }
template <int I> static void readyIn(short revents) { linkPortReadyIn(g_ports[I], revents); }
template <int I> static void prepareOut(struct pollfd* pfd, int* t) { linkPortPrepareOut(g_ports[I], pfd, t); }
template <int I> static void readyOut(short revents) { linkPortReadyOut(g_ports[I], revents); }
template <int I> static bool keyWaiting() { return !g_ports[I].suspended && !ringEmpty(g_ports[I].rx); }

static const PumpSource kInSources[kMaxOpenPorts] = {
    {prepareIn<0>, readyIn<0>, keyWaiting<0>},
    {prepareIn<1>, readyIn<1>, keyWaiting<1>},
    {prepareIn<2>, readyIn<2>, keyWaiting<2>},
    {prepareIn<3>, readyIn<3>, keyWaiting<3>},
};
static const PumpSource kOutSources[kMaxOpenPorts] = {
    {prepareOut<0>, readyOut<0>, nullptr},
    {prepareOut<1>, readyOut<1>, nullptr},
    {prepareOut<2>, readyOut<2>, nullptr},
    {prepareOut<3>, readyOut<3>, nullptr},
};

static int slotOf(const LinkPort& p)
{
    return static_cast<int>(&p - g_ports);
}

// --- messages for the sysop: the log, and a terminal on stderr too, where
// someone trying the door (telnet-listen) reads where to point the client ---

static void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
static void say(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    logNoticeV(fmt, ap);
    va_end(ap);
}

static void reportBadEntry(const char* entry, size_t len, const char* why)
{
    say("KAVREL_PORTS entry \"%.*s\" is not used: %s", static_cast<int>(len > 300 ? 300 : len), entry, why);
}

static const char* linkName(const LinkSpec& s, char* buf, size_t cap)
{
    const char* t = s.telnet && s.kind != LinkKind::Listen ? "telnet:" : "";
    switch (s.kind) {
    case LinkKind::Stdio: std::snprintf(buf, cap, "%sstdio", t); break;
    case LinkKind::Fd: std::snprintf(buf, cap, "%sfd:%d", t, s.fd); break;
    case LinkKind::Device: std::snprintf(buf, cap, "%s%s", t, s.path); break;
    case LinkKind::Listen: std::snprintf(buf, cap, "telnet-listen:%s", s.path); break;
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

static bool callerArrived()
{
    return !linkPortWaitingForCaller(*g_waiting);
}

// Anyone can try the door with a telnet client: say where to point it.
static void waitForCaller(LinkPort& p)
{
    char host[kLinkPathMax];
    std::snprintf(host, sizeof host, "%s", p.linkSpec.path);
    char* colon = std::strrchr(host, ':');
    if (colon != nullptr)
        *colon = '\0';
    say("COM%u: waiting for a telnet caller on %s:%u", p.dx + 1u, host, linkListenPort(p.listenFd));
    while (linkPortWaitingForCaller(p)) {
        runtimeCheckBreak();  // Ctrl-C at the sysop's terminal gives up the wait
        g_waiting = &p;
        pumpWaitUntil(kListenStepMs, callerArrived);
    }
}

static bool lookUpLink(uint16_t dx, LinkSpec& linkSpec)
{
    portMapParse(std::getenv("KAVREL_PORTS"), g_map, reportBadEntry);
    if (portMapLookup(g_map, dx, linkSpec))
        return true;
    bool named = false;
    for (int i = 0; i < g_map.count; i++)
        named = named || g_map.entry[i].dx == dx;
    if (!named)
        say("COM%u is not named in KAVREL_PORTS, which has an entry for no port", dx + 1u);
    return false;
}

static LinkPort* openPort(uint16_t dx)
{
    LinkSpec linkSpec;
    if (!lookUpLink(dx, linkSpec))
        return nullptr;
    char name[kLinkPathMax + 32];
    LinkPort* p = freeSlot();
    if (p == nullptr) {
        say("COM%u=%s: no room for another open port", dx + 1u, linkName(linkSpec, name, sizeof name));
        return nullptr;
    }
    if (!linkPortOpen(*p, linkSpec, dx)) {
        say("COM%u=%s: %s", dx + 1u, linkName(linkSpec, name, sizeof name), linkPortError);
        return nullptr;
    }
    pumpRegister(&kInSources[slotOf(*p)]);
    pumpRegister(&kOutSources[slotOf(*p)]);
    runtimeAddFinalizer(releaseAllPorts);
    updateHangupClaim();
    if (linkPortWaitingForCaller(*p))
        waitForCaller(*p);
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

static bool stalledAtExit(LinkPort& p)
{
    return runtimeEnding() && clockMonotonicMs() - p.lastMoveMs > kExitStallMs;
}

static bool roomOrDead()
{
    return !ringFull(g_waiting->tx) || !g_waiting->carrier;
}

static bool sentOrDead()
{
    return !linkPortOutputPending(*g_waiting) || !g_waiting->carrier;
}

static bool inputOrDead()
{
    return !ringEmpty(g_waiting->rx) || !g_waiting->carrier;
}

// Waits while carrier lasts and cond is false; a line that stalls while the
// program ends is given up.  A caller who reads nothing yet stays connected
// would hold the door here for good, so Ctrl-Break is acted on as it is at
// any other output.
static void waitOn(LinkPort& p, bool (*cond)())
{
    p.lastMoveMs = clockMonotonicMs();
    while (linkPortCarrier(p) && !p.suspended) {
        g_waiting = &p;
        if (cond())
            return;
        runtimeCheckBreak();
        pumpWaitUntil(kWaitStepMs, cond);
        if (stalledAtExit(p))
            linkPortLoseCarrier(p);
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

// Everything queued goes out, then the kernel's own queue for a serial line.
static void flush(LinkPort& p)
{
    waitOn(p, sentOrDead);
    int before = linkPortKernelQueued(p);
    p.lastMoveMs = clockMonotonicMs();
    while (linkPortCarrier(p) && !p.suspended) {
        int queued = linkPortKernelQueued(p);
        if (queued <= 0)
            break;
        if (queued < before) {
            before = queued;
            p.lastMoveMs = clockMonotonicMs();
        }
        if (stalledAtExit(p)) {
            linkPortLoseCarrier(p);
            break;
        }
        pumpWait(10, false);
    }
    if (p.carrier)
        linkPortDrain(p);
}

// --- the functions ---

// AH: bit 0 data ready, bit 5 room to transmit, bit 6 transmitter empty.
// AL: bit 3 always set, bit 7 carrier detect (as last checked).
static uint16_t statusBits(const LinkPort& p)
{
    uint8_t ah = static_cast<uint8_t>((ringEmpty(p.rx) ? 0 : 0x01) | (ringFull(p.tx) ? 0 : 0x20) |
                                      (linkPortOutputPending(p) ? 0 : 0x40));
    uint8_t al = static_cast<uint8_t>(0x08 | (p.carrier ? 0x80 : 0));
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
    r.bx = regPair(5, 0x1E);  // FOSSIL revision 5; functions up to 1Eh
}

static void fnReceive(FossilRegs& r, LinkPort& p)
{
    if (ringEmpty(p.rx))
        waitOn(p, inputOrDead);
    r.ax = ringEmpty(p.rx) ? regPair(0x80, 0) : ringPop(p.rx);
}

static void dispatch(FossilRegs& r, LinkPort& p)
{
    switch (regHigh(r.ax)) {
    case 0x00:
        linkPortSetLine(p, paramsFrom00h(regLow(r.ax)), false);
        r.ax = status(p);
        break;
    case 0x01:
        transmit(p, regLow(r.ax));
        r.ax = statusBits(p);
        break;
    case 0x02: fnReceive(r, p); break;
    case 0x03: r.ax = status(p); break;
    case 0x05: closePort(p); break;
    case 0x06: linkPortDtr(p, regLow(r.ax) != 0); break;
    case 0x08: flush(p); break;
    case 0x09: ringClear(p.tx); break;  // telnet's wire bytes stay: half a command would garble the stream
    case 0x1E:
        linkPortSetLine(p, paramsFrom1Eh(r), regLow(r.ax) != 0);
        r.ax = status(p);
        break;
    default: break;
    }
}

void fossilDriverInstall(FossilEntry entry) { g_installed = entry; }

void int14(FossilRegs& r)
{
    if (g_installed != nullptr) {
        g_installed(r);
        return;
    }
    if (regHigh(r.ax) == 0x04) {
        fnInit(r);
        return;
    }
    LinkPort* p = findPort(r.dx);
    if (p != nullptr) {
        dispatch(r, *p);
        return;
    }
    uint8_t fn = regHigh(r.ax);
    if (fn == 0x00 || fn == 0x01 || fn == 0x02 || fn == 0x03 || fn == 0x1E)
        r.ax = fn == 0x03 ? 0 : regPair(0x80, 0);  // a port not open: no carrier, nothing moves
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

bool fossilDriverUsesStdout()
{
    for (auto& p : g_ports)
        if (p.open && p.usesStdout)
            return true;
    return false;
}

bool fossilDriverUsesStdin()
{
    for (auto& p : g_ports)
        if (p.open && p.usesStdin)
            return true;
    return false;
}

bool fossilDriverAnyPortOpen()
{
    for (auto& p : g_ports)
        if (p.open)
            return true;
    return false;
}

bool fossilDriverLinkName(uint16_t dx, char* out, size_t cap)
{
    LinkPort* p = findPort(dx);
    if (p == nullptr)
        return false;
    linkName(p->linkSpec, out, cap);
    return true;
}

// Not yet taken into the port map: every port is as KAVREL_PORTS says.
void fossilDriverHostLink(uint16_t dx, const char* linkText)
{
    (void)dx;
    (void)linkText;
}

void fossilDriverHostHandle(uint16_t dx, int commType, long handle)
{
    (void)dx;
    (void)commType;
    (void)handle;
}
