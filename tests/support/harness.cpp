/*
 * Runs programs under test and plays the terminals around them: processes on ptys or pipes, the
 * caller's end of a link, temporary folders, and a libvterm screen that turns output into rows and
 * cells. Bytes are read while a pump runs, so the waits and sends keep pumping; what a pump reads
 * goes both to a raw log and to the emulator. The emulator's own replies are sent back by a
 * PtyProcess and dropped by a CallerEnd. Deadlines come from nowMs, and iconv, not the door's
 * table, supplies the code page 437 characters from 80h up.
 */
#include "tests/support/harness.h"
#include "tests/support/exit_status.h"
#include "tests/support/test_clock.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <iconv.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <fstream>
#include <sstream>

extern char** environ;

// Doors started by tests share node numbers; unless a test names a folder of
// its own, they offer no monitor socket, so parallel tests never meet there.
static const int g_noMonitorSockets = setenv("KAVREL_MONITOR_DIR", "none", 0);

// Pumps in 20 ms steps until done() or the timeout; the one loop every wait uses.
template <typename Done, typename Pump>
static bool waitUntil(int timeoutMs, Done done, Pump pump)
{
    // The condition is tested before the clock, so one already met succeeds even with a timeout of
    // 0, and the last pump is followed by one more test.
    uint64_t end = nowMs() + static_cast<uint64_t>(timeoutMs);
    while (!done()) {
        if (nowMs() >= end)
            return false;
        pump(20);
    }
    return true;
}

// Writes every byte to a non-blocking descriptor, pumping while it is full.
template <typename Pump>
static void sendAll(int fd, const std::string& bytes, Pump pump)
{
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t w = write(fd, bytes.data() + off, bytes.size() - off);
        // A write may take only part of the bytes, so off moves on by what was taken. While the
        // descriptor is full, the pump reads what the other side is writing; otherwise both could
        // block on full buffers. Any other error, such as a closed link, ends the send with the
        // rest dropped and no report.
        if (w > 0)
            off += static_cast<size_t>(w);
        else if (w < 0 && errno != EAGAIN && errno != EINTR)
            return;
        else
            pump(1);
    }
}

// Reads a non-blocking descriptor for ms milliseconds, handing got() each
// chunk as it comes; the one read loop both ends' pumps use.  A descriptor
// that is readable with nothing to read (its other side closed) is looked at
// again a millisecond later, not in a spin.
template <typename Got>
static void readFor(int fd, int ms, Got got)
{
    uint64_t end = nowMs() + static_cast<uint64_t>(ms);
    char buf[65536];
    for (;;) {
        uint64_t now = nowMs();
        // At the deadline left is 0 and poll only looks, so a call with ms 0 still takes what is
        // waiting. Data keeps the loop going even past the deadline; it returns after a look that
        // brings nothing.
        int left = now >= end ? 0 : static_cast<int>(end - now);
        struct pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, left);
        if (r > 0 && (p.revents & POLLIN)) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) {
                got(buf, static_cast<size_t>(n));
                continue;
            }
        }
        if (left == 0)
            return;
        if (r > 0)
            usleep(1000);
    }
}

// --- files ---

TempDir::TempDir()
{
    char tmpl[] = "/tmp/selvane-test-XXXXXX";
    char* p = mkdtemp(tmpl);
    // When no folder could be made, path is /tmp itself, a value the destructor recognises and
    // leaves alone.
    path = p ? p : "/tmp";
}

// remove takes a folder only when it is empty, so nftw has to hand over the contents first.
static int removeEntry(const char* p, const struct stat*, int, struct FTW*)
{
    return remove(p);
}

TempDir::~TempDir()
{
    if (path != "/tmp") {
        // A test may have taken away the folder's permissions, and without them its entries could
        // not be listed or deleted.
        chmod(path.c_str(), 0700);
        // FTW_DEPTH visits the contents before their folder, and FTW_PHYS keeps the walk from
        // following symbolic links out of it.
        nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
}

void TempDir::write(const std::string& name, const std::string& bytes) const
{
    writeFile(file(name), bytes);
}

std::string TempDir::read(const std::string& name) const
{
    return readFile(file(name));
}

// stat follows symbolic links, so a link that leads nowhere counts as absent.
bool TempDir::exists(const std::string& name) const
{
    struct stat st;
    return stat(file(name).c_str(), &st) == 0;
}

// A file that cannot be opened reads as an empty string; exists tells the two cases apart.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream closes on return, which flushes the bytes before a program started next reads them.
void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string fixture(const std::string& relative)
{
    return std::string(SELVANE_FIXTURES) + "/" + relative;
}

std::string selvaneBinary() { return SELVANE_BIN; }
std::string buildDir() { return SELVANE_BUILD_DIR; }
std::string sourceDir() { return SELVANE_SOURCE_DIR; }

// --- code page 437 ---

// One byte as glibc's iconv converts it from code page 437 into `to`; empty
// when it cannot.  The door's own table is not consulted: iconv is the oracle.
static std::string iconvCp437Byte(uint8_t c, const char* to)
{
    // An iconv may know the code page under only one of the two names.
    iconv_t cd = iconv_open(to, "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1))
        cd = iconv_open(to, "IBM437");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "";
    char in[1] = {static_cast<char>(c)};
    // Eight bytes are enough, since one character takes at most four in either UTF-8 or UTF-32LE.
    char out[8];
    char* ip = in;
    char* op = out;
    size_t inLeft = 1, outLeft = sizeof out;
    size_t r = iconv(cd, &ip, &inLeft, &op, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1) || inLeft != 0)
        return "";
    return std::string(out, static_cast<size_t>(op - out));
}

std::string iconvCp437ToUtf8(uint8_t c)
{
    return iconvCp437Byte(c, "UTF-8");
}

uint32_t iconvCp437CodePoint(uint8_t c)
{
    // With the byte order named, iconv writes no byte order mark, so one character is exactly four
    // bytes.
    std::string u = iconvCp437Byte(c, "UTF-32LE");
    if (u.size() != 4) {
        std::fprintf(stderr, "the harness needs glibc's iconv with code page 437 (CP437 or IBM437)\n");
        // Without iconv's answer there is nothing to compare against, so the whole test program
        // stops.
        std::abort();
    }
    uint32_t cp = 0;
    // The lowest byte comes first, so the loop runs from the last one down: C4h arrives as 00 25
    // 00 00 and gives 0x2500.
    for (int i = 3; i >= 0; i--)
        cp = cp << 8 | static_cast<uint8_t>(u[static_cast<size_t>(i)]);
    return cp;
}

// iconv converts a stream, so it leaves 00h-1Fh and 7Fh the controls they
// are; a cell of the PC's screen holding such a byte showed a picture
// instead, and no converter on the system knows those.  These 33 are the
// only copy of the door's table in the tests (00h showed as a blank).
static const uint16_t kControlPictures[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr uint16_t kDeletePicture = 0x2302;  // 7Fh, a small house

uint32_t cp437CodePoint(uint8_t c)
{
    if (c < 0x20)
        return kControlPictures[c];
    if (c == 0x7F)
        return kDeletePicture;
    // Built once, at the first call that gets this far, so iconv is not opened for each cell. The
    // entries for controls are filled too but not reached, as the checks above return first.
    static const std::vector<uint32_t> fromIconv = [] {
        std::vector<uint32_t> t(256);
        for (int b = 0; b < 256; b++)
            t[static_cast<size_t>(b)] = iconvCp437CodePoint(static_cast<uint8_t>(b));
        return t;
    }();
    return fromIconv[c];
}

// --- the terminal emulator ---

static void vtOutput(const char* s, size_t len, void* user)
{
    // Answers the emulator would send to its host, such as a cursor position report, gather here
    // until a pump deals with them.
    static_cast<VtScreen*>(user)->replies.append(s, len);
}

VtScreen::VtScreen(int r, int c) : rows(r), cols(c)
{
    vt = vterm_new(rows, cols);
    // Input is decoded as UTF-8, so code page 437 output needs cp437AsUtf8 first for its high
    // characters to show.
    vterm_set_utf8(vt, 1);
    // The callback keeps this pointer, so a VtScreen has to stay at its address for as long as it
    // lives.
    vterm_output_set_callback(vt, vtOutput, this);
    screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
}

VtScreen::~VtScreen()
{
    vterm_free(vt);
}

void VtScreen::feed(const char* p, size_t n)
{
    if (n > 0)
        vterm_input_write(vt, p, n);
}

void VtScreen::feed(const std::string& bytes)
{
    feed(bytes.data(), bytes.size());
}

// The range of cp picks one to four bytes. U+00E9 takes the second branch: C0h with 3 is C3h, and
// 80h with 29h is A9h. The value is not checked, so it has to be a real code point.
void appendUtf8(std::string& s, uint32_t cp)
{
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The result is UTF-8, so an offset in it is a byte count and matches the column only while the
// row is ASCII. Empty cells count as spaces, and trailing spaces are dropped, whether written or
// not.
std::string VtScreen::row(int r) const
{
    std::string s;
    for (int c = 1; c <= cols; c++) {
        VtCell cellAt = cell(r, c);
        appendUtf8(s, cellAt.ch == 0 ? ' ' : cellAt.ch);
    }
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::string VtScreen::all() const
{
    std::string s;
    for (int r = 1; r <= rows; r++) {
        s += row(r);
        s += '\n';
    }
    return s;
}

// The rows are joined by newlines, so text that wraps from one row to the next is not found as one
// piece.
bool VtScreen::contains(const std::string& text) const
{
    return all().find(text) != std::string::npos;
}

// ANSI colour index to PC colour number.
static int ansiToPc(int idx)
{
    // The two numberings swap the bits for red and blue: red 1 becomes 4, yellow 3 becomes 6, and
    // bright red 9 becomes 12. The index has to lie between 0 and 15.
    static const int map[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return idx >= 8 ? map[idx - 8] + 8 : map[idx];
}

VtCell VtScreen::cell(int r, int c) const
{
    VTermScreenCell vc;
    VTermPos pos;
    // Callers count rows and columns from 1, libvterm from 0.
    pos.row = r - 1;
    pos.col = c - 1;
    vterm_screen_get_cell(screen, pos, &vc);
    VtCell out;
    out.ch = vc.chars[0];
    out.blink = vc.attrs.blink != 0;
    // A colour that is not indexed leaves the plain 7 on 0 in place.
    int fg = 7;
    if (VTERM_COLOR_IS_INDEXED(&vc.fg))
        fg = ansiToPc(vc.fg.indexed.idx);
    // Bold is the PC's bright bit, so bold red 4 becomes 12; a colour that is already bright stays
    // as it is.
    if (vc.attrs.bold && fg < 8)
        fg += 8;
    int bg = 0;
    if (VTERM_COLOR_IS_INDEXED(&vc.bg))
        bg = ansiToPc(vc.bg.indexed.idx);
    if (vc.attrs.reverse) {
        int t = fg;
        fg = bg;
        // The background keeps only three bits, so the bright bit is lost in the exchange: 12 on 0
        // reversed is 0 on 4.
        bg = t & 7;
    }
    out.fg = fg;
    out.bg = bg;
    return out;
}

int VtScreen::cursorRow() const
{
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    return pos.row + 1;
}

int VtScreen::cursorCol() const
{
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    return pos.col + 1;
}

// --- processes on ptys ---

static void setNonBlocking(int fd)
{
    // F_SETFL replaces the flags, so the present ones are read first and kept.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

PtyProcess::PtyProcess(const SpawnSpec& runSpec) : screen(runSpec.rows, runSpec.cols)
{
    struct winsize ws;
    std::memset(&ws, 0, sizeof ws);
    ws.ws_row = static_cast<unsigned short>(runSpec.rows);
    ws.ws_col = static_cast<unsigned short>(runSpec.cols);
    char name[128];
    if (openpty(&master, &slave, name, nullptr, &ws) != 0)
        return;
    slaveName = name;
    // Taken before the fork, while the child cannot yet have changed the modes.
    sttyAtStart = sttyState();
    // Keeps both ends out of other programs the test starts. The copies made for this child by
    // F_DUPFD and dup2 do not carry the flag.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);

    // Everything the child needs is prepared before fork, so the child only
    // makes system calls.
    std::vector<std::string> envStore;
    // Inherited variables are left out when runSpec unsets or sets them, so an old value cannot
    // stand in front of a new one. unsetEnv filters only what is inherited; a name also listed in
    // env is still passed.
    for (char** e = environ; *e; e++) {
        std::string kv = *e;
        std::string key = kv.substr(0, kv.find('='));
        bool drop = false;
        for (auto& u : runSpec.unsetEnv)
            drop = drop || key == u;
        for (auto& p : runSpec.env)
            drop = drop || key == p.first;
        if (!drop)
            envStore.push_back(kv);
    }
    for (auto& p : runSpec.env)
        envStore.push_back(p.first + "=" + p.second);
    // The pointers lead into envStore, so they are taken only once it has stopped growing.
    std::vector<char*> envp;
    for (auto& s : envStore)
        envp.push_back(const_cast<char*>(s.c_str()));
    envp.push_back(nullptr);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(runSpec.exe.c_str()));
    for (auto& a : runSpec.args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid = fork();
    if (pid == 0) {
        // This has to come before TIOCSCTTY, which works only for a session leader that has no
        // controlling terminal yet.
        setsid();
        if (runSpec.controllingTty)
            ioctl(slave, TIOCSCTTY, 0);
        int in = runSpec.stdinFd >= 0 ? runSpec.stdinFd : slave;
        int out = runSpec.stdoutFd >= 0 ? runSpec.stdoutFd : slave;
        int err = runSpec.stderrFd >= 0 ? runSpec.stderrFd : slave;
        // Move the sources out of the way of 0-2 and the extra numbers first.
        int hi = 100;
        in = fcntl(in, F_DUPFD, hi);
        // F_DUPFD picks a free number from 100 up, so extra numbers have to stay below that.
        out = fcntl(out, F_DUPFD, hi);
        err = fcntl(err, F_DUPFD, hi);
        // A source may sit on a number meant for another: with the pairs {3, 5} and {5, 3},
        // copying 5 straight onto 3 would destroy the second source before its turn.
        std::vector<std::pair<int, int>> extra;
        for (auto& x : runSpec.extraFds)
            extra.push_back({x.first, fcntl(x.second, F_DUPFD, hi)});
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (auto& x : extra)
            dup2(x.second, x.first);
        // Closes the high copies and whatever else was inherited, up to 1023. A stray copy of a
        // link's end in the door would keep that link from closing when it should.
        for (int fd = 3; fd < 1024; fd++) {
            bool keep = false;
            for (auto& x : extra)
                keep = keep || x.first == fd;
            if (!keep)
                close(fd);
        }
        // Blocked and ignored signals survive execve, so the test runner's settings would
        // otherwise carry over into the door.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // The calls for SIGKILL and SIGSTOP fail and change nothing. The :: is needed because
        // PtyProcess has a signal of its own.
        for (int s = 1; s < 32; s++)
            ::signal(s, SIG_DFL);
        // 126 says the folder could not be entered and 127 that the program could not be run.
        // _exit skips the exit handlers and buffers copied from the test process.
        if (!runSpec.cwd.empty() && chdir(runSpec.cwd.c_str()) != 0)
            _exit(126);
        execve(runSpec.exe.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    setNonBlocking(master);
}

PtyProcess::~PtyProcess()
{
    // A child not yet seen to end is killed and reaped, so it does not outlive the test. The check
    // on pid matters after a failed fork, since kill with -1 would signal every process it may.
    if (pid > 0 && exitCode < 0) {
        kill(pid, SIGKILL);
        int st;
        waitpid(pid, &st, 0);
    }
    if (master >= 0)
        close(master);
    if (slave >= 0)
        close(slave);
}

void PtyProcess::pump(int ms)
{
    readFor(master, ms, [this](const char* p, size_t n) {
        output.append(p, n);
        screen.feed(p, n);
        // Replies go back as if typed at the terminal, so a program that asks for the cursor
        // position gets its answer.
        if (!screen.replies.empty()) {
            send(screen.replies);
            screen.replies.clear();
        }
    });
}

bool PtyProcess::waitFor(const std::string& text, int timeoutMs)
{
    return waitUntil(
        timeoutMs, [&] { return screen.contains(text); }, [this](int ms) { pump(ms); });
}

// Searches the raw bytes kept in output, so escape sequences and text since erased count too;
// waitFor sees only what the screen shows now.
bool PtyProcess::waitForOutput(const std::string& bytes, int timeoutMs)
{
    return waitUntil(
        timeoutMs, [&] { return output.find(bytes) != std::string::npos; }, [this](int ms) { pump(ms); });
}

void PtyProcess::send(const std::string& bytes)
{
    sendAll(master, bytes, [this](int ms) { pump(ms); });
}

int PtyProcess::wait(int timeoutMs)
{
    // A child can be reaped only once, so its code is kept and later calls answer from it.
    if (exitCode >= 0)
        return exitCode;
    uint64_t end = nowMs() + static_cast<uint64_t>(timeoutMs);
    for (;;) {
        int st;
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            exitCode = exitCodeOf(st);
            // The last output may still lie in the pty, so it is read before the code is returned.
            pump(20);
            return exitCode;
        }
        if (nowMs() >= end)
            return -1;
        // Pumping takes the place of sleeping, because a program blocked on a full pty could not
        // end.
        pump(10);
    }
}

bool PtyProcess::running()
{
    if (exitCode >= 0)
        return false;
    int st;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) {
        // This call has reaped the child, so the code must be kept for wait and the destructor.
        exitCode = exitCodeOf(st);
        return false;
    }
    return true;
}

void PtyProcess::signal(int sig)
{
    if (pid > 0)
        kill(pid, sig);
}

std::string ttyState(int fd)
{
    struct termios t;
    // A descriptor that is no terminal, a socket for instance, gives "?".
    if (tcgetattr(fd, &t) != 0)
        return "?";
    char buf[256];
    std::snprintf(buf, sizeof buf, "%x:%x:%x:%x:%x:%x", t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag,
                  t.c_cc[VMIN], t.c_cc[VTIME]);
    return buf;
}

// Asks a new pty for its modes, so tests can compare with this system's defaults instead of fixed
// values.
std::string untouchedPtyModes()
{
    int m, s;
    if (openpty(&m, &s, nullptr, nullptr, nullptr) != 0)
        return "?";
    std::string modes = ttyState(s);
    close(s);
    close(m);
    return modes;
}

// Still works after the program has ended, since this process holds the slave open until the
// destructor.
std::string PtyProcess::sttyState() const
{
    return ttyState(slave);
}

// --- the caller's end ---

CallerEnd::~CallerEnd()
{
    if (fd >= 0)
        close(fd);
    if (childFd >= 0)
        close(childFd);
}

void CallerEnd::socketPair(CallerEnd& c)
{
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    c.fd = sv[0];
    c.childFd = sv[1];
    c.isPty = false;
    // Only the test's end is set. The flag belongs to the open socket, so setting it on the other
    // end would pass it on to the door.
    setNonBlocking(c.fd);
}

void CallerEnd::ptyPair(CallerEnd& c, bool raw)
{
    int m, s;
    openpty(&m, &s, nullptr, nullptr, nullptr);
    // Without raw the slave keeps the system's cooked modes, with echo and line editing.
    if (raw) {
        struct termios t;
        tcgetattr(s, &t);
        cfmakeraw(&t);
        tcsetattr(s, TCSANOW, &t);
    }
    fcntl(m, F_SETFD, FD_CLOEXEC);
    fcntl(s, F_SETFD, FD_CLOEXEC);
    c.fd = m;
    c.childFd = s;
    c.isPty = true;
    setNonBlocking(c.fd);
}

void CallerEnd::closeChildSide()
{
    if (childFd >= 0)
        close(childFd);
    // Forgotten once closed, so the destructor does not close a number that may by then belong to
    // something else.
    childFd = -1;
}

// What a line of readBytesPerSecond has carried by now and not yet been read.
static size_t readAllowance(CallerEnd& c, uint64_t now, size_t room)
{
    if (c.readBytesPerSecond <= 0)
        return room;
    // 0 marks a line that has not been read yet; its time starts now, so the first call allows
    // nothing.
    if (c.readSinceMs == 0)
        c.readSinceMs = now;
    // At 960 bytes a second, 250 ms carry 240 bytes; with 200 already read, 40 are allowed now.
    size_t carried = static_cast<size_t>((now - c.readSinceMs) * static_cast<uint64_t>(c.readBytesPerSecond) / 1000);
    // The comparison keeps the unsigned subtraction from wrapping round.
    size_t allowed = carried > c.readSoFar ? carried - c.readSoFar : 0;
    return allowed < room ? allowed : room;
}

// Reads as a line of readBytesPerSecond carries bytes.
static void pacedPump(CallerEnd& c, int ms)
{
    uint64_t end = nowMs() + static_cast<uint64_t>(ms);
    char buf[65536];
    for (;;) {
        uint64_t now = nowMs();
        int left = now >= end ? 0 : static_cast<int>(end - now);
        size_t allowed = readAllowance(c, now, sizeof buf);
        if (allowed == 0) {
            if (left == 0)
                return;
            // Polling would return at once for data that may not be read yet, so the loop sleeps
            // until the line has carried more.
            usleep(2000);
            continue;
        }
        struct pollfd p = {c.fd, POLLIN, 0};
        // Waits 5 ms at most, so an idle line is noticed soon and its count starts afresh.
        int r = poll(&p, 1, left > 5 ? 5 : left);
        if (r == 0) {
            // An idle line saves up nothing for later.
            c.readSinceMs = nowMs();
            c.readSoFar = 0;
        }
        ssize_t n = r > 0 && (p.revents & POLLIN) ? read(c.fd, buf, allowed) : 0;
        if (n > 0) {
            c.readSoFar += static_cast<size_t>(n);
            c.received.append(buf, static_cast<size_t>(n));
            c.screen.feed(buf, static_cast<size_t>(n));
            // The emulator's answers are dropped, as in pump: the caller says only what the test
            // sends.
            c.screen.replies.clear();
            continue;
        }
        if (r > 0 && n <= 0 && left > 0)
            usleep(1000);
        if (left == 0)
            return;
    }
}

void CallerEnd::pump(int ms)
{
    if (readBytesPerSecond > 0) {
        pacedPump(*this, ms);
        return;
    }
    readFor(fd, ms, [this](const char* p, size_t n) {
        received.append(p, n);
        screen.feed(p, n);
        screen.replies.clear();
    });
}

bool CallerEnd::waitFor(const std::string& text, int timeoutMs)
{
    return waitUntil(
        timeoutMs, [&] { return screen.contains(text); }, [this](int ms) { pump(ms); });
}

bool CallerEnd::waitForBytes(const std::string& bytes, int timeoutMs)
{
    return waitUntil(
        timeoutMs, [&] { return received.find(bytes) != std::string::npos; }, [this](int ms) { pump(ms); });
}

void CallerEnd::send(const std::string& bytes)
{
    sendAll(fd, bytes, [this](int ms) { pump(ms); });
}

// Closing this end is what drops the line for the door. With fd at -1, poll passes over the
// descriptor, so a later unpaced pump just lets its time run out and a send gives up at once.
void CallerEnd::hangUp()
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// --- programs without a terminal ---

// Stderr a file (errFile >= 0), or a pipe read as the program runs.
static int runToEnd(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                    std::string* out, std::string* err, const std::vector<std::pair<std::string, std::string>>& env,
                    int timeoutMs, int errFile)
{
    int po[2], pe[2] = {-1, -1};
    // Stderr needs a pipe of its own only when no file was given; otherwise pe stays at -1 and is
    // skipped below.
    if (pipe(po) != 0 || (errFile < 0 && pipe(pe) != 0))
        return -1;
    std::vector<std::string> envStore;
    for (char** e = environ; *e; e++) {
        std::string kv = *e;
        std::string key = kv.substr(0, kv.find('='));
        bool drop = false;
        for (auto& p : env)
            drop = drop || key == p.first;
        if (!drop)
            envStore.push_back(kv);
    }
    for (auto& p : env)
        envStore.push_back(p.first + "=" + p.second);
    std::vector<char*> envp;
    for (auto& s : envStore)
        envp.push_back(const_cast<char*>(s.c_str()));
    envp.push_back(nullptr);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();  // no controlling terminal, as under CI
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(po[1], 1);
        dup2(errFile >= 0 ? errFile : pe[1], 2);
        for (int fd = 3; fd < 1024; fd++)
            close(fd);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(126);
        execve(exe.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(po[1]);
    if (pe[1] >= 0)
        close(pe[1]);
    // The read loops below run until nothing is left, so a blocking pipe would hold them for as
    // long as the program runs.
    setNonBlocking(po[0]);
    if (pe[0] >= 0)
        setNonBlocking(pe[0]);
    std::string o, e;
    uint64_t end = nowMs() + static_cast<uint64_t>(timeoutMs);
    int code = -1;
    bool done = false;
    char buf[65536];
    while (!done) {
        struct pollfd p[2] = {{po[0], POLLIN, 0}, {pe[0], POLLIN, 0}};
        // The 10 ms limit brings the loop back to waitpid and the deadline even when the program
        // is silent.
        poll(p, pe[0] >= 0 ? 2 : 1, 10);
        ssize_t n;
        while ((n = read(po[0], buf, sizeof buf)) > 0)
            o.append(buf, static_cast<size_t>(n));
        while (pe[0] >= 0 && (n = read(pe[0], buf, sizeof buf)) > 0)
            e.append(buf, static_cast<size_t>(n));
        int st;
        // The end is taken from waitpid and not from end of file, because a process the program
        // started may still hold the pipe open.
        if (waitpid(pid, &st, WNOHANG) == pid) {
            code = exitCodeOf(st);
            done = true;
        } else if (nowMs() >= end) {
            // After a timeout code stays at -1, but the output gathered so far is still handed
            // back.
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            done = true;
        }
    }
    ssize_t n;
    // Takes what was written between the last read and the exit.
    while ((n = read(po[0], buf, sizeof buf)) > 0)
        o.append(buf, static_cast<size_t>(n));
    while (pe[0] >= 0 && (n = read(pe[0], buf, sizeof buf)) > 0)
        e.append(buf, static_cast<size_t>(n));
    close(po[0]);
    if (pe[0] >= 0)
        close(pe[0]);
    // The child's stderr shares this descriptor's file position, which now stands after its last
    // write, so reading has to go back to the start.
    if (errFile >= 0 && lseek(errFile, 0, SEEK_SET) == 0)
        while ((n = read(errFile, buf, sizeof buf)) > 0)
            e.append(buf, static_cast<size_t>(n));
    if (out)
        *out = o;
    if (err)
        *err = e;
    return code;
}

// Stderr a file, as a host that logs a door's stderr keeps it: a pipe there
// may be the caller's (a host can relay it), and gets no log.
int runProgram(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
               std::string* out, std::string* err, const std::vector<std::pair<std::string, std::string>>& env,
               int timeoutMs)
{
    char path[] = "/tmp/run-stderr-XXXXXX";
    int file = mkostemp(path, O_CLOEXEC);
    if (file < 0)
        return -1;
    // The name goes at once, while the open descriptor keeps the file alive; it vanishes on close,
    // even if the test process dies.
    unlink(path);
    int code = runToEnd(exe, args, cwd, out, err, env, timeoutMs, file);
    close(file);
    return code;
}

int runProgramStderrPipe(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                         std::string* out, std::string* err,
                         const std::vector<std::pair<std::string, std::string>>& env, int timeoutMs)
{
    return runToEnd(exe, args, cwd, out, err, env, timeoutMs, -1);
}
