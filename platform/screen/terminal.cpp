// The sysop's terminal: the console's cells drawn onto a real terminal, and
// the terminal's keys fed to the local keyboard.
//
// The mirror keeps a shadow of what the terminal shows and, at every wait,
// sends one write that brings it up to the console; the renderer
// (terminal_render) composes it, this file owns the descriptor it goes to.
// The terminal is in raw mode while the door runs and is put back as
// it was found on every end: the exit chain's finalizer, and the fatal signals
// through an async-signal-safe restore.
#include "platform/screen/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "platform/dos/clock.h"
#include "platform/dos/fd_owner.h"
#include "platform/screen/console.h"
#include "platform/screen/key_decoder.h"
#include "platform/screen/keyboard.h"
#include "platform/dos/log.h"
#include "platform/dos/pump.h"
#include "platform/dos/runtime.h"
#include "platform/screen/terminal_render.h"
#include "platform/dos/idle_memory.h"

// --- the mirror's state ---

namespace {

struct Mirror {
    int out;                 // the sysop's terminal, or -1
    int wfd;                 // where frames are written: the same terminal, never blocking (or out)
    int in;                  // where its keys come from, or -1
    bool own;                // opened from KAVREL_CONSOLE: ours to close
    bool decided;            // where the console shows has been settled, once
    bool suspended;          // a child program has the terminal
    bool redraw;             // clear and draw everything at the next flush
    bool bellPending;        // rung since the last frame
    bool cursorHidden;       // as last sent
    bool noteShown;          // the too-small notice for this size
    bool virtualConsole;     // a Linux virtual console: tones on its speaker
    int rows, cols;          // the terminal's size
    int placedX, placedY;    // where the last frame left the cursor, 0 unknown
    uint32_t seen;           // consoleChangeCount at the last frame
    struct termios found;    // the modes as we found them: every end puts these back
    struct termios raw;      // the modes we run in
    KeyDecoder keys;
    TerminalStats stats;
};

}  // namespace

static Mirror g_m = {-1, -1, -1, false, false, false, false, false, false, false, false,
                     kScreenRows, kScreenCols, 0, 0, 0, {}, {}, {}, {}};
static uint8_t g_shadow[kScreenCols * kScreenRows * 2] IDLE_COLD;
// A full redraw of 2,000 cells that all change colour stays under 40 KB.
static char g_frame[65536] IDLE_COLD;
// Kept free after the cells for the too-small note, the cursor and the bell.
constexpr size_t kFrameExtras = 128;
// The tail of the last frame that the terminal has not taken yet (it stopped
// reading, or was stopped with Ctrl-S): sent when it has room, and until then
// no new frame is composed, so the next one carries the newest screen.
static size_t g_pendAt, g_pendLen;

// Read by the signal handlers; set before they are installed.
static volatile sig_atomic_t g_rawOn;       // our raw mode is on the terminal
static volatile sig_atomic_t g_drawnRows = kScreenRows;
static volatile sig_atomic_t g_resized;

// --- the terminal's modes ---

// No echo, no line editing, no signal or flow-control keys, no CR or LF
// translation either way: every key reaches the decoder, every byte we send
// reaches the screen as it is.
static struct termios rawFrom(const struct termios& found)
{
    struct termios t = found;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

static bool sameModes(const struct termios& a, const struct termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

static void readSize()
{
    struct winsize ws;
    std::memset(&ws, 0, sizeof ws);
    ioctl(g_m.out, TIOCGWINSZ, &ws);
    g_m.rows = ws.ws_row > 0 ? ws.ws_row : kScreenRows;  // a terminal that does not say is taken as 80 x 25
    g_m.cols = ws.ws_col > 0 ? ws.ws_col : kScreenCols;
    g_drawnRows = g_m.rows < kScreenRows ? g_m.rows : kScreenRows;
}

// --- the signal paths ---

// A crash or a fatal signal: the terminal back as found, with nothing but
// write and tcsetattr.  CAN first ends any sequence a frame was cut off in.
static void restoreFromSignal()
{
    if (!g_rawOn || g_m.out < 0)
        return;
    g_rawOn = 0;
    char buf[48];
    TermOut o = {buf, 0, sizeof buf};
    termPutChar(o, '\x18');
    termPutEnd(o, g_drawnRows);
    ssize_t w = write(g_m.wfd, buf, o.len);
    (void)w;
    tcsetattr(g_m.out, TCSANOW, &g_m.found);
}

static const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGSYS};
constexpr int kFatalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];
static struct sigaction g_before[kFatalCount] IDLE_COLD;
static bool g_handlersIn;

static void onFatalSignal(int sig, siginfo_t* info, void*)
{
    int saved = errno;
    restoreFromSignal();
    for (int i = 0; i < kFatalCount; i++)
        if (kFatalSignals[i] == sig)
            sigaction(sig, &g_before[i], nullptr);
    // A fault comes back by itself when the instruction runs again (to the
    // handler that was there before, a sanitizer's say); a sent signal is sent again.
    if (info == nullptr || info->si_code <= 0)
        raise(sig);
    errno = saved;
}

static void onResize(int)
{
    g_resized = 1;
}

static void installSignalHandlers()
{
    if (g_handlersIn)
        return;
    g_handlersIn = true;
#if defined(__SANITIZE_ADDRESS__)
    // A sanitizer keeps its fault handlers to itself and ends the run from its report.
    __sanitizer_set_death_callback(restoreFromSignal);
#endif
    for (int i = 0; i < kFatalCount; i++) {
        sigaction(kFatalSignals[i], nullptr, &g_before[i]);
        if (!(g_before[i].sa_flags & SA_SIGINFO) && g_before[i].sa_handler == SIG_IGN)
            continue;  // ignored by whoever started us: stays ignored
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = onFatalSignal;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        sigaction(kFatalSignals[i], &sa, nullptr);
    }
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onResize;
    sa.sa_flags = 0;  // no SA_RESTART: a blocked wait comes back and redraws
    sigemptyset(&sa.sa_mask);
    sigaction(SIGWINCH, &sa, nullptr);
}

// --- writing frames ---

static void loseTerminal();

// One write of what is left of a frame: the terminal takes what it has room
// for and the rest waits for the drain source.  Never waits itself, so a
// terminal nobody reads holds up neither the caller nor a signal.
static size_t writeOnce(const char* p, size_t n)
{
    if (n == 0 || g_m.wfd < 0)
        return 0;
    ssize_t w = write(g_m.wfd, p, n);
    g_m.stats.writes++;
    if (w > 0) {
        g_m.stats.bytes += static_cast<uint64_t>(w);
        return n - static_cast<size_t>(w);
    }
    if (w < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return n;
    loseTerminal();  // the terminal has gone away
    return 0;
}

static void drainPrepare(void*, struct pollfd* pfd, int*)
{
    if (g_pendLen == 0 || g_m.wfd < 0)
        return;
    pfd->fd = g_m.wfd;
    pfd->events = POLLOUT;
}

static void drainReady(void*, short revents);

static const PumpSource g_drainSource = {drainPrepare, drainReady, nullptr, nullptr};

// Sends frame bytes [0, n) of g_frame; what does not go now is left pending.
static void sendFrame(size_t n)
{
    size_t left = writeOnce(g_frame, n);
    g_pendAt = n - left;
    g_pendLen = g_m.wfd >= 0 ? left : 0;
    if (g_pendLen > 0)
        pumpRegister(&g_drainSource);
}

// A short sequence of our own (restore, suspend): sent only when nothing is
// pending, since it must not land inside a frame's sequence.
static void sendSequence(const char* p, size_t n)
{
    if (g_pendLen == 0)
        writeOnce(p, n);
}

static void forgetPending()
{
    g_pendAt = g_pendLen = 0;
    pumpUnregister(&g_drainSource);
}

static void drainOnce()
{
    size_t left = writeOnce(g_frame + g_pendAt, g_pendLen);
    g_pendAt += g_pendLen - left;
    g_pendLen = g_m.wfd >= 0 ? left : 0;
    if (g_pendLen == 0)
        forgetPending();
}

// The terminal took the rest of the frame: now the newest screen.
static void drainReady(void*, short revents)
{
    if (g_pendLen == 0)
        return;
    if (revents & (POLLERR | POLLNVAL)) {
        loseTerminal();
        return;
    }
    if (!(revents & (POLLOUT | POLLHUP)))
        return;
    drainOnce();
    if (g_pendLen == 0)
        terminalFlush();
}

// How long an end or a hand-over lets the terminal take the rest of a frame.
constexpr int kSettleMs = 250;

// At an end or a hand-over: the terminal gets a moment to take the rest of
// the frame; what it has not taken by then is dropped, and CAN (put first in
// o) ends the sequence the frame was cut off in.  A signal cuts the moment short.
static void settlePending(TermOut& o)
{
    uint64_t until = clockMonotonicMs() + kSettleMs;
    while (g_pendLen > 0 && g_m.wfd >= 0) {
        uint64_t now = clockMonotonicMs();
        struct pollfd pfd = {g_m.wfd, POLLOUT, 0};
        if (now >= until || poll(&pfd, 1, static_cast<int>(until - now)) <= 0)
            break;
        drainOnce();
    }
    if (g_pendLen > 0) {
        termPutChar(o, '\x18');
        forgetPending();
        g_m.redraw = true;  // the shadow counts cells the terminal never got
    }
}

// --- the keys ---

static void emitKey(uint8_t code, bool extended)
{
    if (extended)
        keyboardPushExtended(code);
    else
        keyboardPush(code);
}

static void stopKeys();

static void keysPrepare(void*, struct pollfd* pfd, int* timeoutMs)
{
    if (g_m.in < 0)
        return;
    pfd->fd = g_m.in;
    pfd->events = POLLIN;
    int queued = keyboardCount();
    int left = keyDecoderTimeout(g_m.keys, clockMonotonicMs(), emitKey);
    if (keyboardCount() != queued)
        left = 0;  // a lone ESC just came due: the wait must not sleep on it
    if (left >= 0 && left < *timeoutMs)
        *timeoutMs = left;
}

static void keysReady(void*, short revents)
{
    if (g_m.in < 0)
        return;
    if (revents & POLLIN) {
        uint8_t buf[256];
        ssize_t n = read(g_m.in, buf, sizeof buf);
        if (n > 0) {
            uint64_t now = clockMonotonicMs();
            for (ssize_t i = 0; i < n; i++)
                keyDecoderFeed(g_m.keys, buf[i], now, emitKey);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            stopKeys();  // the terminal hung up: no more keys from it
            return;
        }
    } else if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
        stopKeys();
        return;
    }
    keyDecoderTimeout(g_m.keys, clockMonotonicMs(), emitKey);
}

static const PumpSource g_keySource = {keysPrepare, keysReady, nullptr, nullptr};

static void startKeys()
{
    if (g_m.in < 0)
        return;
    keyDecoderReset(g_m.keys);
    pumpRegister(&g_keySource);
}

static void stopKeys()
{
    pumpUnregister(&g_keySource);
    g_m.in = -1;
}

// --- sound ---

// A bell rung after the first clear but before the terminal is taken rings
// with the first frame; in inline mode the text is not ours to draw.
static void ringBell()
{
    if (terminalActive() || (!g_m.decided && (!consoleInlineMode() || fdOwnerAwaitingLink())))
        g_m.bellPending = true;
}

// The PIT divisor the console's speaker takes; the kernel stops the tone after ms.
static void playTone(unsigned hz, unsigned ms)
{
    if (!terminalActive())
        return;
    if (!g_m.virtualConsole) {
        if (hz != 0)
            g_m.bellPending = true;
        return;
    }
    unsigned long divisor = hz == 0 ? 0 : 1193180ul / hz;
    if (divisor > 0xFFFF)
        divisor = 0xFFFF;
    unsigned long length = hz == 0 ? 0 : (ms > 0xFFFF ? 0xFFFF : ms);
    ioctl(g_m.out, KDMKTONE, (length << 16) | divisor);
}

// --- taking and letting go of the terminal ---

// A descriptor of our own on the same terminal, that never blocks: stdout's
// open file is shared with whoever started us, so its flags are not ours to
// change.  Without one (no /proc, no name) writes may wait as they always did.
static int writerFor(int fd)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    for (int attempt = 0; attempt < 2; attempt++) {
        if (attempt == 1 && ttyname_r(fd, path, sizeof path) != 0)
            break;
        int w = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (w >= 0 && fdSameOpenFile(w, fd))
            return w;
        if (w >= 0)
            close(w);
    }
    return fd;
}

static void take(int out, int in, bool own)
{
    struct termios found;
    if (tcgetattr(out, &found) != 0) {
        if (own)
            close(out);
        return;
    }
    g_m.found = found;
    g_m.raw = rawFrom(found);
    g_m.out = out;
    g_m.wfd = own ? out : writerFor(out);  // our own descriptor is opened non-blocking
    g_m.in = in;
    g_m.own = own;
    installSignalHandlers();  // before raw mode, so that a crash from here on restores it
    if (tcsetattr(out, TCSANOW, &g_m.raw) == 0)
        g_rawOn = 1;
    readSize();
    int kbType = 0;
    g_m.virtualConsole = ioctl(out, KDGKBTYPE, &kbType) == 0;
    g_m.redraw = true;
    g_m.noteShown = false;
    g_m.cursorHidden = false;
    fdOwnerScreenOn(out);
    consoleAttachSink();
    startKeys();
}

// Stops drawing and reading; the modes are the caller's business.
static void release()
{
    stopKeys();
    consoleDetachSink();
    fdOwnerScreenOn(-1);
    forgetPending();
    if (g_m.wfd >= 0 && g_m.wfd != g_m.out)
        close(g_m.wfd);
    if (g_m.own && g_m.out >= 0)
        close(g_m.out);
    g_m.out = -1;
    g_m.wfd = -1;
    g_m.suspended = false;
}

static void loseTerminal()
{
    g_rawOn = 0;  // nothing left to restore on a terminal that is gone
    release();
}

// KAVREL_CONSOLE names the terminal (or "none"), from the first wait on;
// else stdout, when it is a terminal that does not carry the caller: known
// only once the door knows its link, and never before the first clear, while
// inline text is stdout's own.  Until then nothing is decided.
static void decide()
{
    const char* named = std::getenv("KAVREL_CONSOLE");
    if (named != nullptr && named[0] != '\0') {
        g_m.decided = true;
        if (std::strcmp(named, "none") == 0)
            return;
        int fd = open(named, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0 || !isatty(fd)) {
            if (fd >= 0)
                close(fd);
            logNotice("KAVREL_CONSOLE: %.300s is not a terminal; the local screen is not shown", named);
            return;
        }
        take(fd, fd, true);
        return;
    }
    // An open port settles it too: a door waiting for its telnet caller shows its screen.
    if ((fdOwnerAwaitingLink() && !fdOwnerAnyPortOpen()) || consoleInlineMode())
        return;
    g_m.decided = true;
    if (!isatty(STDOUT_FILENO) || fdIsCallersLine(STDOUT_FILENO))
        return;
    bool keys = isatty(STDIN_FILENO) && !fdIsCallersLine(STDIN_FILENO) && fdSameOpenFile(STDIN_FILENO, STDOUT_FILENO);
    take(STDOUT_FILENO, keys ? STDIN_FILENO : -1, false);
}

// The link has opened on stdout after we took it: it is the caller's now.  Our
// modes come off only if nobody has changed them since; nothing is written.
static void giveUpStdout()
{
    struct termios now;
    if (g_rawOn && tcgetattr(g_m.out, &now) == 0 && sameModes(now, g_m.raw))
        tcsetattr(g_m.out, TCSANOW, &g_m.found);
    g_rawOn = 0;
    release();
}

bool terminalActive()
{
    return g_m.out >= 0 && !g_m.suspended;
}

TerminalStats terminalStats()
{
    return g_m.stats;
}

void terminalStart()
{
    if (g_m.decided) {
        if (g_m.out == STDOUT_FILENO && fdIsCallersLine(STDOUT_FILENO))
            giveUpStdout();
        return;
    }
    if (runtimeEnding())
        return;  // the link may be closed already: stdout could be the caller's
    decide();
}

// --- frames ---

static const char kSmallNote[] = " Window too small: 80x25 needed ";

// Said once per size, on the top row's last cells; the shadow keeps the
// console's cells, so the note stays until those cells change.
static bool putSmallNote(TermOut& o)
{
    if (g_m.noteShown || (g_m.rows >= kScreenRows && g_m.cols >= kScreenCols))
        return false;
    g_m.noteShown = true;
    int len = static_cast<int>(sizeof kSmallNote - 1);
    int visible = g_m.cols < kScreenCols ? g_m.cols : kScreenCols;
    if (len > visible)
        len = visible;
    termPutMove(o, visible - len + 1, 1);
    termPutLiteral(o, "\x1b[0;97;41m");
    termPut(o, kSmallNote, static_cast<size_t>(len));
    int x, y;
    terminalRenderCursor(g_m.rows, g_m.cols, &x, &y);
    termPutMove(o, x, y);
    return true;
}

static bool cursorShapeHidden()
{
    return (consoleCursorShape() >> 8) & 0x20;  // as the CRT controller: bit 5 of the start line
}

// The renderer knows nothing of the terminal's cursor and always places it; a
// frame that would only put it where the last one left it is dropped.
static void dropIdleCursorMove(TermOut& o, size_t cellsFrom)
{
    int x, y;
    terminalRenderCursor(g_m.rows, g_m.cols, &x, &y);
    char move[16];
    TermOut m = {move, 0, sizeof move};
    termPutMove(m, x, y);
    bool idle = x == g_m.placedX && y == g_m.placedY && o.len - cellsFrom == m.len &&
                std::memcmp(o.p + cellsFrom, move, m.len) == 0;
    if (idle)
        o.len = cellsFrom;
    g_m.placedX = x;
    g_m.placedY = y;
}

static void composeAndWrite()
{
    TermOut o = {g_frame, 0, sizeof g_frame};
    if (g_m.redraw) {
        g_m.redraw = false;
        g_m.placedX = g_m.placedY = 0;
        std::memset(g_shadow, 0xFF, sizeof g_shadow);
        termPutLiteral(o, "\x1b[0m\x1b[2J");
    }
    size_t cellsFrom = o.len;
    o.len += terminalRenderDiffSized(g_shadow, o.p + o.len, o.cap - o.len - kFrameExtras, g_m.rows, g_m.cols);
    dropIdleCursorMove(o, cellsFrom);
    if (putSmallNote(o))
        g_m.placedX = g_m.placedY = 0;
    bool hidden = cursorShapeHidden();
    if (hidden != g_m.cursorHidden) {
        termPutLiteral(o, hidden ? "\x1b[?25l" : "\x1b[?25h");
        g_m.cursorHidden = hidden;
    }
    if (g_m.bellPending) {
        termPutChar(o, '\a');
        g_m.bellPending = false;
    }
    sendFrame(o.len);
}

void terminalFlush()
{
    if (!terminalActive() || g_pendLen > 0)
        return;  // a frame still on its way: the drain source brings the screen up to date
    if (g_resized) {
        g_resized = 0;
        readSize();
        g_m.redraw = true;
        g_m.noteShown = false;
    }
    if (!g_m.redraw && !g_m.bellPending && consoleChangeCount() == g_m.seen)
        return;
    g_m.seen = consoleChangeCount();
    composeAndWrite();
    // Only a frame larger than the buffer leaves cells behind.
    for (int i = 0; i < 4 && terminalActive() && g_pendLen == 0 && terminalRenderBehind(g_shadow, g_m.rows, g_m.cols); i++)
        composeAndWrite();
}

static void flushHook()
{
    terminalStart();
    terminalFlush();
}

// The last frame, then the terminal as found: colours reset, cursor shown
// and on the line below the drawn screen, the modes put back.
void terminalRestore()
{
    if (g_m.out < 0)
        return;
    char buf[48];
    TermOut o = {buf, 0, sizeof buf};
    if (!g_m.suspended) {
        settlePending(o);
        if (o.len == 0)
            terminalFlush();
        settlePending(o);
    }
    termPutEnd(o, g_drawnRows);
    sendSequence(buf, o.len);
    if (g_m.out >= 0 && g_rawOn)
        tcsetattr(g_m.out, TCSANOW, &g_m.found);
    g_rawOn = 0;
    release();
}

void terminalSuspend()
{
    if (!terminalActive())
        return;
    char buf[48];
    TermOut o = {buf, 0, sizeof buf};
    settlePending(o);
    if (o.len == 0)
        terminalFlush();
    settlePending(o);
    termPutLiteral(o, "\x1b[0m\x1b[?25h");
    sendSequence(buf, o.len);
    if (g_m.out < 0)
        return;
    if (g_rawOn)
        tcsetattr(g_m.out, TCSANOW, &g_m.found);
    g_rawOn = 0;
    int in = g_m.in;
    stopKeys();
    g_m.in = in;  // kept for the resume
    g_m.suspended = true;
}

// The child may have left the terminal in any state; ours goes back on, the
// screen is drawn again whole, and the end still restores what we first found.
void terminalResume()
{
    if (g_m.out < 0 || !g_m.suspended)
        return;
    g_m.suspended = false;
    if (tcsetattr(g_m.out, TCSANOW, &g_m.raw) == 0)
        g_rawOn = 1;
    readSize();
    g_m.redraw = true;
    g_m.noteShown = false;
    g_m.cursorHidden = false;
    startKeys();
    terminalFlush();
}

void terminalInit()
{
    clockSetSoundHooks(playTone, ringBell);
    pumpAddFlushHook(flushHook);
    runtimeAddFinalizer(terminalRestore);
}
