#include "tools/monitor/client.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>

#include "platform/dos/clock.h"
#include "platform/screen/console.h"
#include "monitor/node_socket.h"
#include "platform/dos/pump.h"

// A door answers at its next wait, which is never far off; one that takes
// longer is hung or stopped.
constexpr uint64_t kAnswerWaitMs = 2000;
// Keys not yet taken by the door's socket: more than anyone types ahead.
constexpr size_t kKeyQueue = 256;

struct DoorLink {
    int fd = -1;
    bool gone = false;
    uint8_t in[kMonitorMaxMessage * 2];   // always room for one more whole message
    size_t inLength = 0;
    uint8_t keys[kKeyQueue];
    size_t keyLength = 0;
    MonitorCursor cursor;
};

static DoorLink g_link;

// --- reading the door's messages ---

enum class Step : uint8_t { Waiting, Info, Screen, Refused, Broken };

// The door's reason as text only: whatever listens on a node's socket may
// send any bytes, and they go to the sysop's terminal, so every byte that is
// not printable ASCII is shown as \xNN instead of reaching it.
static void reasonAsText(const uint8_t* p, size_t n, char* out, size_t cap)
{
    static const char kHex[] = "0123456789abcdef";
    size_t k = 0;
    for (size_t i = 0; i < n && k + 5 <= cap; i++) {
        uint8_t b = p[i];
        if (b >= 0x20 && b < 0x7f && b != '\\') {
            out[k++] = static_cast<char>(b);
            continue;
        }
        out[k++] = '\\';
        out[k++] = 'x';
        out[k++] = kHex[b >> 4];
        out[k++] = kHex[b & 15];
    }
    if (cap > 0)
        out[k < cap ? k : cap - 1] = '\0';
}

// Takes one message off the front of the input, if a whole one is there.
static Step takeMessage(MonitorInfo& info, char* reason, size_t cap)
{
    uint8_t type;
    const uint8_t* payload;
    size_t n;
    bool broken;
    if (!monitorNextMessage(g_link.in, g_link.inLength, &type, &payload, &n, &broken))
        return broken ? Step::Broken : Step::Waiting;
    Step step = Step::Broken;
    if (type == kMonitorInfo && monitorDecodeInfo(payload, n, info)) {
        step = Step::Info;
    } else if (type == kMonitorScreen && monitorApplyScreen(payload, n, videoMemory(), g_link.cursor)) {
        step = Step::Screen;
    } else if (type == kMonitorRefused) {
        reasonAsText(payload, n, reason, cap);
        step = Step::Refused;
    }
    size_t used = kMonitorHeaderSize + n;
    std::memmove(g_link.in, g_link.in + used, g_link.inLength - used);
    g_link.inLength -= used;
    return step;
}

// Reads what the door sent; false when the connection has ended.
static bool receive()
{
    long n = monitorReceive(g_link.fd, g_link.in + g_link.inLength, sizeof g_link.in - g_link.inLength);
    if (n < 0)
        return false;
    g_link.inLength += static_cast<size_t>(n);
    return true;
}

// The door's cursor becomes this console's, so the mirror puts it there.
static void showCursor()
{
    consoleGotoXY(g_link.cursor.x, g_link.cursor.y);
    consoleSetCursorShape(g_link.cursor.shapeStart, g_link.cursor.shapeEnd);
    consoleMarkChanged();
}

// --- while attached ---

static void sendKeys()
{
    long n = monitorSend(g_link.fd, g_link.keys, g_link.keyLength);
    if (n < 0) {
        g_link.gone = true;
        return;
    }
    std::memmove(g_link.keys, g_link.keys + n, g_link.keyLength - static_cast<size_t>(n));
    g_link.keyLength -= static_cast<size_t>(n);
}

static void linkPrepare(void*, struct pollfd* p, int*)
{
    p->fd = g_link.gone ? -1 : g_link.fd;
    p->events = static_cast<short>(POLLIN | (g_link.keyLength > 0 ? POLLOUT : 0));
}

static void linkReady(void*, short revents)
{
    if (g_link.gone)
        return;
    if (revents & POLLOUT)
        sendKeys();
    if (!(revents & (POLLIN | POLLHUP | POLLERR)))
        return;
    if (!receive()) {
        g_link.gone = true;
        return;
    }
    MonitorInfo info;
    char reason[8];
    for (;;) {
        Step s = takeMessage(info, reason, sizeof reason);
        if (s == Step::Waiting)
            break;
        if (s == Step::Broken || s == Step::Refused) {
            g_link.gone = true;
            break;
        }
        if (s == Step::Screen)
            showCursor();
    }
}

// The door's end is news the attach loop must hear at once, like a key.
static bool linkGone(void*)
{
    return g_link.gone;
}

static const PumpSource g_linkSource = {linkPrepare, linkReady, linkGone, nullptr};

// --- connecting ---

static void closeLink()
{
    monitorCloseSocket(g_link.fd);
    g_link.fd = -1;
    g_link.inLength = 0;
    g_link.keyLength = 0;
}

// Connects to the node's socket in the first folder where somebody listens.
static MonitorAnswer connectNode(uint8_t node)
{
    char folders[kMonitorFolderMax][kMonitorPathMax];
    int n = monitorFolders(folders);
    for (int i = 0; i < n; i++) {
        char path[kMonitorPathMax];
        if (!monitorSocketPath(folders[i], node, path) || !monitorSocketExists(path))
            continue;
        int fd = monitorConnect(path);
        if (fd < 0 && errno == EAGAIN)
            return MonitorAnswer::Busy;  // a full backlog: somebody listens, the door runs
        if (fd < 0)
            continue;  // left by a door that died: not running
        if (!monitorPeerIsUs(fd)) {
            monitorCloseSocket(fd);
            return MonitorAnswer::Stranger;
        }
        g_link.fd = fd;
        return MonitorAnswer::Answered;
    }
    return MonitorAnswer::NotRunning;
}

static bool sendHello(uint8_t mode)
{
    uint8_t hello[kMonitorHelloSize];
    monitorEncodeHello(mode, hello);
    return monitorSend(g_link.fd, hello, sizeof hello) == static_cast<long>(sizeof hello);
}

// Reads until the door has sent its info and, when attaching, its screen.
static MonitorAnswer awaitAnswer(bool wantScreen, MonitorInfo& info, char* reason, size_t cap)
{
    bool haveInfo = false, haveScreen = false;
    uint64_t deadline = clockMonotonicMs() + kAnswerWaitMs;
    while (!haveInfo || (wantScreen && !haveScreen)) {
        Step s = takeMessage(info, reason, cap);
        if (s == Step::Broken)
            return MonitorAnswer::Broken;
        if (s == Step::Refused)
            return MonitorAnswer::Refused;
        haveInfo = haveInfo || s == Step::Info;
        haveScreen = haveScreen || s == Step::Screen;
        if (s != Step::Waiting)
            continue;
        uint64_t now = clockMonotonicMs();
        if (now >= deadline || !monitorWaitReadable(g_link.fd, static_cast<int>(deadline - now)))
            return MonitorAnswer::NoAnswer;
        if (!receive())
            return MonitorAnswer::NotRunning;  // it closed without a word: it was ending
    }
    return MonitorAnswer::Answered;
}

static MonitorAnswer ask(uint8_t node, uint8_t mode, MonitorInfo& info, char* reason, size_t cap)
{
    reason[0] = '\0';
    closeLink();
    MonitorAnswer a = connectNode(node);
    if (a != MonitorAnswer::Answered)
        return a;
    a = sendHello(mode) ? awaitAnswer(mode == kMonitorAttach, info, reason, cap) : MonitorAnswer::NotRunning;
    if (a != MonitorAnswer::Answered || mode != kMonitorAttach)
        closeLink();
    return a;
}

const char* monitorAnswerText(MonitorAnswer a, const char* reason)
{
    switch (a) {
    case MonitorAnswer::Answered: return "answered";
    case MonitorAnswer::NotRunning: return "not running";
    case MonitorAnswer::NoAnswer: return "does not answer: it may be running an editor";  // a door waits for its child without its pump
    case MonitorAnswer::Refused: return reason;
    case MonitorAnswer::Stranger: return "its socket is another user's";
    case MonitorAnswer::Busy: return "busy: its socket takes no more connections now";
    case MonitorAnswer::Broken: return "sent something that is not a screen";
    }
    return "";
}

MonitorAnswer monitorAskInfo(uint8_t node, MonitorInfo& info, char* reason, size_t cap)
{
    return ask(node, kMonitorList, info, reason, cap);
}

MonitorAnswer monitorAttach(uint8_t node, MonitorInfo& info, char* reason, size_t cap)
{
    consoleWindow(1, 1, kScreenCols, kScreenRows);  // the cursor goes anywhere the door's goes
    MonitorAnswer a = ask(node, kMonitorAttach, info, reason, cap);
    if (a != MonitorAnswer::Answered)
        return a;
    g_link.gone = false;
    showCursor();
    pumpRegister(&g_linkSource);
    return a;
}

bool monitorDoorGone()
{
    return g_link.gone;
}

bool monitorSendKey(uint8_t code, bool extended)
{
    if (g_link.fd < 0 || g_link.keyLength + 2 > kKeyQueue)
        return false;
    monitorEncodeKey(code, extended, g_link.keys + g_link.keyLength);
    g_link.keyLength += 2;
    sendKeys();
    return true;
}

void monitorDetach()
{
    pumpUnregister(&g_linkSource);
    closeLink();
}
