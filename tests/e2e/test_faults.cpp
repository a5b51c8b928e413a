// Faults at every place the door waits, on the real binary: the caller's line
// dropping, SIGTERM, SIGHUP, SIGINT and the sysop's own Ctrl-C, each at each
// wait; the sysop's Alt-H (at the keyboard and from a monitor), the time limit
// and the idle limit where a caller can hold the door.  However the run ends,
// it ends once and cleanly: the caller gets the attribute reset only while the
// line is up, the link is let go, the sysop's terminal and a pty link are back
// in the modes they were found in, the exit code is the defined one, and
// neither a process of the run nor the node's monitor socket is left behind.
// A caller who is gone ends the run at once wherever the door waits (a run
// that waited for the idle limit instead would outlast the test's wait).  A
// serial line's DCD going low is not among the faults: a pty has no modem
// lines to lower, so no test port can show it.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "tests/support/door_run.h"
#include "tests/support/monitor_spawn.h"
#include "tests/support/test_clock.h"
#include "tests/support/watched_door.h"

namespace {

// --- the waits and the faults ---

enum class Wait {
    LocalLogon,       // the local log-on's name prompt
    ListenForCaller,  // telnet-listen: the driver waits for the caller to connect
    Menu,             // the menu's spinner
    MenuLocal,        // the same in a local run: no link at all
    NotConfigured,    // the Enter prompt under the not-configured notice
    About,            // the Enter prompt of the About screen
    Chat,             // the sysop chat's getKey
    ChatStalled,      // the chat, with a caller who floods and reads nothing: the door waits to transmit
    ChatStalledPty,   // the same on a pty link
    Editor,           // an editor runs for the caller
    EditorLocal,      // an editor runs in a local run
    FatalPause,       // fatalExit's 1000 ms wait (DOOR.SYS missing)
    ConfigPause,      // the 2000 ms wait after a configuration error
};

enum class Fault {
    CallerCloses,  // the caller's side of a socket ends: end of file (closed whole where the line is stalled)
    PtyHangUp,     // the caller's pty is hung up (its master closed)
    TelnetCloses,  // the telnet caller's TCP side says end of file
    Sigterm,
    Sighup,
    Sigint,
    CtrlC,         // Ctrl-C typed at the sysop's terminal: the PC's Ctrl-Break
    AltH,          // Alt-H typed at the sysop's terminal: the caller is hung up
    MonitorAltH,   // Alt-H from a kavrel-monitor attached to the node
    TimeUp,        // the clock steps past the caller's time
    Idle,          // the clock steps past the idle limit
};

struct WaitPoint {
    Wait wait;
    const char* name;
    bool remote;     // a caller is on line once the door is open
    bool spinner;    // keyAvailable's loop: the menu's and the Enter prompts' wait
    bool pause;      // an error pause before any link, with no key read or output after it
};

const WaitPoint kWaits[] = {
    {Wait::LocalLogon, "LocalLogon", false, false, false},
    {Wait::ListenForCaller, "ListenForCaller", false, false, false},
    {Wait::Menu, "Menu", true, true, false},
    {Wait::MenuLocal, "MenuLocal", false, true, false},
    {Wait::NotConfigured, "NotConfigured", true, true, false},
    {Wait::About, "About", true, true, false},
    {Wait::Chat, "Chat", true, false, false},
    {Wait::ChatStalled, "ChatStalled", true, false, false},
    {Wait::ChatStalledPty, "ChatStalledPty", true, false, false},
    {Wait::Editor, "Editor", true, false, false},
    {Wait::EditorLocal, "EditorLocal", false, false, false},
    {Wait::FatalPause, "FatalPause", false, false, true},
    {Wait::ConfigPause, "ConfigPause", false, false, true},
};

const char* faultName(Fault f)
{
    switch (f) {
    case Fault::CallerCloses: return "CallerCloses";
    case Fault::PtyHangUp: return "PtyHangUp";
    case Fault::TelnetCloses: return "TelnetCloses";
    case Fault::Sigterm: return "Sigterm";
    case Fault::Sighup: return "Sighup";
    case Fault::Sigint: return "Sigint";
    case Fault::CtrlC: return "CtrlC";
    case Fault::AltH: return "AltH";
    case Fault::MonitorAltH: return "MonitorAltH";
    case Fault::TimeUp: return "TimeUp";
    case Fault::Idle: return "Idle";
    }
    return "?";
}

struct Cell {
    const WaitPoint* at;
    Fault fault;
};

bool losesLine(Fault f)
{
    return f == Fault::CallerCloses || f == Fault::PtyHangUp || f == Fault::TelnetCloses;
}

bool stalled(Wait w)
{
    return w == Wait::ChatStalled || w == Wait::ChatStalledPty;
}

// The sysop's keys and the limits, where a caller could hold the door: the
// spinner's waits and a line that takes nothing.
bool sysopFaultApplies(Fault f, Wait w)
{
    switch (f) {
    case Fault::AltH:
        return w == Wait::Menu || w == Wait::NotConfigured || w == Wait::About || w == Wait::Chat || stalled(w);
    case Fault::MonitorAltH:
    case Fault::TimeUp:
    case Fault::Idle:
        return w == Wait::Menu || stalled(w);
    default:
        return true;
    }
}

// The cells that exist: a line can only drop where there is one.
std::vector<Cell> allCells()
{
    std::vector<Cell> cells;
    for (const WaitPoint& w : kWaits) {
        for (Fault f : {Fault::CallerCloses, Fault::PtyHangUp, Fault::TelnetCloses, Fault::Sigterm, Fault::Sighup,
                        Fault::Sigint, Fault::CtrlC, Fault::AltH, Fault::MonitorAltH, Fault::TimeUp, Fault::Idle}) {
            if (losesLine(f) && !w.remote)
                continue;
            if (f == Fault::PtyHangUp && w.wait == Wait::ChatStalled)
                continue;  // a full socket buffer is what this wait is about
            if (f == Fault::CallerCloses && w.wait == Wait::ChatStalledPty)
                continue;  // a pty has no half to close
            if (f == Fault::TelnetCloses && w.wait != Wait::Chat && !w.spinner)
                continue;  // the link's own tests drop every kind; the key waits show it end to end
            if (!sysopFaultApplies(f, w.wait))
                continue;
            cells.push_back({&w, f});
        }
    }
    return cells;
}

// The caller is gone, by his own doing or the sysop's.
bool carrierGoes(const Cell& c)
{
    Fault f = c.fault;
    return losesLine(f) || (f == Fault::Sighup && c.at->remote) || f == Fault::AltH || f == Fault::MonitorAltH;
}

bool clockSteps(Fault f)
{
    return f == Fault::TimeUp || f == Fault::Idle;
}

// The run's exit code, as the door defines it for each end.
int expectedCode(const Cell& c)
{
    const WaitPoint& w = *c.at;
    switch (c.fault) {
    case Fault::CallerCloses:
    case Fault::PtyHangUp:
    case Fault::TelnetCloses:
    case Fault::AltH:
    case Fault::MonitorAltH:
        return 0;  // carrier lost
    case Fault::TimeUp:
    case Fault::Idle:
        return 0;
    case Fault::Sigterm:
        return 143;
    case Fault::Sighup:
        return w.remote ? 0 : 129;  // a caller's link takes it as carrier loss; else it ends the run
    case Fault::Sigint:
    case Fault::CtrlC:
        if (w.pause)
            return 1;  // acted on at the next key read or screen output: the run ends first
        if (w.wait == Wait::Editor || w.wait == Wait::EditorLocal)
            return 0;  // the editor's to act on; the run then ends as after any editor
        return 255;
    }
    return -1;
}

// How the caller is connected for a cell.
enum class Link { None, Socket, Pty, Telnet };

Link linkFor(const Cell& c)
{
    if (!c.at->remote)
        return c.at->wait == Wait::ListenForCaller ? Link::Telnet : Link::None;
    if (c.fault == Fault::TelnetCloses)
        return Link::Telnet;
    if (c.at->wait == Wait::ChatStalledPty)
        return Link::Pty;
    if (c.fault == Fault::CallerCloses || c.at->wait == Wait::ChatStalled)
        return Link::Socket;
    return Link::Pty;  // a pty as hosts hand it over (cooked), so its modes are checked too
}

// --- the pieces of a run ---

// A message editor that takes its time: it and a helper of its own wait until
// the caller types quit or the line goes.  Its stdin is the caller's line, or
// the terminal the door relays to a caller on a socket.  Its pids go to
// editor.pids.
const char kEditor[] =
    "sleep 600 &\n"
    "echo \"$$ $!\" > editor.tmp && mv editor.tmp editor.pids\n"
    "while read -r line; do\n"
    "  case $line in quit*) break ;; esac\n"
    "done\n"
    "kill $! 2>/dev/null\n";

// What the mirror sends when it gives the terminal back: colours reset, the
// cursor shown, below the drawn screen.
const char kTerminalRestored[] = "\x1b[0m\x1b[?25h\x1b[25;1H\r\n";

bool isSocket(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

size_t countOf(const std::string& hay, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
        n++;
    return n;
}

// Processes of the session the door led (its pid), zombies aside.
std::vector<int> sessionProcesses(int sid)
{
    std::vector<int> found;
    DIR* d = opendir("/proc");
    if (d == nullptr)
        return found;
    while (dirent* e = readdir(d)) {
        int pid = std::atoi(e->d_name);
        if (pid <= 0)
            continue;
        std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int ppid = 0, pgrp = 0, session = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d %d %d", &state, &ppid, &pgrp, &session) == 4 &&
            session == sid && state != 'Z')
            found.push_back(pid);
    }
    closedir(d);
    return found;
}

bool noProcessLeft(int sid, int timeoutMs = 8000)
{
    for (uint64_t end = nowMs() + static_cast<uint64_t>(timeoutMs);;) {
        if (sessionProcesses(sid).empty())
            return true;
        if (nowMs() >= end)
            return false;
        usleep(20000);
    }
}

// Reads the caller's side until the door's end is closed (end of file on a
// socket, EIO on a pty's master): true when that came in time.
bool linkReleased(int fd, std::string& received, int timeoutMs = 8000)
{
    char buf[65536];
    for (uint64_t end = nowMs() + static_cast<uint64_t>(timeoutMs); nowMs() < end;) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            received.append(buf, static_cast<size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            return true;
    }
    return false;
}

// --- one cell, from the start of the door to the checks after its end ---

struct FaultRun {
    const Cell& cell;
    DoorRun run;
    size_t receivedAtFault = 0;
    size_t drawnAtFault = 0;    // the sysop's terminal output before the fault
    std::vector<int> editorPids;
    std::unique_ptr<PtyProcess> monitor;  // attached for a monitor's key
    bool lineGone = false;      // the caller's side is closed: nothing more can be read
    bool offeredAtFault = false;  // the node's monitor socket was there when the fault came

    explicit FaultRun(const Cell& c) : cell(c) {}

    Wait wait() const { return cell.at->wait; }

    // The door is open: its start has gone past the drop file and the link.
    bool doorStarted() const
    {
        Wait w = wait();
        return w != Wait::LocalLogon && w != Wait::ListenForCaller && w != Wait::FatalPause && w != Wait::ConfigPause;
    }

    std::string monitorSocket() const { return run.dir.file("monitor/node1.sock"); }

    // The clock the run needs: slowed for the error pauses, so the fault lands
    // inside them; read from a file the fault steps forward for the limits;
    // else real.
    std::string clock() const
    {
        if (cell.at->pause)
            return "+0 x0.1";
        if (clockSteps(cell.fault))
            return "+0";
        return "";
    }

    std::string clockFile() const { return run.dir.file("faketime.rc"); }

    std::vector<std::pair<std::string, std::string>> env() const
    {
        std::vector<std::pair<std::string, std::string>> e = {{"KAVREL_MONITOR_DIR", run.dir.file("monitor")},
                                                              {"KAVREL_LOG", run.dir.file("door.log")}};
        std::string c = clock();
        if (clockSteps(cell.fault)) {
            writeFile(clockFile(), c + "\n");
            // The limits are time gone by, which the door measures on the monotonic clock.
            for (auto& kv : fakeTimeFileEnv(clockFile(), true))
                e.push_back(kv);
        } else if (!c.empty()) {
            for (auto& kv : fakeTimeEnv(c))
                e.push_back(kv);
        }
        return e;
    }

    void configure()
    {
        bool dropFile = cell.at->remote || wait() == Wait::ListenForCaller || wait() == Wait::FatalPause;
        const char* drop = dropFile ? "DOOR.SYS" : "LOCAL";
        if (wait() == Wait::ConfigPause)
            drop = "NO SUCH TYPE";
        std::string slot1 = wait() == Wait::NotConfigured ? "-NONE-" : "sh editor.sh";
        run.configure({"Ed", "-NONE-", "-NONE-", "-NONE-", "-NONE-"}, {slot1, "-NONE-", "-NONE-", "-NONE-", "-NONE-"},
                      drop);
        run.dir.write("editor.sh", kEditor);
        if (wait() != Wait::FatalPause)
            run.writeDoorSys();
    }

    // Starts the door and brings it to the wait; false (with a reason) when it did not get there.
    ::testing::AssertionResult reach()
    {
        configure();
        Link link = linkFor(cell);
        const char* sh = "/bin/sh";
        if (link == Link::Telnet) {
            if (!run.startTelnetListen({}, wait() != Wait::ListenForCaller, env(), sh))
                return ::testing::AssertionFailure() << "the telnet caller could not connect";
        } else if (link == Link::None) {
            startLocal(sh);
        } else {
            run.linkSendBuffer = stalled(wait()) ? 4096 : 0;
            run.startRemote({}, link == Link::Pty, env(), sh);
        }
        return arrive();
    }

    // A local run's start answers the name prompt.  The waits before that
    // answer, or with no drop file at all, start as a remote run would: the
    // link handed over is never opened.
    void startLocal(const char* comspec)
    {
        if (wait() == Wait::MenuLocal || wait() == Wait::EditorLocal)
            run.startLocal({}, env(), comspec);
        else
            run.startRemote({}, false, env(), comspec);
    }

    ::testing::AssertionResult arrive()
    {
        switch (wait()) {
        case Wait::LocalLogon:
            return seen(run.sysop->waitFor("Enter your name", 10000), "the name prompt");
        case Wait::ListenForCaller:
            return seen(run.sysop->waitForOutput("waiting for a telnet caller", 10000), "the listen notice");
        case Wait::Menu:
        case Wait::MenuLocal:
            return seen(run.menuShown(10000), "the menu");
        case Wait::NotConfigured:
            if (!run.menuShown(10000))
                return seen(false, "the menu");
            run.caller.send("\r");
            return seen(run.callerWaitFor("Configured", 10000) && run.callerWaitFor("To continue.", 10000),
                        "the not-configured notice");
        case Wait::About:
            if (!run.menuShown(10000))
                return seen(false, "the menu");
            run.caller.send("a");
            return seen(run.callerWaitFor("To continue.", 10000), "the About screen");
        case Wait::Chat:
        case Wait::ChatStalled:
        case Wait::ChatStalledPty:
            if (!run.menuShown(10000))
                return seen(false, "the menu");
            run.sysop->send("\x1b" "c");  // Alt-C
            if (!run.callerWaitFor("You are now in CHAT", 10000))
                return seen(false, "the chat");
            return wait() == Wait::Chat ? seen(true, "") : seen(floodUntilStalled(), "a stalled line");
        case Wait::Editor:
        case Wait::EditorLocal:
            if (!run.menuShown(10000))
                return seen(false, "the menu");
            if (run.remote)
                run.caller.send("1");
            else
                run.sysop->send("1");
            return seen(editorStarted(), "the editor");
        // Before the door knows its link, stdout may be the caller's: the
        // message is the sysop's in the log alone.
        case Wait::FatalPause:
            return seen(logSays("HEY! DOOR.SYS Can't be opened for input!", 10000), "the message");
        case Wait::ConfigPause:
            return seen(logSays("is not valid!", 10000), "the message");
        }
        return seen(false, "a wait of this table");
    }

    bool logSays(const std::string& text, int timeoutMs)
    {
        for (uint64_t end = nowMs() + static_cast<uint64_t>(timeoutMs); nowMs() < end; run.sysop->pump(20))
            if (readFile(run.dir.file("door.log")).find(text) != std::string::npos)
                return true;
        return false;
    }

    ::testing::AssertionResult seen(bool ok, const char* what)
    {
        if (ok)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the door did not reach " << what << "; the sysop sees:\n"
                                             << run.sysop->screen.all();
    }

    bool editorStarted()
    {
        for (uint64_t end = nowMs() + 10000; nowMs() < end;) {
            run.pumpBoth(20);
            int a = 0, b = 0;
            if (std::sscanf(run.dir.read("editor.pids").c_str(), "%d %d", &a, &b) == 2) {
                editorPids = {a, b};
                return true;
            }
        }
        return false;
    }

    // The caller types without pause and reads nothing, until neither way moves.
    bool floodUntilStalled()
    {
        const std::string keys(4096, 'x');
        uint64_t quietSince = 0;
        for (uint64_t end = nowMs() + 30000; nowMs() < end;) {
            ssize_t w = write(run.caller.fd, keys.data(), keys.size());
            if (w > 0) {
                quietSince = 0;
            } else if (w < 0 && errno == EAGAIN) {
                if (quietSince == 0)
                    quietSince = nowMs();
                else if (nowMs() - quietSince > 500)
                    return true;
            } else {
                return false;
            }
            run.sysop->pump(5);  // the sysop's terminal keeps reading: only the caller stalls
        }
        return false;
    }

    // A kavrel-monitor attached to the node, once it shows the door's screen.
    bool attachMonitor()
    {
        monitor = startMonitor(run.dir.file("monitor"), 1);
        for (uint64_t end = nowMs() + 10000; nowMs() < end;) {
            monitor->pump(10);
            run.sysop->pump(10);
            if (!stalled(wait()))
                run.caller.pump(1);
            if (monitor->screen.contains("Time Left:"))
                return true;
        }
        return false;
    }

    void apply()
    {
        if (run.remote && !stalled(wait()))
            run.pumpBoth(50);
        if (cell.fault == Fault::MonitorAltH) {
            ASSERT_TRUE(attachMonitor()) << "the monitor never showed the node";
        }
        receivedAtFault = run.caller.received.size();
        drawnAtFault = run.sysop->output.size();
        offeredAtFault = isSocket(monitorSocket());
        switch (cell.fault) {
        case Fault::CallerCloses:
        case Fault::TelnetCloses:
            if (wait() == Wait::ChatStalled) {
                run.caller.hangUp();  // gone for good: nothing of what waits will ever be read
                lineGone = true;
            } else {
                shutdown(run.caller.fd, SHUT_WR);  // end of file for the door; we still read
            }
            break;
        case Fault::PtyHangUp:
            run.caller.hangUp();
            lineGone = true;
            break;
        case Fault::Sigterm: run.sysop->signal(SIGTERM); break;
        case Fault::Sighup: run.sysop->signal(SIGHUP); break;
        case Fault::Sigint: run.sysop->signal(SIGINT); break;
        case Fault::CtrlC: run.sysop->send("\x03"); break;
        case Fault::AltH: run.sysop->send("\x1b" "h"); break;
        case Fault::MonitorAltH: monitor->send("\x1b" "h"); break;
        case Fault::TimeUp: writeFile(clockFile(), "+61m\n"); break;  // an hour to go, 61 minutes on
        case Fault::Idle: writeFile(clockFile(), "+6m\n"); break;     // five minutes' limit, six gone
        }
        // An editor that is only told of a Ctrl-Break by the door's own exit
        // code is done by its caller: the door must still end after it.
        bool editorGoesOn = (wait() == Wait::Editor || wait() == Wait::EditorLocal) && cell.fault == Fault::Sigint;
        if (editorGoesOn) {
            run.pumpBoth(300);
            if (run.remote)
                run.caller.send("quit\r");
            else
                run.sysop->send("quit\r");
        }
    }

    // The door's exit code; the caller reads nothing of a stalled line meanwhile.
    int finish()
    {
        if (!stalled(wait()))
            return run.finish(60000);
        int code = -1;
        for (uint64_t end = nowMs() + 60000; code < 0 && nowMs() < end;)
            code = run.sysop->wait(20);
        return code;
    }

    void expectCleanEnd(int code)
    {
        const std::string name = std::string(cell.at->name) + " x " + faultName(cell.fault);
        EXPECT_EQ(code, expectedCode(cell)) << name << "; the sysop sees:\n" << run.sysop->screen.all();
        EXPECT_EQ(run.sysop->sttyState(), untouchedPtyModes()) << name << ": the sysop's terminal";
        // Until the door knows its link the terminal is not taken: it is untouched.
        size_t restores = wait() == Wait::ConfigPause || wait() == Wait::FatalPause ? 0 : 1;
        EXPECT_EQ(countOf(run.sysop->output.substr(drawnAtFault), kTerminalRestored), restores)
            << name << ": the end ran once";
        expectLink(name);
        EXPECT_TRUE(noProcessLeft(run.sysop->pid)) << name << ": left behind: " << pidList();
        for (int pid : editorPids)
            EXPECT_FALSE(processAlive(pid)) << name << ": editor process " << pid;
        EXPECT_EQ(offeredAtFault, doorStarted()) << name << ": the node's monitor socket while the door ran";
        EXPECT_FALSE(isSocket(monitorSocket())) << name << ": the node's monitor socket after the end";
        expectHowItEnded(name);
    }

    void expectLink(const std::string& name)
    {
        Link link = linkFor(cell);
        if (link == Link::None || (link == Link::Telnet && !run.remote))
            return;
        std::string& got = run.caller.received;
        if (!lineGone) {
            EXPECT_TRUE(linkReleased(run.caller.fd, got)) << name << ": the door's end of the link is still open";
        }
        const std::string reset = "\x1b[0m";
        bool carrierUp = !carrierGoes(cell) && cell.fault != Fault::Sighup;
        if (stalled(wait())) {
            EXPECT_LE(countOf(got, reset), 1u) << name;  // what is stuck in a full line may never arrive
        } else if (carrierUp) {
            EXPECT_EQ(countOf(got, reset), 1u) << name << ": the attribute reset, once";
            EXPECT_EQ(got.size() >= reset.size() ? got.substr(got.size() - reset.size()) : got, reset)
                << name << ": nothing after the reset";
        } else {
            EXPECT_EQ(countOf(got, reset), 0u) << name << ": no reset once the line is gone";
        }
        if (link == Link::Pty && !lineGone) {
            EXPECT_EQ(ttyState(run.caller.fd), run.linkTtyBefore) << name << ": the link's modes as handed over";
        }
    }

    // The message of the kit's own end, where one is defined: a caller who is
    // gone is let go as hung up wherever the door waits for him.
    void expectHowItEnded(const std::string& name)
    {
        const VtScreen& s = run.sysop->screen;
        if (cell.fault == Fault::TimeUp) {
            EXPECT_TRUE(s.contains("You ran out of time!")) << name << ":\n" << s.all();
        }
        if (cell.fault == Fault::Idle) {
            EXPECT_TRUE(s.contains("No activity in 5 minutes - quitting!")) << name << ":\n" << s.all();
        }
        bool waitsForTheCaller = cell.at->spinner || wait() == Wait::Chat || stalled(wait());
        if (!carrierGoes(cell) || !waitsForTheCaller)
            return;
        EXPECT_TRUE(s.contains("User Hung up!  Returning to BBS!")) << name << ":\n" << s.all();
        EXPECT_FALSE(s.contains("No activity in")) << name << ":\n" << s.all();
    }

    std::string pidList()
    {
        std::string s;
        for (int pid : sessionProcesses(run.sysop->pid))
            s += std::to_string(pid) + " " + readFile("/proc/" + std::to_string(pid) + "/cmdline") + "; ";
        return s;
    }
};

struct Faults : ::testing::TestWithParam<Cell> {};

// For gtest's messages: the cell's name, not its bytes.
void PrintTo(const Cell& c, std::ostream* os)
{
    *os << c.at->name << " x " << faultName(c.fault);
}

std::string cellName(const ::testing::TestParamInfo<Cell>& info)
{
    return std::string(info.param.at->name) + "_" + faultName(info.param.fault);
}

}  // namespace

TEST_P(Faults, TheRunEndsOnceAndLeavesNothingBehind)
{
    FaultRun r(GetParam());
    if (!r.clock().empty() && fakeTimeEnv(r.clock()).empty())
        GTEST_SKIP() << "libfaketime is not installed (scripts/deps.sh brings it)";
    ASSERT_TRUE(r.reach());
    r.apply();
    int code = r.finish();
    r.expectCleanEnd(code);
}

INSTANTIATE_TEST_SUITE_P(AtEveryWait, Faults, ::testing::ValuesIn(allCells()), cellName);
