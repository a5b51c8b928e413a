// Whose a descriptor is, on real files: a pty, a socket pair, a pipe, a
// regular file, /dev/null, each put where a host puts the caller (on stdio,
// or as the link) in a child whose stdio is the test's to choose.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos/fd_owner.h"
#include "tests/support/exit_status.h"
#include "tests/support/harness.h"

namespace {

// Runs check in a child with the given descriptors as its stdin, stdout and
// stderr; the child's exit code is 0 when check held, else the failed step.
int withStdio(int in, int out, int err, const std::function<int()>& check)
{
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        fdOwnerReset();
        _exit(check());
    }
    return waitForExit(pid);
}

struct Files {
    int ptyMaster = -1, pty = -1, sock[2] = {-1, -1}, pipeEnds[2] = {-1, -1}, file = -1, null = -1;
    TempDir dir;
    Files()
    {
        openpty(&ptyMaster, &pty, nullptr, nullptr, nullptr);
        socketpair(AF_UNIX, SOCK_STREAM, 0, sock);
        if (pipe(pipeEnds) != 0)
            pipeEnds[0] = pipeEnds[1] = -1;
        file = open(dir.file("log").c_str(), O_WRONLY | O_CREAT, 0600);
        null = open("/dev/null", O_RDWR);
    }
    ~Files()
    {
        for (int fd : {ptyMaster, pty, sock[0], sock[1], pipeEnds[0], pipeEnds[1], file, null})
            if (fd >= 0)
                close(fd);
    }
};

}  // namespace

TEST(FdOwner, TheSameOpenFileHoweverItIsReached)
{
    Files f;
    int again = open(ttyname(f.pty), O_RDWR | O_NOCTTY);
    int dupSock = dup(f.sock[0]);
    struct Case {
        const char* what;
        int a, b;
        bool same;
    } cases[] = {
        {"a pty opened again by name", f.pty, again, true},
        {"a socket and its dup", f.sock[0], dupSock, true},
        {"the two ends of a socket pair", f.sock[0], f.sock[1], false},
        {"the two ends of a pipe", f.pipeEnds[0], f.pipeEnds[1], true},
        {"a pty and a socket", f.pty, f.sock[0], false},
        {"a file and /dev/null", f.file, f.null, false},
        {"a closed descriptor", f.pty, 999, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fdSameOpenFile(c.a, c.b), c.same) << c.what;
    close(again);
    close(dupSock);
}

// Stderr as a host leaves it, before the link is known, once it is known as
// a link that is not stdio, and in a local run.
TEST(FdOwner, StderrIsTheSysopsOnlyWhenItCannotCarryTheCaller)
{
    Files f;
    struct Case {
        const char* what;
        int in, out, err;
        bool awaiting;     // the door does not know its link yet
        int link;          // an open port's descriptor, -1 none
        bool callers, sysops;
    } cases[] = {
        {"one pty for all three, link unknown", f.pty, f.pty, f.pty, true, -1, true, false},
        {"one pty for all three, a local run", f.pty, f.pty, f.pty, false, -1, false, true},
        {"one pty for all three, the link on it", f.pty, f.pty, f.pty, false, 0, true, false},
        {"the caller's pty and stderr a file", f.pty, f.pty, f.file, true, -1, false, true},
        {"one socket for all three (inetd)", f.sock[0], f.sock[0], f.sock[0], true, -1, true, false},
        {"stdio a socket, stderr a pipe", f.sock[0], f.sock[0], f.pipeEnds[1], true, -1, false, false},
        {"stdio a pty, stderr a pipe, local", f.pty, f.pty, f.pipeEnds[1], false, -1, false, false},
        {"stdin /dev/null, link a socket, stderr the pty", f.null, f.null, f.pty, false, 5, false, true},
        {"a socket link that is stderr too", f.null, f.null, f.sock[0], false, 2, true, false},
    };
    for (const Case& c : cases) {
        int code = withStdio(c.in, c.out, c.err, [&] {
            if (c.awaiting)
                fdOwnerAwaitLink();
            if (c.link >= 0)
                fdOwnerPortOpened(0, c.link == 5 ? f.sock[0] : c.link, c.link == 5 ? f.sock[0] : c.link);
            if (!c.awaiting)
                fdOwnerLinkKnown();
            if (fdIsCallersLine(STDERR_FILENO) != c.callers)
                return 1;
            if (fdIsSysopsPlace(STDERR_FILENO) != c.sysops)
                return 2;
            fdOwnerPortClosed(0);  // a line that carried the caller is never the sysop's after
            return fdIsCallersLine(STDERR_FILENO) != c.callers ? 3 : 0;
        });
        EXPECT_EQ(code, 0) << c.what;
    }
}

TEST(FdOwner, AListeningPortSaysStdioIsNotTheCallers)
{
    Files f;
    int code = withStdio(f.pty, f.pty, f.pty, [] {
        fdOwnerAwaitLink();
        if (!fdIsCallersLine(STDOUT_FILENO))
            return 1;
        fdOwnerPortOpened(0, -1, -1);  // waiting for its telnet caller
        if (fdIsCallersLine(STDOUT_FILENO) || !fdIsSysopsPlace(STDERR_FILENO))
            return 2;
        return fdOwnerLocalRun() ? 3 : 0;
    });
    EXPECT_EQ(code, 0);
}
