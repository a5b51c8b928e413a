// The log on real files and FIFOs, from real processes: lines stay whole when
// many processes append at once, and a log nobody reads never holds one up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos/log.h"
#include "tests/support/exit_status.h"
#include "tests/support/harness.h"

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
