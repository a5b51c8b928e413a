#include "monitor/door_end.h"

#include <cstdio>
#include <cstring>
#include <poll.h>

#include "platform/dos/clock.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/dos/log.h"
#include "monitor/protocol.h"
#include "monitor/node_socket.h"
#include "platform/dos/pump.h"
#include "platform/dos/runtime.h"
#include "platform/dos/idle_memory.h"

namespace {

// Room for the attached monitors and for listings that come meanwhile.
constexpr int kSlots = kMonitorMaxAttached + 2;
// A connection that has not said hello by then holds a slot for nothing.
constexpr uint64_t kHelloWaitMs = 2000;
// Read per wake, so that a monitor pasting a flood of keys cannot hold the door.
constexpr size_t kReadChunk = 256;
// A first answer is an info and a whole screen.
constexpr size_t kOutRoom = kMonitorMaxInfo + kMonitorMaxMessage;

enum class Stage : uint8_t { Free, Hello, Attached };

struct Client {
    int fd;
    Stage stage;
    uint8_t in[kMonitorHelloSize];  // the hello, or a key record, being collected
    uint8_t inLength;
    uint64_t since;                 // when it connected
    uint8_t out[kOutRoom];
    size_t outStart, outLength;     // bytes of out still to send
    MonitorScreen shown;            // the screen as this monitor will have it once out is sent
};

}  // namespace

static Client g_clients[kSlots] IDLE_COLD;
static int g_listenFd = -1;
// Written once the socket is there, so never with the seat turned off.
static char g_path[kMonitorPathMax] IDLE_COLD;
static MonitorSocketId g_socketId;
static MonitorNode g_node IDLE_COLD;
static char g_name[255] IDLE_COLD;
static int g_attached;
static uint32_t g_changesSent;   // consoleChangeCount() when the monitors were last brought up to date

static void bringUpToDate(Client& c);
static void sendPending(Client& c);

// --- connections ---

static void dropClient(Client& c);

// Each slot's source has its connection as context.
static void slotPrepare(void* context, struct pollfd* p, int* timeoutMs);
static void slotReady(void* context, short revents);

static const PumpSource g_slotSources[] = {
    {slotPrepare, slotReady, nullptr, &g_clients[0]}, {slotPrepare, slotReady, nullptr, &g_clients[1]},
    {slotPrepare, slotReady, nullptr, &g_clients[2]}, {slotPrepare, slotReady, nullptr, &g_clients[3]},
    {slotPrepare, slotReady, nullptr, &g_clients[4]}, {slotPrepare, slotReady, nullptr, &g_clients[5]},
};
static_assert(sizeof g_slotSources / sizeof g_slotSources[0] == kSlots, "every slot has its source");
static_assert(kSlots + 1 <= kPumpMonitorSources, "the pump has no room for the listener and every slot");

static int slotOf(const Client& c)
{
    return static_cast<int>(&c - g_clients);
}

static void dropClient(Client& c)
{
    if (c.stage == Stage::Free)
        return;
    if (c.stage == Stage::Attached) {
        g_attached--;
        consoleDetachSink();
    }
    pumpUnregister(&g_slotSources[slotOf(c)]);
    monitorCloseSocket(c.fd);
    c.fd = -1;
    c.stage = Stage::Free;
}

// Where the next message goes in c.out, and the room there.
static uint8_t* outTail(Client& c, size_t* room)
{
    if (c.outLength == 0)
        c.outStart = 0;
    size_t end = c.outStart + c.outLength;
    *room = kOutRoom - end;
    return c.out + end;
}

// Sends the last words of a refusal and closes; a fresh socket has room for them.
static void refuse(Client& c, const char* reason)
{
    size_t room;
    uint8_t* p = outTail(c, &room);
    c.outLength += monitorEncodeRefused(reason, p, room);
    sendPending(c);
    dropClient(c);
}

static void queueInfo(Client& c)
{
    MonitorInfo info;
    info.version = kMonitorVersion;
    info.node = g_node.node;
    info.minutesLeft = g_node.minutesLeft != nullptr ? g_node.minutesLeft() : -1;
    info.secondsWaiting = g_node.secondsWaiting != nullptr ? g_node.secondsWaiting() : -1;
    info.nameLength = g_node.nameLength;
    std::memcpy(info.name, g_name, g_node.nameLength);
    size_t room;
    uint8_t* p = outTail(c, &room);
    c.outLength += monitorEncodeInfo(info, p, room);
}

static void attach(Client& c)
{
    if (g_attached >= kMonitorMaxAttached) {
        char reason[64];
        std::snprintf(reason, sizeof reason, "already watched by %d monitors, as many as a node takes",
                      kMonitorMaxAttached);
        refuse(c, reason);
        return;
    }
    c.stage = Stage::Attached;
    g_attached++;
    consoleAttachSink();
    c.shown.valid = false;
    queueInfo(c);
    sendPending(c);
    bringUpToDate(c);
}

static void answerHello(Client& c)
{
    uint8_t mode = monitorHelloMode(c.in);
    c.inLength = 0;
    if (mode == kMonitorList) {
        queueInfo(c);
        sendPending(c);
        dropClient(c);
    } else if (mode == kMonitorAttach) {
        attach(c);
    } else {
        refuse(c, monitorHelloVersionDiffers(c.in) ? "this door speaks another version of the monitor protocol"
                                                   : "not a monitor");
    }
}

// Alt-H's scan code: the kit hangs the caller up on it, and the log says a
// monitor asked, since the kit sees only a local key.
constexpr uint8_t kAltHScan = 0x23;

// A key record from an attached monitor: the door's local keyboard gets it.
static bool takeKey(const uint8_t record[2])
{
    if (record[0] == kMonitorKeyPlain)
        keyboardPush(record[1]);
    else if (record[0] == kMonitorKeyExtended) {
        if (keyboardPushExtended(record[1]) && record[1] == kAltHScan)
            logEvent("Alt-H from an attached monitor: the sysop hangs the caller up");
    } else
        return false;
    return true;
}

static void takeBytes(Client& c, const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n && c.stage != Stage::Free; i++) {
        c.in[c.inLength++] = p[i];
        if (c.stage == Stage::Hello && c.inLength == kMonitorHelloSize) {
            answerHello(c);
        } else if (c.stage == Stage::Attached && c.inLength == 2) {
            c.inLength = 0;
            if (!takeKey(c.in))
                dropClient(c);  // not our protocol: nothing more from it can be trusted
        }
    }
}

static void readFrom(Client& c)
{
    uint8_t buf[kReadChunk];
    long n = monitorReceive(c.fd, buf, sizeof buf);
    if (n < 0)
        dropClient(c);
    else
        takeBytes(c, buf, static_cast<size_t>(n));
}

static void sendPending(Client& c)
{
    if (c.stage == Stage::Free || c.outLength == 0)
        return;
    long n = monitorSend(c.fd, c.out + c.outStart, c.outLength);
    if (n < 0) {
        dropClient(c);
        return;
    }
    c.outStart += static_cast<size_t>(n);
    c.outLength -= static_cast<size_t>(n);
}

static void clientPrepare(Client& c, struct pollfd* p, int* timeoutMs)
{
    p->fd = c.fd;
    p->events = static_cast<short>(POLLIN | (c.outLength > 0 ? POLLOUT : 0));
    if (c.stage == Stage::Hello) {
        uint64_t now = clockMonotonicMs(), wait = clockPatience(kHelloWaitMs);
        int left = now - c.since >= wait ? 0 : static_cast<int>(wait - (now - c.since));
        if (*timeoutMs < 0 || left < *timeoutMs)
            *timeoutMs = left;
    }
}

static void clientReady(Client& c, short revents)
{
    if (c.stage == Stage::Free)
        return;
    if (c.stage == Stage::Hello && clockMonotonicMs() - c.since >= clockPatience(kHelloWaitMs)) {
        dropClient(c);
        return;
    }
    if (revents & POLLOUT) {
        sendPending(c);
        if (c.outLength == 0)
            bringUpToDate(c);  // what changed while it could take nothing
    }
    if (c.stage != Stage::Free && (revents & (POLLIN | POLLHUP | POLLERR)))
        readFrom(c);
}

static void slotPrepare(void* context, struct pollfd* p, int* timeoutMs)
{
    clientPrepare(*static_cast<Client*>(context), p, timeoutMs);
}

static void slotReady(void* context, short revents)
{
    clientReady(*static_cast<Client*>(context), revents);
}

// --- the listening socket ---

static Client* freeSlot()
{
    for (Client& c : g_clients)
        if (c.stage == Stage::Free)
            return &c;
    return nullptr;
}

static void acceptOne(int fd)
{
    if (!monitorPeerIsUs(fd)) {
        monitorCloseSocket(fd);  // another user's: not a word to it
        return;
    }
    Client* c = freeSlot();
    if (c == nullptr) {
        monitorCloseSocket(fd);
        return;
    }
    c->fd = fd;
    c->stage = Stage::Hello;
    c->inLength = 0;
    c->outStart = c->outLength = 0;
    c->since = clockMonotonicMs();
    pumpRegister(&g_slotSources[slotOf(*c)]);
}

static void listenPrepare(void*, struct pollfd* p, int*)
{
    p->fd = g_listenFd;
    p->events = POLLIN;
}

static void listenReady(void*, short revents)
{
    if (!(revents & POLLIN))
        return;
    for (int i = 0; i < kSlots; i++) {
        int fd = monitorAccept(g_listenFd);
        if (fd < 0)
            return;
        acceptOne(fd);
    }
}

static const PumpSource g_listenSource = {listenPrepare, listenReady, nullptr, nullptr};

// --- screen updates, at the door's waits ---

static MonitorCursor consoleCursor()
{
    uint16_t shape = consoleCursorShape();
    return MonitorCursor{static_cast<uint8_t>(consoleCursorScreenX()), static_cast<uint8_t>(consoleCursorScreenY()),
                         static_cast<uint8_t>(shape >> 8), static_cast<uint8_t>(shape & 0xFF)};
}

static void queueScreen(Client& c)
{
    size_t room;
    uint8_t* p = outTail(c, &room);
    c.outLength += monitorEncodeScreen(videoMemory(), consoleCursor(), c.shown, p, room);
}

// Sends an attached monitor what changed since its last update; one whose
// last update is still on its way waits for room first.
static void bringUpToDate(Client& c)
{
    if (c.stage != Stage::Attached || c.outLength > 0)
        return;
    queueScreen(c);
    sendPending(c);
}

// Runs before every wait: nothing to do unless a monitor is attached and the
// console changed.  A monitor still sending its last update gets the newest
// screen when that is out (clientReady), so slow ones skip frames, not bytes.
static void flushMonitors()
{
    if (g_attached == 0 || consoleChangeCount() == g_changesSent)
        return;
    g_changesSent = consoleChangeCount();
    for (Client& c : g_clients)
        bringUpToDate(c);
}

// --- opening and closing ---

static bool openSocket(uint8_t node, char* why, size_t cap)
{
    char folders[kMonitorFolderMax][kMonitorPathMax];
    int n = monitorFolders(folders);
    if (n == 0)
        return true;  // the sysop turned monitoring off
    if (n < 0) {
        std::snprintf(why, cap, "KAVREL_MONITOR_DIR is too long for a socket's name");
        return false;
    }
    if (!monitorPrivateFolder(folders[0], why, cap))
        return false;
    if (!monitorSocketPath(folders[0], node, g_path)) {
        std::snprintf(why, cap, "%s: too long for a socket's name", folders[0]);
        return false;
    }
    g_listenFd = monitorListen(g_path, g_socketId, why, cap);
    return g_listenFd >= 0;
}

void monitorOpen(const MonitorNode& node)
{
    if (g_listenFd >= 0)
        return;
    char why[256] = "";
    if (!openSocket(node.node, why, sizeof why)) {
        logEvent("no monitor for node %u: %s", static_cast<unsigned>(node.node), why);
        return;
    }
    if (g_listenFd < 0)
        return;
    g_node = node;
    std::memcpy(g_name, node.name, node.nameLength);
    g_node.name = g_name;
    for (Client& c : g_clients) {
        c.fd = -1;
        c.stage = Stage::Free;
    }
    g_changesSent = consoleChangeCount();
    pumpRegister(&g_listenSource);
    pumpAddFlushHook(flushMonitors);
    runtimeAddFinalizer(monitorClose);
}

void monitorClose()
{
    if (g_listenFd < 0)
        return;
    for (Client& c : g_clients) {
        sendPending(c);
        bringUpToDate(c);  // the last screen goes out, as a mirror's does at exit
        dropClient(c);
    }
    pumpUnregister(&g_listenSource);
    pumpRemoveFlushHook(flushMonitors);
    monitorCloseSocket(g_listenFd);
    g_listenFd = -1;
    monitorUnlinkOwn(g_path, g_socketId);
}

int monitorAttachedCount()
{
    return g_attached;
}
