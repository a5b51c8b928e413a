// The log on real files and FIFOs, from real processes: lines stay whole when
// many processes append at once, and a log nobody reads never holds one up.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos/fd_owner.h"
#include "platform/dos/log.h"
#include "tests/support/exit_status.h"
#include "tests/support/harness.h"
#include "tests/support/system_log.h"

namespace {

// Runs fn in a child whose log is KAVREL_LOG=path; returns its exit status.
int inChild(const std::string& path, void (*fn)(int), int arg)
{
    pid_t pid = fork();
    if (pid == 0) {
        setenv("KAVREL_LOG", path.c_str(), 1);
        logReopen();
        fn(arg);
        _exit(0);
    }
    return waitForExit(pid);
}

constexpr int kWriters = 8;
constexpr int kLinesEach = 200;

void writeMany(int writer)
{
    logSetNode(static_cast<unsigned>(writer + 1));
    std::string filler(600, static_cast<char>('a' + writer));
    for (int i = 0; i < kLinesEach; i++)
        logEvent("line %d of writer %d %s end", i, writer, filler.c_str());
}

}  // namespace

TEST(Log, ManyProcessesAppendingToOneFileNeverMixInsideALine)
{
    TempDir dir;
    const std::string path = dir.file("shared.log");
    pid_t pids[kWriters];
    for (int w = 0; w < kWriters; w++) {
        pids[w] = fork();
        if (pids[w] == 0) {
            setenv("KAVREL_LOG", path.c_str(), 1);
            logReopen();
            writeMany(w);
            _exit(0);
        }
    }
    for (pid_t p : pids)
        waitpid(p, nullptr, 0);
    std::istringstream in(readFile(path));
    int count[kWriters] = {};
    int lines = 0;
    for (std::string l; std::getline(in, l); lines++) {
        size_t at = l.find("node ");
        ASSERT_NE(at, std::string::npos) << l;
        int node = std::atoi(l.c_str() + at + 5);
        ASSERT_GE(node, 1);
        ASSERT_LE(node, kWriters);
        int w = node - 1;
        std::string tail =
            " of writer " + std::to_string(w) + " " + std::string(600, static_cast<char>('a' + w)) + " end";
        EXPECT_EQ(l.substr(l.size() - tail.size()), tail) << "a line mixed with another";
        count[w]++;
    }
    EXPECT_EQ(lines, kWriters * kLinesEach);
    for (int w = 0; w < kWriters; w++)
        EXPECT_EQ(count[w], kLinesEach) << w;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

namespace {

void logOne(int)
{
    logEvent("into a FIFO");
    logText("a local line", 12);
}

}  // namespace

TEST(Log, AFifoNobodyReadsNeverHoldsTheWriter)
{
    TempDir dir;
    const std::string fifo = dir.file("log.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // No reader: the open cannot wait for one and the line is lost.
    EXPECT_EQ(inChild(fifo, logOne, 0), 0);
    // A reader that never reads: the FIFO fills, the writer goes on.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(inChild(fifo, [](int) {
                  for (int i = 0; i < 2000; i++)
                      logEvent("%d %s", i, std::string(500, 'x').c_str());
              }, 0),
              0);
    char buf[256];
    ssize_t n = read(reader, buf, sizeof buf);
    EXPECT_GT(n, 0);
    close(reader);
}

TEST(Log, ControlCharactersAreSpelledOut)
{
    TempDir dir;
    const std::string path = dir.file("c.log");
    EXPECT_EQ(inChild(path, [](int) {
                  const char text[] = "a\x1b[2Jb\x07\x7f\xc2\x9b" "c\xc3\xa9";
                  logText(text, sizeof text - 1);
              }, 0),
              0);
    std::string got = readFile(path);
    EXPECT_NE(got.find(": a^[[2Jb^G^?^9Bc\xc3\xa9\n"), std::string::npos) << got;
}

namespace {

// A child whose stderr is a pipe the test reads as a host's caller would,
// with KAVREL_LOG (or none) and the system log at the test's socket.
struct PipedChild {
    std::string stderrText, systemText;
    int code = -1;
    void run(const char* logPath, const std::function<void()>& body)
    {
        SystemLog sys;
        ASSERT_GE(sys.fd, 0);
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(p[1], STDERR_FILENO);
            if (logPath != nullptr)
                setenv("KAVREL_LOG", logPath, 1);
            else
                unsetenv("KAVREL_LOG");
            setenv("KAVREL_SYSLOG", sys.path.c_str(), 1);
            logReopen();
            body();
            _exit(0);
        }
        close(p[1]);
        code = waitForExit(pid);
        char buf[4096];
        for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;)
            stderrText.append(buf, static_cast<size_t>(n));
        close(p[0]);
        systemText = sys.lines();
    }
};

}  // namespace

// A pipe on stderr may be relayed to the caller: the log goes to the system
// log, tagged with the program and its pid, and the pipe gets nothing.
TEST(Log, APipeOnStderrGetsNothingTheSystemLogGetsTheLine)
{
    PipedChild c;
    c.run(nullptr, [] { logEvent("start: caller \"%s\"", "Jane \x9b" "2J Doe"); });
    EXPECT_EQ(c.code, 0);
    EXPECT_EQ(c.stderrText, "");
    const std::regex line(R"(<14>[A-Z][a-z][a-z] [ \d]\d \d\d:\d\d:\d\d \S+\[\d+\] node -: start: caller "Jane \^9B2J Doe"\n)");
    EXPECT_TRUE(std::regex_match(c.systemText, line)) << c.systemText;
}

// KAVREL_LOG that a local user could point elsewhere is not used: the reason
// is the first line where the log goes instead, and the file it names, or
// links to, is untouched.
TEST(Log, ALogThatIsALinkOrAnotherUsersIsNotUsedAndSaysWhy)
{
    TempDir dir;
    const std::string target = dir.file("precious");
    writeFile(target, "keep\n");
    ASSERT_EQ(symlink(target.c_str(), dir.file("link.log").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("nowhere").c_str(), dir.file("dangling.log").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    writeFile(dir.file("theirs.log"), "");
    bool asRoot = geteuid() == 0 && chown(dir.file("theirs.log").c_str(), 65534, 65534) == 0;
    struct Case {
        std::string name, why;
    } cases[] = {
        {"link.log", "it is a symbolic link"},
        {"dangling.log", "it is a symbolic link"},
        {"folder", "Is a directory"},
        {"theirs.log", "it belongs to another user"},
    };
    for (const Case& k : cases) {
        if (k.name == "theirs.log" && !asRoot)
            continue;  // only root can give a file away
        const std::string path = dir.file(k.name);
        PipedChild c;
        c.run(path.c_str(), [] { logEvent("a line"); });
        EXPECT_EQ(c.stderrText, "") << k.name;
        EXPECT_NE(c.systemText.find("KAVREL_LOG " + path + " is not used (" + k.why + ")"), std::string::npos)
            << k.name << "\n" << c.systemText;
        EXPECT_NE(c.systemText.find("node -: a line\n"), std::string::npos) << k.name;
    }
    EXPECT_EQ(readFile(target), "keep\n");
    EXPECT_EQ(access(dir.file("nowhere").c_str(), F_OK), -1) << "nothing made through a dangling link";
    if (asRoot) {
        EXPECT_EQ(readFile(dir.file("theirs.log")), "");
    }
}

// Each C1 control, as a lone byte or in UTF-8, is spelled out; a well-formed
// character that merely contains such a byte (é is C3 A9, € is E2 82 AC)
// stays as it is, and so do bytes above 9Fh that are no UTF-8.
TEST(Log, C1ControlsAreSpelledOutWhetherRawOrUtf8)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"\x9b" "31m", "^9B31m"},
        {"a\x85" "b", "a^85b"},
        {"\xc2\x9b", "^9B"},
        {"\xe2\x82\xac", "\xe2\x82\xac"},
        {"\xe2\x82" "x", "\xe2^82x"},
        {"\xc3", "\xc3"},
        {"\xb0\xb1\xdb", "\xb0\xb1\xdb"},
        {"\xe0\x80\x9b", "\xe0^80^9B"},
        {"\xff\x9f\x9f", "\xff^9F^9F"},
        {"\xf5\x80\x80\x80", "\xf5^80^80^80"},
    };
    for (const Case& k : cases) {
        TempDir dir;
        const std::string path = dir.file("c.log");
        static std::string text;
        text = k.in;
        EXPECT_EQ(inChild(path, [](int) { logText(text.data(), text.size()); }, 0), 0);
        std::string got = readFile(path);
        EXPECT_NE(got.find(": " + k.out + "\n"), std::string::npos) << k.out << " in " << got;
    }
}

namespace {

// The places a line can go in the run below.
struct Places {
    int fileA, fileB, pipeIn;
};
Places g_places;

}  // namespace

// Where the lines go is decided once and kept: every change that can alter
// it must be seen.  One run, step by step; each line must land where a fresh
// look would send it.
TEST(Log, WhereTheLinesGoFollowsEveryChangeOfStderrAndTheCallersLine)
{
    TempDir dir;
    SystemLog sys;
    ASSERT_GE(sys.fd, 0);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    g_places = {open(dir.file("a").c_str(), O_WRONLY | O_CREAT, 0600),
                open(dir.file("b").c_str(), O_WRONLY | O_CREAT, 0600), p[1]};
    struct Step {
        const char* line;
        void (*before)();
        char where;  // 'a', 'b': that file; 's': the system log
    } steps[] = {
        {"on a file of the sysop's", [] { dup2(g_places.fileA, 2); fdOwnerDescriptorMoved(); }, 'a'},
        {"once it is the caller's line", [] { fdOwnerAwaitLink(); fdOwnerPortOpened(0, 2, 2); }, 's'},
        {"after the port closed", [] { fdOwnerPortClosed(0); }, 's'},
        {"on another file", [] { dup2(g_places.fileB, 2); fdOwnerDescriptorMoved(); }, 'b'},
        {"on a pipe", [] { dup2(g_places.pipeIn, 2); fdOwnerDescriptorMoved(); }, 's'},
        {"back on the other file", [] { dup2(g_places.fileB, 2); fdOwnerDescriptorMoved(); }, 'b'},
    };
    pid_t pid = fork();
    if (pid == 0) {
        unsetenv("KAVREL_LOG");
        setenv("KAVREL_SYSLOG", sys.path.c_str(), 1);
        fdOwnerReset();
        logReopen();
        for (const Step& s : steps) {
            s.before();
            logEvent("%s", s.line);
        }
        // A child of fork tells its own process id, though its parent's was asked.
        pid_t child = fork();
        if (child == 0) {
            logEvent("from a child %d", static_cast<int>(getpid()));
            _exit(0);
        }
        waitpid(child, nullptr, 0);
        _exit(0);
    }
    close(p[1]);
    ASSERT_EQ(waitForExit(pid), 0);
    std::string got[] = {readFile(dir.file("a")), readFile(dir.file("b")), sys.lines()};
    char buf[256];
    fcntl(p[0], F_SETFL, O_NONBLOCK);
    EXPECT_LE(read(p[0], buf, sizeof buf), 0) << "a pipe never gets a line";
    close(p[0]);
    for (const Step& s : steps) {
        int at = s.where == 'a' ? 0 : s.where == 'b' ? 1 : 2;
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(got[i].find(std::string(": ") + s.line + "\n") != std::string::npos, i == at)
                << s.line << " in " << i << ": " << got[i];
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_search(got[1], m, std::regex(R"(\[(\d+)\] node -: from a child (\d+)\n)"))) << got[1];
    EXPECT_EQ(m[1], m[2]);
}

// A system log that is not there costs the line; once one is there it gets
// the lines again, from the next second on at the latest.
TEST(Log, ASystemLogThatComesLaterGetsTheLinesAgain)
{
    TempDir dir;
    const std::string path = dir.file("later.sock");
    pid_t pid = fork();
    if (pid == 0) {
        unsetenv("KAVREL_LOG");
        setenv("KAVREL_SYSLOG", path.c_str(), 1);
        int p[2];
        if (pipe(p) != 0)
            _exit(10);
        dup2(p[1], 2);  // a pipe: the lines are the system log's
        fdOwnerDescriptorMoved();
        logReopen();
        logEvent("lost");
        int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        if (fd < 0 || bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0)
            _exit(11);
        for (time_t start = time(nullptr); time(nullptr) == start;)
            usleep(10000);
        logEvent("found");
        char buf[512];
        ssize_t n = recv(fd, buf, sizeof buf - 1, MSG_DONTWAIT);
        if (n <= 0)
            _exit(12);
        buf[n] = '\0';
        _exit(std::strstr(buf, "node -: found") != nullptr && recv(fd, buf, sizeof buf, MSG_DONTWAIT) < 0 ? 0 : 13);
    }
    EXPECT_EQ(waitForExit(pid), 0);
}
