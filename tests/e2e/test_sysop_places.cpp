// Where the sysop is told, and where the caller is not: a door at a plain
// terminal leaves a start-up error on the screen after it has gone (a local
// run) or nothing at all (a remote run, whose caller may be on that
// terminal); under hosts that put the caller on stdio, the log never reaches
// the caller, on stdout or on a stderr that is a pipe or the caller's socket.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "tests/support/drop_file_texts.h"
#include "tests/support/harness.h"
#include "tests/support/system_log.h"

namespace {

const std::string kEditors = "Ed\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\ntrue\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n";

std::string cfg(const std::string& type, const std::string& rate = "0")
{
    return "BBS\r\nA B\r\n" + type + "\r\n" + rate + "\r\n" + kEditors;
}

}  // namespace

// One pty for stdin, stdout and stderr, as a sysop trying the door at a
// terminal has it; the screen is read once the door has ended.
TEST(SysopPlaces, APlainTerminalKeepsALocalRunsStartUpErrorAndNeverARemoteOnes)
{
    struct Case {
        const char* name;
        std::string cfg;  // "" none
        bool doorSys;
        std::vector<std::string> args;
        std::vector<std::string> lines;  // what the sysop reads
        bool local;                      // else nothing may be on the terminal
    } cases[] = {
        {"no configuration, /L", "", false, {"/L"}, {"HEY! Can't Load \"selvane.cfg\", which is the Config File!"}, true},
        {"a bad type, /l", cfg("NOPE"), false, {"/l"},
         {"The Drop file type you specified, \"NOPE\", is not valid!",
          "Valid types are: LOCAL, DOOR.SYS, DOOR32.SYS and DORINFO.DEF."},
         true},
        {"a bad rate, LOCAL", cfg("LOCAL", "300"), false, {},
         {"BPS Rate in config file, \"selvane.cfg\", is not valid!",
          "Valid rates are: 2400, 4800, 9600, 19200, 38400, 57600, and 115200."},
         true},
        {"a bad rate, DOOR.SYS and /L", cfg("DOOR.SYS", "38,400"), true, {"/N2", "/L"},
         {"BPS Rate in config file, \"selvane.cfg\", is not valid!"}, true},
        {"no configuration, remote", "", false, {}, {"HEY! Can't Load \"selvane.cfg\", which is the Config File!"},
         false},
        {"no DOOR.SYS", cfg("DOOR.SYS"), false, {}, {"HEY! DOOR.SYS Can't be opened for input!"}, false},
        {"no driver", cfg("DOOR.SYS"), true, {}, {"You need a FOSSIL DRIVER to run this DOOR!"}, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (!c.cfg.empty())
            dir.write("selvane.cfg", c.cfg);
        if (c.doorSys)
            dir.write("DOOR.SYS", doorSysText());
        SpawnSpec s;
        s.exe = selvaneBinary();
        s.args = c.args;
        s.cwd = dir.path;
        s.env = {{"KAVREL_LOG", dir.file("door.log")}, {"KAVREL_MONITOR_DIR", "none"}, {"TERM", "xterm"}};
        if (std::string(c.name) == "no driver")
            s.env.push_back({"KAVREL_PORTS", "COM1=/nonexistent/ttyS9"});
        s.unsetEnv = {"KAVREL_CONSOLE"};
        PtyProcess p(s);
        EXPECT_EQ(p.wait(15000), 1) << c.name;
        p.pump(200);
        const std::string log = readFile(dir.file("door.log"));
        for (const std::string& line : c.lines) {
            EXPECT_EQ(p.screen.contains(line), c.local) << c.name << ": " << line << "\n" << p.screen.all();
            EXPECT_NE(log.find(": " + line + "\n"), std::string::npos) << c.name << ": the log\n" << log;
        }
        if (!c.local) {
            EXPECT_EQ(p.output, "") << c.name << ": the terminal may be the caller's";
        }
        EXPECT_EQ(p.sttyState(), p.sttyAtStart) << c.name;
    }
}

namespace {

// A host that puts the caller on the door's stdio as a socket, with stderr
// the caller's socket too (inetd style) or a pipe the host reads (and may
// relay to the caller); no KAVREL_LOG, the system log the test's own.
struct HostedOnStdio {
    TempDir dir;
    SystemLog syslog;
    int caller = -1, door = -1, errRead = -1;
    std::string callerGot, stderrGot;
    int code = -1;

    void run(bool stderrPipe, bool doorSys)
    {
        dir.write("selvane.cfg", cfg("DOOR.SYS"));
        if (doorSys)
            dir.write("DOOR.SYS", doorSysText());
        int sv[2], pe[2] = {-1, -1};
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        caller = sv[0];
        door = sv[1];
        if (stderrPipe) {
            ASSERT_EQ(pipe2(pe, O_CLOEXEC), 0);
            errRead = pe[0];
        }
        SpawnSpec s;
        s.exe = selvaneBinary();
        s.cwd = dir.path;
        s.stdinFd = s.stdoutFd = door;
        s.stderrFd = stderrPipe ? pe[1] : door;
        s.controllingTty = false;
        s.env = {{"KAVREL_SYSLOG", syslog.path}, {"KAVREL_MONITOR_DIR", "none"}, {"KAVREL_CONSOLE", "none"}};
        s.unsetEnv = {"KAVREL_LOG", "KAVREL_PORTS"};
        PtyProcess p(s);
        close(door);
        if (pe[1] >= 0)
            close(pe[1]);
        fcntl(caller, F_SETFL, O_NONBLOCK);
        for (int waited = 0; waited < 10000 && p.running(); waited += 20) {
            p.pump(10);
            readSome(caller, callerGot);
            if (callerGot.find("Make your selection") != std::string::npos) {
                shutdown(caller, SHUT_RDWR);  // the caller hangs up at the menu
                break;
            }
        }
        code = p.wait(10000);
        readSome(caller, callerGot);
        if (errRead >= 0) {
            fcntl(errRead, F_SETFL, O_NONBLOCK);
            readSome(errRead, stderrGot);
            close(errRead);
        }
        close(caller);
    }
    static void readSome(int fd, std::string& into)
    {
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
            into.append(buf, static_cast<size_t>(n));
    }
};

}  // namespace

TEST(SysopPlaces, AHostsCallerOnStdioNeverGetsTheLog)
{
    struct Case {
        const char* name;
        bool stderrPipe, doorSys;
        int code;
        std::vector<std::string> logged;  // in the system log
    } cases[] = {
        {"one socket for stdin, stdout and stderr", false, true, 0,
         {"start: caller \"Alpha Beta\" on COM1 (stdio)", "exit code 0"}},
        {"the caller on stdio, stderr a pipe", true, true, 0,
         {"start: caller \"Alpha Beta\" on COM1 (stdio)", "exit code 0"}},
        {"one socket, no drop file", false, false, 1,
         {"HEY! DOOR.SYS Can't be opened for input!", "exit code 1"}},
        {"stderr a pipe, no drop file", true, false, 1, {"HEY! DOOR.SYS Can't be opened for input!", "exit code 1"}},
    };
    for (const Case& c : cases) {
        HostedOnStdio h;
        ASSERT_GE(h.syslog.fd, 0);
        h.run(c.stderrPipe, c.doorSys);
        EXPECT_EQ(h.code, c.code) << c.name;
        const std::string& sys = h.syslog.lines();
        for (const std::string& line : c.logged) {
            EXPECT_NE(sys.find(" node "), std::string::npos) << c.name;
            EXPECT_NE(sys.find(": " + line), std::string::npos) << c.name << ": " << line << "\n" << sys;
            EXPECT_EQ(h.callerGot.find(line), std::string::npos) << c.name << ": the caller got " << line;
        }
        EXPECT_EQ(h.callerGot.find("exit code"), std::string::npos) << c.name;
        EXPECT_EQ(h.stderrGot, "") << c.name << ": a pipe on stderr may be relayed to the caller";
        if (c.doorSys) {
            EXPECT_NE(h.callerGot.find("Make your selection"), std::string::npos) << c.name << ": the menu";
        } else {
            EXPECT_EQ(h.callerGot, "") << c.name;
        }
    }
}
