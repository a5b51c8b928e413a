// The door's end of the monitor socket, in this process, over real Unix
// sockets: where the socket lives and who may use it, listings, attaching,
// keys, and monitors that misbehave or read slowly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/dos/clock.h"
#include "platform/dos/fd_owner.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "monitor/door_end.h"
#include "platform/dos/pump.h"
#include "tests/support/exit_status.h"
#include "tests/support/harness.h"
#include "tests/support/monitor_peer.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_clock.h"

namespace {

// Plays both ends of the monitor in one process: the door opens node 3's socket in a temporary
// folder, and MonitorPeer connects to it as a monitor would. The fixture points the folder setting
// at that place, resets the console and keyboard before a test and closes the monitor after it. A
// test then changes the console or sends bytes, lets the door run, and compares what the peer
// received with the console and with the counts of attached monitors and console sinks. Tests
// about who may connect, or what a child inherits, fork; the others stay in this process.
constexpr uid_t kNobody = 65534;

// Two different fixed answers, so a listing that mixed up minutes left and seconds waiting would
// show it.
int16_t minutes42() { return 42; }
int32_t waiting75() { return 75; }

// How often this thread has gone to sleep (given up the CPU of its own accord).
long sleepsSoFar()
{
    // RUSAGE_THREAD leaves other threads out, and ru_nvcsw leaves out the times the scheduler took
    // the CPU away. The count grows for the life of the thread, so callers compare two readings.
    struct rusage u;
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw;
}

// What fn wrote to stderr.
template <typename Fn>
std::string stderrOf(Fn fn)
{
    TempDir d;
    std::string file = d.file("err");
    int saved = dup(2);
    int f = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(f, 2);
    close(f);
    fdOwnerDescriptorMoved();
    fn();
    dup2(saved, 2);
    close(saved);
    fdOwnerDescriptorMoved();
    return readFile(file);
}

// lstat reports a link as a link instead of following it. A result of 0 means nothing could be
// found there, since anything that exists has its type bits set.
mode_t modeOf(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Two equal results around a call show that the same file is still in place; 0 stands for no file.
ino_t inodeOf(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A listening socket at path that is not ours: another door on the node.
int listenAt(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un a;
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    // bind creates the name in the file system, and closing the descriptor later does not remove
    // it. The case of a door that died relies on that.
    bind(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a);
    // Once it listens, the kernel completes a connect from the backlog without an accept, so this
    // counts as a door that answers although no code serves it.
    listen(fd, 1);
    return fd;
}

// Runs fn in a child as user nobody while this process keeps the door
// pumping; returns the child's exit code.
int asNobody(int (*fn)(const std::string&), const std::string& path)
{
    pid_t pid = fork();
    if (pid == 0) {
        // The group goes first: once the user is no longer root, setgid would be refused. Exit
        // code 99 keeps a failed switch apart from fn's own results.
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(99);
        // _exit skips the exit handlers and stdio buffers copied from the parent, which belong to
        // the test run.
        _exit(fn(path));
    }
    int st = 0;
    // WNOHANG gives 0 while the child still runs. A blocking wait could hang, because the child
    // may be waiting for an answer that this process gives only when pumped.
    while (waitpid(pid, &st, WNOHANG) == 0)
        pumpWait(5, false);
    return exitCodeOf(st);
}

// Members are built in the order written: the temporary folder, the paths inside it, then the
// setting that names them. They go in reverse, so the setting is restored before the folder is
// removed. The "mon" folder is not created here; that is left to the door or to the test.
class MonitorDoor : public ::testing::Test {
protected:
    TempDir dir;
    std::string folder = dir.file("mon");
    std::string sock = folder + "/node3.sock";
    ScopedEnv monitorDir{"KAVREL_MONITOR_DIR", folder.c_str()};

    void SetUp() override
    {
        // The console is set up once per process; the lines after this bring it back to a known
        // state for each test.
        static bool consoleReady = [] {
            consoleInit();
            consoleClrScr();
            return true;
        }();
        (void)consoleReady;
        keyboardClear();
        // The window ends at row 24, which leaves row 25, the status line, outside the area that
        // console writes fill.
        consoleWindow(1, 1, 80, 24);
        consoleClrScr();
    }
    void TearDown() override
    {
        // Also runs after tests that closed the monitor themselves or stopped at a failed ASSERT,
        // so closing twice has to do no harm.
        monitorClose();
        keyboardClear();
    }
    // Static, so that it can be handed to stderrOf as a plain function. The 10 is the length of
    // "Alpha Beta".
    static void openNode() { monitorOpen({3, "Alpha Beta", 10, minutes42, waiting75}); }
    // Returns after the first screen has arrived, so the door has finished attaching by the time a
    // caller checks its counts. It uses EXPECT because a gtest ASSERT cannot return from a
    // function that has a result.
    std::unique_ptr<MonitorPeer> attachPeer()
    {
        auto p = std::make_unique<MonitorPeer>();
        EXPECT_TRUE(p->connect(sock));
        p->hello(kMonitorAttach);
        EXPECT_TRUE(p->untilScreens(1));
        return p;
    }
};

}  // namespace

TEST_F(MonitorDoor, TheSocketIsPrivateAndExistsOnlyWhileOpen)
{
    EXPECT_FALSE(dir.exists("mon"));
    openNode();
    EXPECT_TRUE(S_ISDIR(modeOf(folder)));
    EXPECT_EQ(modeOf(folder) & 0777, 0700u);
    EXPECT_TRUE(S_ISSOCK(modeOf(sock)));
    EXPECT_EQ(modeOf(sock) & 0777, 0600u);
    monitorClose();
    // Mode 0 means the name is gone, while the folder is expected to stay for the next opening.
    EXPECT_EQ(modeOf(sock), 0u);
    EXPECT_TRUE(S_ISDIR(modeOf(folder)));
}

TEST_F(MonitorDoor, AListingGetsTheInfoAndNoScreen)
{
    openNode();
    // Counted after opening, so the comparison below is about the listing alone.
    int sinks = consoleSinkCount();
    MonitorPeer p;
    ASSERT_TRUE(p.connect(sock));
    p.hello(kMonitorList);
    ASSERT_TRUE(p.untilClosed());
    ASSERT_TRUE(p.haveInfo);
    EXPECT_EQ(p.info.node, 3);
    EXPECT_EQ(std::string(p.info.name, p.info.nameLength), "Alpha Beta");
    EXPECT_EQ(p.info.minutesLeft, 42);
    EXPECT_EQ(p.info.secondsWaiting, 75);
    EXPECT_EQ(p.screens, 0);
    EXPECT_EQ(consoleSinkCount(), sinks);
    EXPECT_EQ(monitorAttachedCount(), 0);
}

TEST_F(MonitorDoor, AnAttachedMonitorGetsTheScreenAndEveryChange)
{
    consoleWrite("Hello", 5);
    openNode();
    int sinks = consoleSinkCount();
    auto p = attachPeer();
    EXPECT_TRUE(p->haveInfo);
    EXPECT_TRUE(p->sameAsConsole());
    EXPECT_EQ(p->row(1), "Hello");
    EXPECT_EQ(monitorAttachedCount(), 1);
    EXPECT_EQ(consoleSinkCount(), sinks + 1);

    consoleGotoXY(10, 5);
    consoleTextColor(12);
    consoleWrite("red", 3);
    // Row 25 starts after 24 rows of 80 two-byte cells, at byte 24 * 160 = 3840. A store into
    // video memory goes past the console's own calls, hence consoleMarkChanged after it.
    videoMemory()[24 * 160] = '#';  // the status line's way: straight into the cells
    consoleMarkChanged();
    EXPECT_TRUE(p->untilScreens(2));
    EXPECT_TRUE(p->sameAsConsole());
    EXPECT_EQ(p->row(25), "#");

    // No cell differs here, so this passes only if a change of cursor shape is enough to send a
    // screen.
    consoleSetCursorShape(0x20, 0x00);
    EXPECT_TRUE(p->untilScreens(3));
    EXPECT_TRUE(p->sameAsConsole());

    p->close();
    // The door learns of the hang-up while it is pumped, so it gets up to 20 steps of 5 ms before
    // the count is checked.
    for (int i = 0; i < 20 && monitorAttachedCount() > 0; i++)
        pumpWait(5, false);
    EXPECT_EQ(monitorAttachedCount(), 0);
    EXPECT_EQ(consoleSinkCount(), sinks);
}

TEST_F(MonitorDoor, KeysFromAMonitorAreLocalKeysEvenSplitAcrossWrites)
{
    openNode();
    auto p = attachPeer();
    // A key record is two bytes, a kind and a code. Pumping between "k" and "a" makes the door
    // keep half a record until the rest comes.
    p->send("k");
    pumpWait(0, false);
    p->send("a");
    p->key(0x2E, true);  // Alt-C
    p->key(0);           // a NUL is a key of its own
    p->send("x");
    pumpWait(0, false);
    p->send("\x3B");     // F1, its record split
    for (int i = 0; i < 100 && keyboardCount() < 6; i++)
        pumpWait(5, true);
    // Plain keys take one byte in the keyboard queue and extended keys take two, a 0 and then the
    // code: 'a' is 1, Alt-C 2, the NUL 1 and F1 2, which makes the 6 awaited above.
    const uint8_t want[] = {'a', 0, 0x2E, 0, 0, 0x3B};
    ASSERT_EQ(keyboardCount(), 6);
    for (uint8_t w : want)
        EXPECT_EQ(keyboardReadKey(), w);
}

TEST_F(MonitorDoor, AMonitorThatSpeaksNonsenseIsDroppedAndNobodyElseNotices)
{
    struct Bad {
        const char* name;
        std::string bytes;
        const char* refusal;  // nullptr: dropped without a word
    };
    // A hello is "KVM", a version byte and a mode byte. "\x01" and "A" are separate literals
    // because A is a hex digit and would be read as part of the escape. The last case sends a
    // valid hello first, so it is already attached when its bad key record arrives, and it is
    // dropped without a refusal.
    const Bad cases[] = {
        {"not a hello", "GET / HTTP/1.0\r\n", "not a monitor"},
        {"another version", std::string("KVM\x09", 4) + "A", "another version"},
        {"unknown mode", "KVM\x01Z", "not a monitor"},
        {"unknown key record", std::string("KVM\x01" "A", 5) + "qq", nullptr},
    };
    openNode();
    auto good = attachPeer();
    for (const Bad& c : cases) {
        MonitorPeer bad;
        ASSERT_TRUE(bad.connect(sock)) << c.name;
        bad.send(c.bytes);
        EXPECT_TRUE(bad.untilClosed()) << c.name;
        if (c.refusal)
            EXPECT_NE(bad.refusal.find(c.refusal), std::string::npos) << c.name << ": " << bad.refusal;
        else
            EXPECT_EQ(bad.refusal, "") << c.name;
        // One attached monitor is the good one: the bad peer was not left in the count, and the
        // good one was not dropped with it.
        EXPECT_EQ(monitorAttachedCount(), 1) << c.name;
    }
    consoleWrite("still here", 10);
    EXPECT_TRUE(good->untilScreens(2));
    EXPECT_TRUE(good->sameAsConsole());
    EXPECT_FALSE(good->closed);
}

TEST_F(MonitorDoor, AFifthMonitorIsRefusedWhileListingsStillAnswer)
{
    openNode();
    std::unique_ptr<MonitorPeer> peers[kMonitorMaxAttached];
    for (auto& p : peers)
        p = attachPeer();
    EXPECT_EQ(monitorAttachedCount(), kMonitorMaxAttached);
    MonitorPeer fifth;
    ASSERT_TRUE(fifth.connect(sock));
    fifth.hello(kMonitorAttach);
    EXPECT_TRUE(fifth.untilClosed());
    // The 4 in the text has to agree with kMonitorMaxAttached, so changing that limit means
    // changing this line too.
    EXPECT_EQ(fifth.refusal, "already watched by 4 monitors, as many as a node takes");
    EXPECT_EQ(fifth.screens, 0);

    // All places are taken at this point, so an answer shows that a listing does not need one.
    MonitorPeer lister;
    ASSERT_TRUE(lister.connect(sock));
    lister.hello(kMonitorList);
    EXPECT_TRUE(lister.untilClosed());
    EXPECT_TRUE(lister.haveInfo);

    // The new monitor can attach only if the door notices that this one has gone and gives its
    // place away.
    peers[0]->close();
    auto again = attachPeer();
    EXPECT_TRUE(again->sameAsConsole());
    EXPECT_EQ(monitorAttachedCount(), kMonitorMaxAttached);
}

TEST_F(MonitorDoor, AConnectionThatNeverSaysHelloIsDropped)
{
    openNode();
    MonitorPeer silent;
    ASSERT_TRUE(silent.connect(sock));
    uint64_t start = nowMs();
    EXPECT_TRUE(silent.untilClosed(5000));
    EXPECT_GE(nowMs() - start, clockPatience(2000) * 3 / 4);  // the unit tests' patience, not the door's
    EXPECT_EQ(silent.in, "");
}

TEST_F(MonitorDoor, AMonitorThatDoesNotReadNeverHoldsTheDoorAndCatchesUpAfter)
{
    openNode();
    auto p = attachPeer();
    // A door held by the monitor would sleep in a send or a poll for room; a
    // step of the pump with a zero timeout never sleeps otherwise.  (How long
    // a step takes is a figure of bench/bench_monitor.cpp.)
    long sleepsBefore = sleepsSoFar();
    // Neighbouring rounds use different letters, so each changes 1919 cells. At two bytes a cell
    // that is about 3.8 KB a round, or some 7.7 MB for 2000 rounds if all were sent.
    for (int i = 0; i < 2000; i++) {  // a whole new screen each time: megabytes the monitor does not read
        char fill = static_cast<char>('A' + i % 26);
        std::string line(80, fill);
        consoleGotoXY(1, 1);
        // Row 24 gets 79 characters instead of 80, so the text stops short of the window's last
        // cell and does not scroll it.
        for (int r = 0; r < 24; r++)
            consoleWrite(line.data(), line.size() - (r == 23 ? 1 : 0));
        pumpWait(0, false);
    }
    // A few sleeps may be the system's (a page read from disk); a held door
    // sleeps at nearly every step once the socket is full.
    EXPECT_LT(sleepsSoFar() - sleepsBefore, 20) << "the door slept at steps of the pump";
    EXPECT_EQ(monitorAttachedCount(), 1);
    // The peer reads at last: it works through old screens still in the socket and must end on the
    // current one, not on the last that happened to fit.
    EXPECT_TRUE(p->until([](const MonitorPeer& m) { return m.sameAsConsole(); }, 5000));
    EXPECT_FALSE(p->broken);
    EXPECT_LT(p->screens, 1000) << "the socket never filled: the test tested nothing";
}

TEST_F(MonitorDoor, ClosingSendsTheLastScreenFirst)
{
    openNode();
    auto p = attachPeer();
    consoleWrite("User Hung up!", 13);
    // Nothing pumps between the write and this call, so closing has to send the waiting screen
    // itself.
    monitorClose();
    EXPECT_TRUE(p->untilClosed(3000, false));
    EXPECT_EQ(p->row(1), "User Hung up!");
    EXPECT_EQ(monitorAttachedCount(), 0);
}

TEST_F(MonitorDoor, WhatIsAlreadyAtTheSocketsPlace)
{
    struct Case {
        const char* name;
        int (*make)(const std::string& path);  // returns a descriptor to close after, or -1
        bool replaced;
        const char* warning;
    };
    const Case cases[] = {
        {"nothing", [](const std::string&) { return -1; }, true, nullptr},
        {"a socket left by a door that died",
         [](const std::string& path) {
             close(listenAt(path));
             return -1;
         },
         true, nullptr},
        {"another door answering", [](const std::string& path) { return listenAt(path); }, false,
         "another door answers on it (a second BBS on this machine needs a KAVREL_MONITOR_DIR of its own)"},
        {"a file", [](const std::string& path) {
             writeFile(path, "keep me");
             return -1;
         },
         false, "is not a socket"},
    };
    for (const Case& c : cases) {
        mkdir(folder.c_str(), 0700);
        unlink(sock.c_str());
        int keep = c.make(sock);
        ino_t before = inodeOf(sock);
        std::string err = stderrOf(openNode);
        if (c.replaced) {
            EXPECT_EQ(err, "") << c.name;
            MonitorPeer p;
            ASSERT_TRUE(p.connect(sock)) << c.name;
            p.hello(kMonitorList);
            EXPECT_TRUE(p.untilClosed()) << c.name;
            EXPECT_TRUE(p.haveInfo) << c.name;
        } else {
            EXPECT_NE(err.find("no monitor for node 3: "), std::string::npos) << c.name << err;
            EXPECT_NE(err.find(c.warning), std::string::npos) << c.name << err;
            EXPECT_EQ(inodeOf(sock), before) << c.name;
        }
        monitorClose();
        EXPECT_EQ(inodeOf(sock) != 0, !c.replaced) << c.name << ": only our own socket is removed";
        if (keep >= 0)
            close(keep);
    }
    EXPECT_EQ(readFile(sock), "keep me");
}

// Regression: the reason written onto a terminal stderr landed in the mirrored
// screen, or on the caller's line when stderr was the caller's pty.
TEST_F(MonitorDoor, WhyThereIsNoSocketIsNeverWrittenOntoATerminal)
{
    mkdir(folder.c_str(), 0700);
    int other = listenAt(sock);
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // The terminal stdio is on, as a host's caller's pty or the sysop's screen.
    int saved = dup(2), savedOut = dup(1);
    dup2(slave, 1);
    dup2(slave, 2);
    fdOwnerDescriptorMoved();
    openNode();
    dup2(saved, 2);
    dup2(savedOut, 1);
    fdOwnerDescriptorMoved();
    close(saved);
    close(savedOut);
    close(slave);
    char buf[256];
    fcntl(master, F_SETFL, O_NONBLOCK);
    EXPECT_LE(read(master, buf, sizeof buf), 0);
    close(master);
    close(other);
}

TEST_F(MonitorDoor, AFolderThatIsNotPrivateGetsNoSocket)
{
    struct Case {
        const char* name;
        void (*make)(const std::string& folder, const std::string& other);
        const char* warning;
    };
    // Each folder differs from an acceptable one in a single way. The chmod after mkdir sets 755
    // whatever the umask, the chown keeps mode 700, and the link leads to a folder that would pass
    // by itself.
    const Case cases[] = {
        {"open to others", [](const std::string& f, const std::string&) { mkdir(f.c_str(), 0755); chmod(f.c_str(), 0755); },
         "open to other users (mode 755)"},
        {"another user's",
         [](const std::string& f, const std::string&) {
             mkdir(f.c_str(), 0700);
             if (chown(f.c_str(), kNobody, kNobody) != 0)
                 ADD_FAILURE() << "chown";
         },
         "belongs to another user"},
        {"a link to a private folder",
         [](const std::string& f, const std::string& other) {
             mkdir(other.c_str(), 0700);
             if (symlink(other.c_str(), f.c_str()) != 0)
                 ADD_FAILURE() << "symlink";
         },
         "not a folder"},
        {"no parent", [](const std::string&, const std::string&) {}, "No such file"},
    };
    for (const Case& c : cases) {
        TempDir d;
        // Here the level above "mon" is missing too, and the door is expected to report that, not
        // to create both.
        std::string f = std::string(c.name) == "no parent" ? d.file("missing/mon") : d.file("mon");
        c.make(f, d.file("elsewhere"));
        monitorDir.set(f.c_str());
        std::string err = stderrOf(openNode);
        EXPECT_NE(err.find(c.warning), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(modeOf(f + "/node3.sock"), 0u) << c.name;
        // Matters for the link case: a socket made through the link would turn up in the folder it
        // points to.
        EXPECT_EQ(modeOf(d.file("elsewhere/node3.sock")), 0u) << c.name;
        monitorClose();
    }
}

TEST_F(MonitorDoor, WhereTheSocketGoesWithoutTheSetting)
{
    // "none" turns the monitor off on purpose, so no warning is expected either.
    monitorDir.set("none");
    EXPECT_EQ(stderrOf(openNode), "");
    monitorClose();
    EXPECT_FALSE(dir.exists("mon"));

    monitorDir.set(nullptr);
    // With the setting removed, the door uses a "kavrel" folder under this one, which it creates
    // with mode 700.
    ScopedEnv runtimeDir("XDG_RUNTIME_DIR", dir.path.c_str());
    openNode();
    EXPECT_TRUE(S_ISSOCK(modeOf(dir.file("kavrel/node3.sock"))));
    EXPECT_EQ(modeOf(dir.file("kavrel")) & 0777, 0700u);
    monitorClose();
    EXPECT_FALSE(dir.exists("kavrel/node3.sock"));
}

TEST_F(MonitorDoor, AnotherUserCannotAttach)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    chmod(dir.path.c_str(), 0755);  // so that only the door's own folder stands in the way
    openNode();
    // As the door made them, the folder and socket keep everyone else out.
    EXPECT_EQ(asNobody([](const std::string& path) {
                  MonitorPeer p;
                  return p.connect(path) ? 1 : 0;
              },
                        sock),
              0);
    // And should the folder be opened up, the door still asks who is calling.
    chmod(folder.c_str(), 0755);
    chmod(sock.c_str(), 0666);
    EXPECT_EQ(asNobody([](const std::string& path) {
                  MonitorPeer p;
                  if (!p.connect(path))
                      return 2;
                  p.hello(kMonitorAttach);
                  p.untilClosed(3000, false);
                  // 0 means closed without a single byte, not even a refusal. 2 and 3 tell a
                  // failed connect from a door that answered.
                  return p.closed && p.in.empty() && p.screens == 0 ? 0 : 3;
              },
                        sock),
              0);
    EXPECT_EQ(monitorAttachedCount(), 0);
}

TEST_F(MonitorDoor, AChildThatEndsBeforeItsExecLeavesTheSocketAlone)
{
    openNode();
    pid_t pid = fork();
    if (pid == 0) {
        // The child has a copy of the door's state, path included, so the close must recognise
        // that this process did not open the socket.
        monitorClose();  // what a halt in the child would run
        _exit(0);
    }
    int st;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(S_ISSOCK(modeOf(sock)));
    // The name alone could outlive its listener, so a listing is asked for as well.
    MonitorPeer p;
    ASSERT_TRUE(p.connect(sock));
    p.hello(kMonitorList);
    EXPECT_TRUE(p.untilClosed());
    EXPECT_TRUE(p.haveInfo);
}

TEST_F(MonitorDoor, AProgramTheDoorStartsInheritsNoneOfItsSockets)
{
    openNode();
    // With a monitor attached, the listening socket and an accepted connection are both open when
    // the program starts.
    auto p = attachPeer();
    // popen forks and runs a shell, so a descriptor not marked close-on-exec would reach ls and be
    // listed as "socket:" and a number.
    FILE* ls = popen("ls -l /proc/self/fd/", "r");
    ASSERT_NE(ls, nullptr);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, ls)) > 0)
        out.append(buf, n);
    pclose(ls);
    EXPECT_EQ(out.find("socket:"), std::string::npos) << out;
}
