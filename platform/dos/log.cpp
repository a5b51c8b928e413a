// The door's log.  Every line is composed in fixed buffers and goes out in
// one write(2), the only way appends from several processes stay whole lines.
#include "platform/dos/log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/dos/dos_files.h"
#include "platform/dos/fd_owner.h"
#include "platform/dos/runtime.h"
#include "platform/screen/utf8.h"

namespace {

struct Log {
    bool decided;          // KAVREL_LOG read, the descriptor chosen
    bool begun;            // logBegin ran: the exit is logged too
    int fd;                // KAVREL_LOG, or -1: stderr or the system log (stderrVerdict)
    int systemFd;          // the system log's socket once connected, else -1
    time_t systemMissedAt; // the second the system log was last found not there, -1 for none
    unsigned node;         // 0 until known
    char program[32];
};

}  // namespace

static Log g_log = {false, false, -1, -1, -1, 0, ""};

// What stderr is to the log (see stderrVerdict).
struct StderrVerdict {
    bool kindKnown;
    unsigned moves;        // fd_owner's moves, when stderr was looked at
    bool sysopsKind;       // a regular file or a terminal: a kind a sysop's place is
    bool terminal;
    bool known;
    unsigned version;      // fd_owner's version, when decided
    bool takesLines;       // the lines go there (when no KAVREL_LOG is used)
    bool sysopsTerminal;   // a terminal of the sysop's: notices go there too
};
static StderrVerdict g_stderr;

// Room for one event before its control characters are spelled out; a line
// longer than that is cut, never split.
constexpr size_t kEventMax = 768;
constexpr size_t kLineMax = 2 * kEventMax + 128;

// No more of the drop file's path than an event can show.  Only the start
// line reads it, and the door logs that before it first waits: it is kept
// with the names start-up found.
static_assert(kDosStartupPathMax == kEventMax, "the drop file's path is an event's worth");

static void logLineTo(const char* text, size_t n);

// Why KAVREL_LOG is not used, as the first line where the lines go instead.
static void sayNotUsed(const char* path, const char* why)
{
    char text[kEventMax];
    int n = std::snprintf(text, sizeof text, "KAVREL_LOG %.300s is not used (%s); logging where no KAVREL_LOG is set",
                          path, why);
    if (n > 0)
        logLineTo(text, static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1);
}

// The named file, appended to, never through a symbolic link, and only when
// it is the door's own: a door run as root with its log in a shared folder
// must not append to whatever a local user links or puts there.  A FIFO is a
// log reader's, and is taken.  Not blocking: a FIFO with no reader, or a full
// one, costs the line and never the run.
static int openNamedLog(const char* name, const char** why)
{
    int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *why = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)))
        *why = "it is not a regular file";
    else if (st.st_uid != geteuid())
        *why = "it belongs to another user";
    else
        return fd;
    close(fd);
    return -1;
}

static void decide()
{
    if (g_log.decided)
        return;
    g_log.decided = true;
    const char* name = std::getenv("KAVREL_LOG");
    if (name == nullptr || name[0] == '\0')
        return;
    const char* why = "";
    g_log.fd = openNamedLog(name, &why);
    if (g_log.fd < 0)
        sayNotUsed(name, why);
}

static void takeProgramName()
{
    if (g_log.program[0] != '\0')
        return;
    const char* p = paramStr(0);
    const char* slash = std::strrchr(p, '/');
    std::snprintf(g_log.program, sizeof g_log.program, "%s", slash ? slash + 1 : (p[0] ? p : "kavrel"));
}

void logBegin()
{
    decide();
    takeProgramName();
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);  // the time zone is read here, at start-up
    g_log.begun = true;
}

void logReopen()
{
    if (g_log.fd >= 0)
        close(g_log.fd);
    if (g_log.systemFd >= 0)
        close(g_log.systemFd);
    g_log.fd = -1;
    g_log.systemFd = -1;
    g_log.systemMissedAt = -1;
    g_log.decided = false;
    g_stderr.kindKnown = g_stderr.known = false;
    decide();
}

void logSetNode(unsigned node)
{
    g_log.node = node;
}

// The length of the well-formed UTF-8 character at p[0..n), 0 for none
// (a stray continuation byte, a cut or overlong sequence, a surrogate).
static size_t wholeCharacter(const uint8_t* p, size_t n)
{
    int len = utf8Length(p[0]);
    if (len == 0 || static_cast<size_t>(len) > n)
        return 0;
    for (int k = 1; k < len; k++)
        if (!utf8Continues(p[k]))
            return 0;
    return utf8CodePoint(p, len) != 0 ? static_cast<size_t>(len) : 0;
}

// Control characters as ^X, DEL as ^?, and a C1 control, in its UTF-8 form
// (C2 80 to C2 9F) or as a lone byte 80h to 9Fh that is no part of a UTF-8
// character (an 8-bit CSI from a DOS host's file), as ^ and its hex: no
// byte of a file steers a terminal the log is shown on.
static size_t spellOut(const char* text, size_t n, char* out, size_t cap)
{
    auto p = reinterpret_cast<const uint8_t*>(text);
    size_t o = 0;
    for (size_t i = 0; i < n && o + 4 < cap; i++) {
        uint8_t c = p[i];
        size_t len = c >= 0x80 ? wholeCharacter(p + i, n - i) : 1;
        if (c < 0x20 || c == 0x7F) {
            out[o++] = '^';
            out[o++] = static_cast<char>(c == 0x7F ? '?' : c + 0x40);
        } else if (len == 2 && c == 0xC2 && p[i + 1] < 0xA0) {
            o += static_cast<size_t>(std::snprintf(out + o, cap - o, "^%02X", p[++i]));
        } else if (len == 0 && c < 0xA0) {
            o += static_cast<size_t>(std::snprintf(out + o, cap - o, "^%02X", c));
        } else if (len > 1 && o + len + 4 < cap) {
            std::memcpy(out + o, p + i, len);
            o += len;
            i += len - 1;
        } else if (len <= 1) {
            out[o++] = static_cast<char>(c);
        } else {
            break;  // a character that no longer fits is cut whole
        }
    }
    return o;
}

// The process's id, asked once: a child of fork asks again (vfork's child
// only runs exec, and logs nothing).
static pid_t g_pid;

static void forgetPid()
{
    g_pid = 0;
}

static int processId()
{
    if (g_pid == 0) {
        static bool watched;
        if (!watched)
            watched = pthread_atfork(nullptr, nullptr, forgetPid) == 0;
        g_pid = getpid();
    }
    return static_cast<int>(g_pid);
}

static size_t putNodePrefix(char* line, size_t cap)
{
    takeProgramName();
    int m = g_log.node != 0
                ? std::snprintf(line, cap, "%s[%d] node %u: ", g_log.program, processId(), g_log.node)
                : std::snprintf(line, cap, "%s[%d] node -: ", g_log.program, processId());
    return m > 0 ? static_cast<size_t>(m) : 0;
}

static size_t putPrefix(char* line, size_t cap)
{
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    size_t n = std::strftime(line, cap, "%Y-%m-%d %H:%M:%S ", &tm);
    return n + putNodePrefix(line + n, cap - n);
}

// One line, one write; a short write (a full FIFO) loses the rest of the line.
static void writeLine(int fd, const char* text, size_t n)
{
    if (fd < 0 || n == 0)
        return;
    char line[kLineMax];
    size_t len = putPrefix(line, sizeof line);
    len += spellOut(text, n, line + len, sizeof line - len - 1);
    line[len++] = '\n';
    ssize_t w;
    do {
        w = write(fd, line, len);
    } while (w < 0 && errno == EINTR);
}

// --- the system log: a datagram to its socket, as syslog(3) sends one, but
// composed here in a fixed buffer (the C library's call allocates) ---

static const char* systemLogPath()
{
    const char* path = std::getenv("KAVREL_SYSLOG");
    return path != nullptr && path[0] != '\0' ? path : "/dev/log";
}

static bool connectSystemLog(time_t now)
{
    if (g_log.systemFd >= 0)
        return true;
    if (g_log.systemMissedAt == now)
        return false;  // not there a moment ago: start-up's lines come within the one second
    struct sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const char* path = systemLogPath();
    if (std::strlen(path) >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path, std::strlen(path));
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    if (connect(fd, reinterpret_cast<const struct sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        g_log.systemMissedAt = now;
        return false;
    }
    g_log.systemFd = fd;
    g_log.systemMissedAt = -1;
    return true;
}

// Facility user, level info; the time as syslog(3) writes it.  A log daemon
// that restarted is connected to again, once per line; one that is not there
// costs the line, and is asked for again from the next second on.
static void systemLogLine(const char* text, size_t n)
{
    char line[kLineMax];
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    size_t len = std::strftime(line, sizeof line, "<14>%b %e %H:%M:%S ", &tm);
    len += putNodePrefix(line + len, sizeof line - len);
    len += spellOut(text, n, line + len, sizeof line - len - 1);
    for (int attempt = 0; attempt < 2 && connectSystemLog(now); attempt++) {
        if (send(g_log.systemFd, line, len, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0 || errno == EAGAIN)
            return;
        close(g_log.systemFd);
        g_log.systemFd = -1;
    }
}

// Without KAVREL_LOG a line goes to stderr when that is the sysop's: a file,
// or a terminal of its own, neither the caller's line nor where stdio or the
// local screen is (a line written there would be drawn over, or be the
// caller's).  Anything else, a pipe or socket above all (a host may relay
// those to the caller), gets the system log instead.
// Decided once, and again whenever whose the descriptors are may have
// changed (fd_owner's version): a run's lines cost no look at stderr each.

// What stderr is, looked at once for as long as no descriptor moves.
static void lookAtStderr()
{
    unsigned moves = fdOwnerMoves();
    if (g_stderr.kindKnown && g_stderr.moves == moves)
        return;
    struct stat st;
    bool open = fstat(STDERR_FILENO, &st) == 0;
    g_stderr.terminal = open && S_ISCHR(st.st_mode) && isatty(STDERR_FILENO);
    g_stderr.sysopsKind = (open && S_ISREG(st.st_mode)) || g_stderr.terminal;
    g_stderr.moves = moves;
    g_stderr.kindKnown = true;
    g_stderr.known = false;
}

// As fdIsSysopsPlace and the rules above say, from what stderr was found to
// be: only whose it is is asked again when that may have changed.
static const StderrVerdict& stderrVerdict()
{
    lookAtStderr();
    unsigned version = fdOwnerVersion();
    if (g_stderr.known && g_stderr.version == version)
        return g_stderr;
    bool sysops = g_stderr.sysopsKind && !fdIsCallersLine(STDERR_FILENO);
    g_stderr.takesLines = sysops && (!g_stderr.terminal || (!fdIsScreen(STDERR_FILENO) &&
                                                            !fdSameOpenFile(STDERR_FILENO, STDIN_FILENO) &&
                                                            !fdSameOpenFile(STDERR_FILENO, STDOUT_FILENO)));
    g_stderr.sysopsTerminal = sysops && g_stderr.terminal;
    g_stderr.version = version;
    g_stderr.known = true;
    return g_stderr;
}

static bool stderrTakesLogLines()
{
    return stderrVerdict().takesLines;
}

bool logUsesStderr()
{
    decide();
    return g_log.fd < 0 && stderrTakesLogLines();
}

static void logLineTo(const char* text, size_t n)
{
    if (g_log.fd >= 0)
        writeLine(g_log.fd, text, n);
    else if (stderrTakesLogLines())
        writeLine(STDERR_FILENO, text, n);
    else
        systemLogLine(text, n);
}

static void logLine(bool notice, const char* format, va_list ap) __attribute__((format(printf, 2, 0)));

static void logLine(bool notice, const char* format, va_list ap)
{
    decide();
    char text[kEventMax];
    int n = std::vsnprintf(text, sizeof text, format, ap);
    if (n < 0)
        return;
    size_t len = static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
    logLineTo(text, len);
    // A notice is for whoever started the door, at a terminal that is theirs.
    if (notice && stderrVerdict().sysopsTerminal && !logUsesStderr())
        writeLine(STDERR_FILENO, text, len);
}

void logEvent(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    logLine(false, format, ap);
    va_end(ap);
}

void logNotice(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    logLine(true, format, ap);
    va_end(ap);
}

void logText(const char* p, size_t n)
{
    decide();
    logLineTo(p, n < kEventMax ? n : kEventMax);
}

const char* dosErrorText(int err)
{
    switch (err) {
    case kDosFileNotFound: return "file not found";
    case kDosPathNotFound: return "path not found";
    case kDosAccessDenied: return "access denied";
    case kDosReadPastEnd: return "read error";
    case kDosWriteFault: return "write error";
    default: return "DOS error";
    }
}

void absolutePath(const char* dosName, char* out, size_t cap)
{
    dosAbsolutePath(dosName, out, cap);
}

void logFileError(const char* what, const char* dosName, int dosError)
{
    char path[kDosPathMax];
    absolutePath(dosName, path, sizeof path);
    logEvent("%s %s cannot be opened: %.500s (%s, DOS error %d)", what, dosName, path, dosErrorText(dosError),
             dosError);
}

void logRuntimeError(int code, const char* dosName)
{
    char path[kDosPathMax];
    absolutePath(dosName, path, sizeof path);
    logEvent("run-time error %d on %s: %.500s (%s)", code, dosName, path, dosErrorText(code));
}

void logDropFile(const char* dosName, int dosError)
{
    if (dosError != 0) {
        logFileError("drop file", dosName, dosError);
        return;
    }
    absolutePath(dosName, dosStartupDropPath(), kDosStartupPathMax);
}

const char* logDropFileFound()
{
    return dosStartupDropPath();
}

void logExit(int code)
{
    if (g_log.begun)
        logEvent("exit code %d", code);
}
