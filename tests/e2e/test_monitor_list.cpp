// kavrel-monitor's listing and its command line, against running doors.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "monitor/protocol.h"
#include "tests/support/harness.h"
#include "tests/support/mini_door.h"
#include "tests/support/monitor_spawn.h"

namespace {

// Runs kavrel-monitor to its end and hands back its exit code. KAVREL_MONITOR_DIR points it at the
// test's own directory, so the listing depends on the sockets a test puts there and not on doors
// running on the host.
int runMonitor(const std::vector<std::string>& args, const std::string& monitorDir, std::string* out,
               std::string* err)
{
    return runProgram(monitorBinary(), args, "", out, err, {{"KAVREL_MONITOR_DIR", monitorDir}});
}

// A socket at path with nobody accepting behind it, or nobody at all.
int socketAt(const std::string& path, bool listening)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un a;
    // Zeroing first and copying at most one byte less than sun_path holds keeps the path
    // zero-terminated.
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    // bind creates the socket file, so the directory must exist by now; tests that start no
    // MiniDoor make it with mkdir first.
    bind(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a);
    // Without listen a connect is refused, as with a file whose process died. With it the kernel
    // completes connections by itself, so a client connects and then hears nothing.
    if (listening)
        listen(fd, 4);
    // The caller owns the descriptor. Closing it leaves the file on disk, which is how a stale
    // socket is made.
    return fd;
}

// Connections nobody accepts, until the listener's backlog takes no more.
std::vector<int> fillBacklog(const std::string& path)
{
    std::vector<int> silent;
    for (int i = 0; i < 64; i++) {
        // Non-blocking, because a blocking connect to a full backlog would wait for an accept that
        // never comes.
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        struct sockaddr_un a;
        std::memset(&a, 0, sizeof a);
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        // The first failed connect ends the filling; its descriptor is not in the list, so it is
        // closed here.
        if (connect(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            break;
        }
        silent.push_back(fd);
    }
    return silent;
}

// Something on a node's socket that answers every hello with a refusal
// carrying terminal controls, `times` times.
std::thread refuseWith(int listenFd, const std::string& reason, int times)
{
    // Captures by value: the thread outlives this call and perhaps the string passed as reason.
    return std::thread([=] {
        for (int i = 0; i < times; i++) {
            // Blocks until a client connects, so a caller that joins the thread must first bring
            // about `times` connections.
            int fd = accept(listenFd, nullptr, nullptr);
            if (fd < 0)
                return;
            uint8_t hello[kMonitorHelloSize];
            // The hello is read before closing, since closing a Unix socket with unread data can
            // give the peer a reset instead of the refusal.
            ssize_t r = read(fd, hello, sizeof hello);
            (void)r;
            uint8_t out[kMonitorHeaderSize + 256];
            size_t n = monitorEncodeRefused(reason.c_str(), out, sizeof out);
            ssize_t w = write(fd, out, n);
            (void)w;
            close(fd);
        }
    });
}

}  // namespace

// Nodes are made in the order 7, 2, 9, 12 and must be listed by number: sorted as text, 12 would
// come before 2. Comparing the whole output also proves that the dead node 9 gets no row.
TEST(MonitorList, ListsEveryRunningNodeInOrder)
{
    TempDir dir;
    std::string mon = dir.file("mon");
    MiniDoor seven(mon, 7, "Gamma Delta");
    MiniDoor two(mon, 2, "Alpha Beta");
    close(socketAt(mon + "/node9.sock", false));        // left by a door that died
    int hung = socketAt(mon + "/node12.sock", true);    // a door that never answers
    std::string out, err;
    EXPECT_EQ(runMonitor({}, mon, &out, &err), 0);
    EXPECT_EQ(out,
              "Node  Caller                              Left  Waiting\n"
              "   2  Alpha Beta                        60 min     0:00\n"
              "   7  Gamma Delta                       60 min     0:00\n"
              "  12  does not answer: it may be running an editor\n");
    EXPECT_EQ(err, "");
    // Held open until the monitor has run; closed earlier, node 12 would look as dead as node 9.
    close(hung);
}

// An empty listing is a success with exit code 0, while asking for one absent node is an error
// with code 1.
TEST(MonitorList, NoNodesAndAGoneNode)
{
    TempDir dir;
    std::string mon = dir.file("mon");
    std::string out, err;
    EXPECT_EQ(runMonitor({}, mon, &out, &err), 0);
    EXPECT_EQ(out, "No node is running.\n");
    {
        MiniDoor door(mon, 3, "Alpha Beta");
        // 143 is 128 + 15, the shell's convention for an end by SIGTERM.
        EXPECT_EQ(door.stop(), 143);
    }
    struct stat st;
    EXPECT_NE(stat((mon + "/node3.sock").c_str(), &st), 0) << "SIGTERM leaves no socket behind";
    EXPECT_EQ(runMonitor({"3"}, mon, &out, &err), 1);
    EXPECT_EQ(err, "kavrel-monitor: node 3: not running\n");
}

// An empty inOut or inErr is found at position 0 of any string, so it leaves that stream
// unchecked.
TEST(MonitorList, TheCommandLine)
{
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* inOut;
        const char* inErr;
    };
    // 0 and 256 lie just outside the range and give code 2; 255 is the last valid number, so it
    // passes parsing and fails with 1 because no such node runs.
    const Case cases[] = {
        {{"--help"}, 0, "Ctrl-] (or Ctrl-C) detaches", ""},
        {{"-h"}, 0, "Usage: kavrel-monitor [NODE]", ""},
        {{"--version"}, 0, "kavrel-monitor (Selvane) " SELVANE_VERSION "\n", ""},
        {{"0"}, 2, "", "\"0\" is no node number (1 to 255)"},
        {{"256"}, 2, "", "\"256\" is no node number"},
        {{"1x"}, 2, "", "\"1x\" is no node number"},
        {{""}, 2, "", "\"\" is no node number"},
        {{"-3"}, 2, "", "\"-3\" is no node number"},
        {{"1", "2"}, 2, "", "\"2\" is no node number"},
        {{"255"}, 1, "", "node 255: not running"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(runMonitor(c.args, dir.file("mon"), &out, &err), c.code) << c.args[0];
        EXPECT_NE(out.find(c.inOut), std::string::npos) << c.args[0] << ": " << out;
        EXPECT_NE(err.find(c.inErr), std::string::npos) << c.args[0] << ": " << err;
    }
}

// A door whose backlog is full of silent connections still runs: the sysop is
// told it is busy, not that nothing runs.
TEST(MonitorList, ANodeWithAFullBacklogIsBusyNotGone)
{
    TempDir dir;
    std::string mon = dir.file("mon");
    ::mkdir(mon.c_str(), 0700);
    int fd = socketAt(mon + "/node12.sock", false);
    // On Linux a backlog of 0 still queues one connection, so fillBacklog gets at least one before
    // connects fail.
    ASSERT_EQ(listen(fd, 0), 0);
    std::vector<int> silent = fillBacklog(mon + "/node12.sock");
    ASSERT_FALSE(silent.empty());
    std::string out, err;
    EXPECT_EQ(runMonitor({}, mon, &out, &err), 0);
    EXPECT_EQ(out,
              "Node  Caller                              Left  Waiting\n"
              "  12  busy: its socket takes no more connections now\n");
    EXPECT_EQ(runMonitor({"12"}, mon, &out, &err), 1);
    EXPECT_EQ(err, "kavrel-monitor: node 12: busy: its socket takes no more connections now\n");
    for (int s : silent)
        close(s);
    close(fd);
}

// Whatever listens on a node's socket, its words reach the sysop's terminal
// as text: no byte of it can move the cursor, clear the screen or retitle it.
TEST(MonitorList, ARefusalIsShownAsTextOnly)
{
    TempDir dir;
    std::string mon = dir.file("mon");
    ::mkdir(mon.c_str(), 0700);
    int fd = socketAt(mon + "/node4.sock", true);
    // Two refusals, one for each monitor run below: the listing and the attach to node 4.
    std::thread door = refuseWith(fd, "\x1b]0;owned\x07\x1b[2Jno\\way\x9b", 2);
    std::string out, err;
    EXPECT_EQ(runMonitor({}, mon, &out, &err), 0);
    EXPECT_NE(out.find("   4  \\x1b]0;owned"), std::string::npos) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_EQ(runMonitor({"4"}, mon, &out, &err), 1);
    // Joined before close, as the thread still uses fd in accept.
    door.join();
    close(fd);
    // Each control byte becomes four visible characters, and so does the backslash (\x5c), which
    // keeps a literal one distinct from an escape. 0x9b is covered because terminals may take it
    // as a one-byte ESC [.
    EXPECT_EQ(err, "kavrel-monitor: node 4: \\x1b]0;owned\\x07\\x1b[2Jno\\x5cway\\x9b\n");
}
