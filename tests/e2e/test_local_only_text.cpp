// What the door says to the sysop alone never reaches a descriptor that may
// carry the caller.  A host runs a native door on the caller's pty (stdin,
// stdout, often stderr too, 24 rows); a door that cannot start says why on
// KAVREL_CONSOLE and in the host's log (stderr, a file) and puts nothing at
// all on that pty.  Text from a file reaches a terminal only as cells.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/drop_file_texts.h"
#include "tests/support/harness.h"

namespace {

const std::string kEditors = "Ed\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\ntrue\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n";

struct StartFailure {
    const char* name;
    std::string cfg;            // empty: no configuration file
    bool doorSys;               // a DOOR.SYS for a caller on COM1
    std::vector<std::string> args;
    std::string ports;          // KAVREL_PORTS
    std::string message;        // what the sysop is told
};

// One run as a host makes it: the caller's pty on stdin and stdout, stderr a
// log file, the sysop's screen on a terminal of its own.
struct HostedRun {
    TempDir dir;
    CallerEnd console;          // the sysop's terminal, named by KAVREL_CONSOLE
    std::string err;
    int code = -1;
    std::string callerSaw;
    bool consoleShowed = false;  // the sysop's screen held `shown` while the door ran
    bool stderrOnPty = false;    // the host gives the caller's pty as stderr too

    // The end puts the cursor below the screen, which scrolls its top row
    // away: what the sysop saw is looked for while the door runs.
    void run(const StartFailure& c, const std::string& shown = "")
    {
        if (!c.cfg.empty())
            dir.write("selvane.cfg", c.cfg);
        if (c.doorSys)
            dir.write("DOOR.SYS", doorSysText());
        CallerEnd::ptyPair(console);
        int errFd = open(dir.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        SpawnSpec s;
        s.exe = selvaneBinary();
        s.args = c.args;
        s.cwd = dir.path;
        s.rows = 24;  // a caller's terminal: the door's screen would not fit
        s.stderrFd = stderrOnPty ? -1 : errFd;
        s.env = {{"KAVREL_CONSOLE", ptsname(console.fd)}, {"KAVREL_MONITOR_DIR", "none"}, {"TERM", "xterm"}};
        if (!c.ports.empty())
            s.env.push_back({"KAVREL_PORTS", c.ports});
        s.unsetEnv = {"KAVREL_LOG"};
        PtyProcess p(s);
        close(errFd);
        for (int waited = 0; waited < 15000 && p.running(); waited += 20) {
            console.pump(10);
            p.pump(10);
            consoleShowed = consoleShowed || (!shown.empty() && console.screen.contains(shown));
        }
        code = p.wait(5000);
        console.pump(100);
        p.pump(50);
        callerSaw = p.output;
        err = dir.read("stderr");
        EXPECT_EQ(p.sttyState(), p.sttyAtStart) << c.name << ": the caller's pty";
    }
};

}  // namespace

// Each case twice: stderr a log file, and stderr the caller's pty as well.
TEST(LocalOnlyText, AStartUpFailureSaysNothingOnTheCallersLine)
{
    const StartFailure cases[] = {
        {"no configuration", "", false, {}, "", "HEY! Can't Load \"selvane.cfg\", which is the Config File!"},
        {"bad type", "BBS\r\nA B\r\nNOPE\r\n0\r\n" + kEditors, false, {}, "",
         "The Drop file type you specified, \"NOPE\", is not valid!"},
        {"bad rate", "BBS\r\nA B\r\nDOOR.SYS\r\n300\r\n" + kEditors, true, {}, "",
         "BPS Rate in config file, \"selvane.cfg\", is not valid!"},
        {"no DOOR.SYS", "BBS\r\nA B\r\nDOOR.SYS\r\n0\r\n" + kEditors, false, {}, "",
         "HEY! DOOR.SYS Can't be opened for input!"},
        {"no DORINFO", "BBS\r\nA B\r\nDORINFO.DEF\r\n0\r\n" + kEditors, false, {"/N4"}, "",
         "HEY! DORINFO4.DEF Can't be opened for input!"},
        // The driver's word on a port it cannot open stays off the caller's pty too.
        {"no device", "BBS\r\nA B\r\nDOOR.SYS\r\n0\r\n" + kEditors, true, {}, "COM1=/nonexistent/ttyS9",
         "You need a FOSSIL DRIVER to run this DOOR!"},
        {"bad port map", "BBS\r\nA B\r\nDOOR.SYS\r\n0\r\n" + kEditors, true, {}, "COM1=nonsense:9,COM2=stdio",
         "You need a FOSSIL DRIVER to run this DOOR!"},
    };
    for (const auto& c : cases) {
        for (bool stderrOnPty : {false, true}) {
            HostedRun r;
            r.stderrOnPty = stderrOnPty;
            r.run(c, c.message);
            const std::string name = std::string(c.name) + (stderrOnPty ? ", stderr the pty" : ", stderr a file");
            EXPECT_EQ(r.code, 1) << name;
            EXPECT_EQ(r.callerSaw, "") << name << ": on the caller's line";
            EXPECT_TRUE(r.consoleShowed) << name << ": the sysop's screen\n" << r.console.screen.all();
            EXPECT_TRUE(r.console.screen.contains(c.message)) << name << ": gone from the sysop's screen after the end\n"
                                                              << r.console.screen.all();
            if (stderrOnPty)
                continue;
            EXPECT_NE(r.err.find(": " + c.message + "\n"), std::string::npos) << name << ": the host's log\n" << r.err;
            EXPECT_NE(r.err.find(": exit code 1\n"), std::string::npos) << name << "\n" << r.err;
        }
    }
}

TEST(LocalOnlyText, TheFullPathOfAMissingFileIsLogged)
{
    HostedRun r;
    r.run({"no DOOR.SYS", "BBS\r\nA B\r\nDOOR.SYS\r\n0\r\n" + kEditors, false, {"/Dnode7"}, "", ""});
    EXPECT_NE(r.err.find("drop file NODE7\\DOOR.SYS cannot be opened: " + r.dir.path + "/NODE7/DOOR.SYS ("),
              std::string::npos)
        << r.err;
    HostedRun none;
    none.run({"no configuration", "", false, {}, "", ""});
    EXPECT_NE(none.err.find("configuration file selvane.cfg cannot be opened: " + none.dir.path + "/selvane.cfg ("),
              std::string::npos)
        << none.err;
}

// Line 3 is quoted in the type error: its escape sequences are cells on the
// sysop's screen and ^X in the log, and nothing anywhere runs them.
TEST(LocalOnlyText, AnEscapeSequenceInTheConfigurationIsShownNeverSent)
{
    const std::string shown = "The Drop file type you specified, \"\u2190[2J\u2190]0;OWNEDX\u2190[31M\", is not valid!";
    HostedRun r;
    r.run({"escapes", "BBS\r\nA B\r\n\x1b[2J\x1b]0;owned\x07X\x1b[31m\r\n0\r\n" + kEditors, false, {}, "", ""},
          shown);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.callerSaw, "");
    EXPECT_TRUE(r.consoleShowed) << r.console.screen.all();
    EXPECT_EQ(r.console.received.find("\x1b]0;"), std::string::npos);
    EXPECT_EQ(r.console.received.find("\x1b[31M"), std::string::npos);
    EXPECT_NE(r.err.find("\"^[[2J^[]0;OWNED^GX^[[31M\", is not valid!\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.err.find('\x07'), std::string::npos);
}
