// How an editor's run ends, end to end on the real door: the caller hanging
// up on a line handed over as it is, the grace an editor gets to save its
// work, the processes it leaves (daemons included), the terminal it is given,
// and what the log says of an editor that cannot run.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/door_run.h"

namespace {

const std::vector<std::string> kNames = {"Ed", "-NONE-", "-NONE-", "-NONE-", "-NONE-"};

std::vector<std::string> slot1(const std::string& command)
{
    return {command, "-NONE-", "-NONE-", "-NONE-", "-NONE-"};
}

std::vector<std::pair<std::string, std::string>> logEnv(const DoorRun& run,
                                                        std::vector<std::pair<std::string, std::string>> more = {})
{
    more.push_back({"KAVREL_LOG", run.dir.file("door.log")});
    return more;
}

bool waitForFile(const DoorRun& run, const std::string& name, int timeoutMs = 10000)
{
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (run.dir.exists(name))
            return true;
        usleep(20000);
    }
    return false;
}

// The door's exit code once the caller is gone (nothing is read any more).
int doorEnd(DoorRun& run, int timeoutMs = 20000)
{
    int code = -1;
    for (int waited = 0; waited < timeoutMs && code < 0; waited += 20)
        code = run.sysop->wait(20);
    return code;
}

bool logHas(const DoorRun& run, const std::string& text)
{
    return run.dir.read("door.log").find(text) != std::string::npos;
}

enum class Link { Device, FdPty, SocketAsLine };

}  // namespace

// A line handed over as it is (a pty that is not the door's controlling
// terminal, or a socket the editor is given itself): the door watches it
// while the editor runs, and a caller who hangs up ends the editor and the
// door, though the editor never reads the line.
TEST(EditorEndE2E, AHangUpOnALineHandedOverEndsTheEditor)
{
    struct Case {
        const char* what;
        Link link;
    };
    for (const Case& c : {Case{"a pty opened by its path", Link::Device}, Case{"fd:3, a cooked pty", Link::FdPty},
                          Case{"fd:3, a socket, terminal = line", Link::SocketAsLine}}) {
        SCOPED_TRACE(c.what);
        DoorRun run;
        run.configure(kNames, slot1("slot1"));
        run.writeDoorSys();
        auto env = logEnv(run, {{"RECORD_HOLD", run.dir.file("never")}});
        if (c.link == Link::Device) {
            run.startDevice({"/N2"}, env);
        } else {
            if (c.link == Link::SocketAsLine)
                run.dir.write("selvane.ini", "[editor1]\nterminal = line\n");
            run.startRemote({"/N2"}, c.link == Link::FdPty, env);
        }
        ASSERT_TRUE(run.menuShown(10000));
        run.caller.send("1");
        ASSERT_TRUE(waitForEditorRecord(run.recordPath(), 10000));
        EditorRecord r = run.record();
        if (c.link == Link::SocketAsLine) {
            EXPECT_EQ(r.field("stdin"), "none") << "the socket itself, not a terminal";
        }
        run.caller.hangUp();
        EXPECT_EQ(doorEnd(run), 0);
        EXPECT_FALSE(processAlive(r.pid));
        EXPECT_TRUE(logHas(run, "the caller hung up while the editor ran")) << run.dir.read("door.log");
        EXPECT_TRUE(logHas(run, "ended at SIGHUP")) << run.dir.read("door.log");
        EXPECT_EQ(run.sysop->sttyState(), run.sysopTtyBefore);
    }
}

// After SIGHUP an editor is given time to save and go; one that stays gets
// SIGTERM, and one that stays even then SIGKILL.  The log says which ended it.
TEST(EditorEndE2E, AHungUpEditorGetsSighupThenSigtermThenSigkill)
{
    struct Case {
        const char* what;
        const char* traps;
        const char* endedBy;
        const char* saidAtEnd;  // what its traps wrote
    };
    const Case cases[] = {
        {"goes at SIGHUP", "trap 'echo hup > said.txt; exit 0' HUP", "SIGHUP", "hup\n"},
        {"ignores SIGHUP", "trap '' HUP; trap 'echo term > said.txt; exit 0' TERM", "SIGTERM", "term\n"},
        {"ignores both", "trap '' HUP TERM", "SIGKILL", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DoorRun run;
        run.configure(kNames, slot1("sh ed.sh"));
        run.writeDoorSys();
        run.dir.write("ed.sh", std::string(c.traps) + "\necho $$ > started.txt\nwhile :; do sleep 0.05; done\n");
        run.startRemote({"/N2"}, false, logEnv(run), "");
        ASSERT_TRUE(run.menuShown(10000));
        run.caller.send("1");
        ASSERT_TRUE(waitForFile(run, "started.txt"));
        int pid = std::stoi(run.dir.read("started.txt"));
        run.caller.hangUp();
        EXPECT_EQ(doorEnd(run), 0);
        EXPECT_FALSE(processAlive(pid));
        EXPECT_TRUE(logHas(run, std::string("the editor's processes ended at ") + c.endedBy))
            << run.dir.read("door.log");
        EXPECT_EQ(run.dir.exists("said.txt") ? run.dir.read("said.txt") : "", c.saidAtEnd);
    }
}

// A process the editor starts in a session of its own (a daemon) is outside
// its group, yet it ends with the door, on a relayed socket and on a pty alike.
TEST(EditorEndE2E, ADaemonTheEditorStartedEndsWithTheDoor)
{
    for (bool pty : {false, true}) {
        SCOPED_TRACE(pty ? "a pty line" : "a relayed socket");
        DoorRun run;
        run.configure(kNames, slot1("sh ed.sh"));
        run.writeDoorSys();
        // The editor ends once its daemon is in a session of its own.
        run.dir.write("ed.sh",
                      "setsid sh -c 'echo $$ > daemon.tmp; mv daemon.tmp daemon.txt; exec sleep 600' "
                      "</dev/null >/dev/null 2>&1 &\n"
                      "while [ ! -s daemon.txt ]; do sleep 0.01; done\n");
        run.startRemote({"/N2"}, pty, logEnv(run), "");
        ASSERT_TRUE(run.menuShown(10000));
        run.caller.send("1");
        EXPECT_EQ(run.finish(20000), 0);
        ASSERT_TRUE(run.dir.exists("daemon.txt"));
        int daemon = std::stoi(run.dir.read("daemon.txt"));
        EXPECT_FALSE(processAlive(daemon)) << "the daemon outlived the door";
        EXPECT_TRUE(logHas(run, "in a session of its own ended at SIGTERM")) << run.dir.read("door.log");
    }
}

// The editor's terminal: on any line, a TERM this machine has no description
// of becomes ansi; on a relay the door gives ansi when the host set none, and
// a UTF-8 locale.  Where the host's TERM is known it is kept.
TEST(EditorEndE2E, TheEditorsTermAndLocale)
{
    struct Case {
        const char* what;
        bool relayed;
        const char* term;      // the door's; "" unset
        const char* editors;   // as the editor finds it
    };
    const Case cases[] = {
        {"a pty line, TERM=pc3", false, "pc3", "ansi"},
        {"a pty line, no TERM", false, "", "(unset)"},
        {"a pty line, TERM=xterm", false, "xterm", "xterm"},
        {"a relay, TERM=pc3", true, "pc3", "ansi"},
        {"a relay, no TERM", true, "", "ansi"},
        {"a relay, TERM=vt100", true, "vt100", "vt100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DoorRun run;
        run.term = c.term;
        run.configure(kNames, slot1("slot1"));
        run.writeDoorSys();
        run.startRemote({"/N2"}, !c.relayed, logEnv(run, {{"LANG", "C"}, {"LC_ALL", ""}, {"LC_CTYPE", ""}}));
        ASSERT_TRUE(run.menuShown(10000));
        run.caller.send("1");
        EXPECT_EQ(run.finish(20000), 0);
        EditorRecord r = run.record();
        EXPECT_EQ(r.field("envTERM"), c.editors);
        EXPECT_EQ(logHas(run, "TERM=pc3 has no terminal description on this machine: the editor gets TERM=ansi"),
                  std::string(c.term) == "pc3")
            << run.dir.read("door.log");
        EXPECT_EQ(r.field("envLC_CTYPE"), c.relayed ? "C.UTF-8" : "");
        EXPECT_EQ(r.field("envLANG"), "C");
    }
}

// An editor whose program is missing or cannot be run says so in the log,
// naming the program; the command line is logged as it is run.
TEST(EditorEndE2E, AnEditorThatCannotRunIsNamedInTheLog)
{
    struct Case {
        const char* command;
        const char* line;
    };
    const Case cases[] = {
        {"no-such-editor --flag", "the editor's program was not found: no-such-editor"},
        {"./not-executable.sh", "the editor's program cannot be run: ./not-executable.sh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        DoorRun run;
        run.configure(kNames, slot1(c.command));
        run.writeDoorSys();
        run.dir.write("not-executable.sh", "echo never\n");
        run.startRemote({"/N2"}, true, logEnv(run), "");
        ASSERT_TRUE(run.menuShown(10000));
        run.caller.send("1");
        EXPECT_EQ(run.finish(20000), 0);
        EXPECT_TRUE(logHas(run, std::string("editor starts: /bin/sh -c '") + c.command + " 2'"))
            << run.dir.read("door.log");
        EXPECT_TRUE(logHas(run, c.line)) << run.dir.read("door.log");
    }
}

// The door told to end while it relays an editor: the editor's group goes
// (SIGTERM, its grace, SIGKILL), the caller's line is the door's again for
// its last words, and the door ends with SIGTERM's code.
TEST(EditorEndE2E, SigtermToTheDoorWhileItRelaysEndsTheEditorFirst)
{
    DoorRun run;
    run.configure(kNames, slot1("slot1"));
    run.writeDoorSys();
    run.startRemote({"/N2"}, false, logEnv(run, {{"RECORD_HOLD", run.dir.file("never")}}));
    ASSERT_TRUE(run.menuShown(10000));
    run.caller.send("1");
    ASSERT_TRUE(waitForEditorRecord(run.recordPath(), 10000));
    int pid = run.record().pid;
    size_t before = run.caller.received.size();
    run.sysop->signal(SIGTERM);
    EXPECT_EQ(run.finish(20000), 143);
    EXPECT_FALSE(processAlive(pid));
    EXPECT_TRUE(logHas(run, "the editor's processes ended at SIGTERM")) << run.dir.read("door.log");
    EXPECT_NE(run.caller.received.find("\x1b[0m", before), std::string::npos) << "the door's reset at its end";
    EXPECT_EQ(run.sysop->sttyState(), run.sysopTtyBefore);
}

// A host that runs the door inetd-style, stdin, stdout and stderr all one
// socket: the relayed editor's stderr is its terminal too, never raw bytes
// on the caller's line beside the relay.
TEST(EditorEndE2E, OnStdioAllOneSocketTheEditorsStderrIsItsTerminal)
{
    DoorRun run;
    run.configure(kNames, slot1("slot1"));
    run.writeDoorSys();
    CallerEnd::socketPair(run.caller);
    run.remote = true;
    SpawnSpec how;
    how.exe = selvaneBinary();
    how.args = {"/N2"};
    how.cwd = run.dir.path;
    how.env = {{"SELVANE_RECORD", run.recordPath()}, {"COMSPEC", recordEditorBinary()},
                {"RECORD_SAY", "EDITOR ON THE LINE"}, {"TERM", "xterm"}};
    how.unsetEnv = {"KAVREL_PORTS", "KAVREL_LOG", "KAVREL_CONSOLE"};
    how.stdinFd = how.stdoutFd = how.stderrFd = run.caller.childFd;
    run.sysop = std::make_unique<PtyProcess>(how);
    run.caller.closeChildSide();
    ASSERT_TRUE(run.callerWaitFor("Make your selection:", 10000)) << run.callerScreen().all();
    run.caller.send("1");
    ASSERT_TRUE(run.callerWaitFor("EDITOR ON THE LINE", 10000)) << run.callerScreen().all();
    EXPECT_EQ(run.finish(20000), 0);
    EditorRecord r = run.record();
    EXPECT_NE(r.field("stdin"), "none");
    EXPECT_EQ(r.field("fd2"), r.field("fd0"));
}
