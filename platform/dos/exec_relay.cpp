#include "platform/dos/exec_relay.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/dos/clock.h"
#include "platform/dos/idle_memory.h"
#include "platform/dos/log.h"
#include "platform/dos/pump.h"
#include "platform/fossil/fossil_driver.h"
#include "platform/fossil/link_charset.h"

// The caller's keys as the program reads them: a paste arrives faster than a
// program reads, and the kernel's own buffer takes the rest.
constexpr size_t kKeyRoom = 4096;
// One read of the program's output; the port's transmit ring decides how
// much is taken, so a caller who reads slowly holds the program back.
constexpr size_t kOutRoom = 4096;
// Reads of the program's output in one round while the line takes them: a
// paste's echo moves in fewer rounds.
constexpr int kReadsPerRound = 4;
// After the program's end: what it wrote is still on its way through the
// terminal; a terminal that something else still holds is given up after
// this long without output, or this long in all.
constexpr int kDrainQuietMs = 200;
constexpr uint64_t kDrainMostMs = 2000;

// A window a client reports is believed within these rows.
constexpr int kLeastRows = 10;
constexpr int kMostRows = 200;

struct Relay {
    int master;
    int rows;
    bool utf8;             // the caller's terminal: bytes pass as they are
    bool ended;            // every holder of the program's end has closed it
    uint64_t lastOutMs;
    size_t keyHead, keyLen;
    Utf8Decoder decoder;   // the program's UTF-8, cut anywhere by the reads
};
static Relay g_relay = {-1, 0, false, false, 0, 0, 0, {}};
static uint8_t g_keys[kKeyRoom] IDLE_COLD;
static uint8_t g_raw[kOutRoom] IDLE_COLD;
static uint8_t g_page[kOutRoom + 1] IDLE_COLD;

// --- keys: the port's receive ring into the terminal ---

static void fetchKeys()
{
    if (g_relay.keyHead == g_relay.keyLen)
        g_relay.keyHead = g_relay.keyLen = 0;
    size_t room = kKeyRoom - g_relay.keyLen;
    if (g_relay.utf8) {
        g_relay.keyLen += fossilDriverRelayTake(g_keys + g_relay.keyLen, room);
        return;
    }
    uint8_t page[kKeyRoom / 3];  // a page byte is at most three bytes of UTF-8
    size_t n = fossilDriverRelayTake(page, room / 3 < sizeof page ? room / 3 : sizeof page);
    g_relay.keyLen += charsetToUtf8(page, n, g_keys + g_relay.keyLen);
}

// True when every key fetched went in.
static bool writeKeys()
{
    while (g_relay.keyHead < g_relay.keyLen) {
        ssize_t w = write(g_relay.master, g_keys + g_relay.keyHead, g_relay.keyLen - g_relay.keyHead);
        if (w <= 0)
            return false;  // full for now (EAGAIN), or nobody reads there any more (EIO)
        g_relay.keyHead += static_cast<size_t>(w);
    }
    return true;
}

// Until the caller's ring is empty or the terminal takes no more.
static void moveKeys()
{
    for (;;) {
        fetchKeys();
        if (g_relay.keyHead == g_relay.keyLen || !writeKeys())
            return;
    }
}

// --- output: the terminal into the port's transmit ring ---

// False when nothing more can be read now.
static bool readOutput()
{
    bool caller = fossilDriverRelayCarrier();
    size_t room = caller ? fossilDriverRelayRoom() : kOutRoom;  // a caller gone: read and dropped
    if (room <= 1)
        return false;
    size_t want = room - 1 < kOutRoom ? room - 1 : kOutRoom;  // decoding may add one '?'
    ssize_t got = read(g_relay.master, g_raw, want);
    if (got == 0 || (got < 0 && errno == EIO)) {
        g_relay.ended = true;
        return false;
    }
    if (got < 0)
        return false;
    g_relay.lastOutMs = clockMonotonicMs();
    size_t n = static_cast<size_t>(got);
    if (!caller)
        return true;
    if (g_relay.utf8)
        fossilDriverRelayPut(g_raw, n);
    else
        fossilDriverRelayPut(g_page, charsetFromUtf8Shown(g_relay.decoder, g_raw, n, g_page));
    return true;
}

// --- the terminal's size ---

static int callerRows(int fallback)
{
    int columns = 0, rows = 0;
    if (!fossilDriverCallerWindow(&columns, &rows) || rows < kLeastRows)
        return fallback;
    return rows > kMostRows ? kMostRows : rows;
}

// The kernel tells the program (SIGWINCH) when its terminal's size changes.
static void setSize(int fd, int rows)
{
    struct winsize ws;
    std::memset(&ws, 0, sizeof ws);
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = kRelayColumns;
    ioctl(fd, TIOCSWINSZ, &ws);
}

static void followCallersSize()
{
    int rows = callerRows(g_relay.rows);
    if (rows == g_relay.rows)
        return;
    g_relay.rows = rows;
    setSize(g_relay.master, rows);
}

// --- the pump's source ---

static void relayPrepare(void*, struct pollfd* pfd, int*)
{
    pfd->fd = -1;
    if (g_relay.master < 0 || g_relay.ended)
        return;
    followCallersSize();
    moveKeys();
    short events = 0;
    if (!fossilDriverRelayCarrier() || fossilDriverRelayRoom() > 1)
        events |= POLLIN;
    if (g_relay.keyHead < g_relay.keyLen)
        events |= POLLOUT;
    if (events == 0)
        return;  // the caller's ring is full: the port's own source wakes the next round
    pfd->fd = g_relay.master;
    pfd->events = events;
}

// Keys that arrived in this round's link read go on at once.
static void relayReady(void*, short revents)
{
    if (g_relay.master < 0 || g_relay.ended)
        return;
    if (revents & (POLLIN | POLLHUP | POLLERR))
        for (int i = 0; i < kReadsPerRound && readOutput(); i++) {
        }
    moveKeys();
}

static const PumpSource g_relaySource = {relayPrepare, relayReady, nullptr, nullptr};

// --- the terminal ---

static int openMaster(char* slaveName, size_t cap)
{
    int m = open("/dev/ptmx", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m < 0)
        return -1;
    if (grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, slaveName, cap) != 0) {
        close(m);
        return -1;
    }
    return m;
}

// The kernel's line discipline as a fresh terminal has it, told the keys are UTF-8.
static void setUpSlave(int slave, int rows)
{
    struct termios t;
    if (tcgetattr(slave, &t) == 0) {
        t.c_iflag |= IUTF8;
        tcsetattr(slave, TCSANOW, &t);
    }
    setSize(slave, rows);
}

bool relayOpen(int defaultRows, int* slave)
{
    char name[64];
    int m = openMaster(name, sizeof name);
    if (m < 0) {
        logEvent("no pseudo-terminal for the editor: %s", std::strerror(errno));
        return false;
    }
    int s = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    bool utf8 = false;
    if (s < 0 || !fossilDriverRelayBegin(&utf8)) {
        if (s >= 0)
            close(s);
        close(m);
        return false;
    }
    int rows = callerRows(defaultRows);
    setUpSlave(s, rows);
    g_relay = {m, rows, utf8, false, clockMonotonicMs(), 0, 0, {}};
    pumpRegister(&g_relaySource);
    *slave = s;
    return true;
}

int relayRows()
{
    return g_relay.rows;
}

void relayChildStarted(int slave)
{
    if (slave >= 0)
        close(slave);
}

bool relayCallerThere()
{
    return fossilDriverRelayCarrier();
}

static bool drained(void*)
{
    return g_relay.ended || clockMonotonicMs() - g_relay.lastOutMs >= static_cast<uint64_t>(kDrainQuietMs);
}

void relayClose()
{
    if (g_relay.master < 0)
        return;
    uint64_t until = clockMonotonicMs() + kDrainMostMs;
    g_relay.lastOutMs = clockMonotonicMs();
    while (!drained(nullptr) && clockMonotonicMs() < until)
        pumpWaitUntil(kDrainQuietMs, drained, nullptr);
    pumpUnregister(&g_relaySource);
    close(g_relay.master);
    g_relay.master = -1;
    fossilDriverRelayEnd();
}
